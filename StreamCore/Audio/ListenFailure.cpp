// ListenFailure.cpp
#include "StreamCore/Audio/ListenFailure.hpp"

namespace skarvo {
namespace {

constexpr std::array<std::string_view, 2> kNames{"captureFailed", "encoderFailed"};

} // namespace

std::string_view rawValue(ListenFailure failure) { return kNames.at(static_cast<std::size_t>(failure)); }

std::optional<ListenFailure> listenFailureFromRawValue(std::string_view raw) {
    return enumFromRawValue<ListenFailure>(kNames, raw);
}

void toJson(JsonOut& out, ListenFailure failure) { encodeRawString(out, failure, kNames); }

void fromJson(const JsonIn& in, ListenFailure& failure) {
    failure = decodeRawString<ListenFailure>(in, kNames, "ListenFailure");
}

} // namespace skarvo
