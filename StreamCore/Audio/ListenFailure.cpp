// ListenFailure.cpp
#include "StreamCore/Audio/ListenFailure.hpp"

namespace skarvo {
namespace {

// Turns a ListenFailure into its JSON string and back through this one table. The position is the
// link, so the names must keep the enum's declaration order: ListenFailure::encoderFailed casts to
// 1 and finds the second name.
constexpr std::array<std::string_view, 2> kListenFailureNames{"captureFailed", "encoderFailed"};

} // namespace

std::string_view rawValue(ListenFailure failure) { return kListenFailureNames.at(static_cast<std::size_t>(failure)); }

std::optional<ListenFailure> listenFailureFromRawValue(std::string_view raw) {
    return enumFromRawValue<ListenFailure>(kListenFailureNames, raw);
}

void toJson(JsonOut& out, ListenFailure failure) { encodeRawString(out, failure, kListenFailureNames); }

void fromJson(const JsonIn& in, ListenFailure& failure) {
    failure = decodeRawString<ListenFailure>(in, kListenFailureNames, "ListenFailure");
}

} // namespace skarvo
