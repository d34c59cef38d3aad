// LinkLiveness.cpp
#include "StreamCore/Stream/LinkLiveness.hpp"

#include <algorithm>

namespace skarvo {

LinkLiveness::LinkLiveness(double silenceSeconds, std::uint64_t nowNanos)
    : silenceNanos(static_cast<std::uint64_t>(silenceSeconds * 1'000'000'000.0)), lastHeardNanos(nowNanos) {}

void LinkLiveness::heard(std::uint64_t atNanos) noexcept { lastHeardNanos = std::max(lastHeardNanos, atNanos); }

bool LinkLiveness::isDead(std::uint64_t nowNanos) const noexcept {
    return nowNanos > lastHeardNanos && nowNanos - lastHeardNanos > silenceNanos;
}

} // namespace skarvo
