// ListenFailure.hpp
//
// Why listening ended when it did not end at the phone's request.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace skarvo {

enum class ListenFailure {
    captureFailed, // the Host's sound could not be captured, or the capture stopped
    encoderFailed, // the Opus encoder could not be built or failed
};

inline constexpr std::array<ListenFailure, 2> kAllListenFailures{ListenFailure::captureFailed,
                                                                 ListenFailure::encoderFailed};

std::string_view rawValue(ListenFailure failure);

// Exactly the two raw strings, case-sensitive; anything else is nothing.
std::optional<ListenFailure> listenFailureFromRawValue(std::string_view raw);

void toJson(JsonOut& out, ListenFailure failure);
void fromJson(const JsonIn& in, ListenFailure& failure);

} // namespace skarvo

template <> struct std::hash<skarvo::ListenFailure> {
    std::size_t operator()(skarvo::ListenFailure failure) const noexcept {
        return std::hash<std::string_view>{}(skarvo::rawValue(failure));
    }
};
