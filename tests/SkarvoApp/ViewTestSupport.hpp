// ViewTestSupport.hpp
//
// Small builders shared by the view-model tests.
#pragma once

#include "HostKit/Core/HostState.hpp"
#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"

#include <cstdint>
#include <string>

namespace skarvo::testing {

// Builds fixed PairedDevice and HostStreamInfo values for view-model tests. The seed byte fills
// the whole peer id, and seed + 100, wrapped to one byte, fills the key pin: seed 1 gives a pin of
// 101s, seed 200 a pin of 44s.
inline PairedDevice device(std::uint8_t seed, const std::string& name, double pairedAtUnix = 1781611200.0) {
    return PairedDevice(*PeerID::fromBytes(Bytes(PeerID::byteCount, seed)), name,
                        *KeyPin::fromBytes(Bytes(KeyPin::byteCount, static_cast<std::uint8_t>(seed + 100))),
                        Date::fromUnixSeconds(pairedAtUnix));
}

inline HostStreamInfo streamInfo() {
    HostStreamInfo info;
    info.stream = StreamInfo{7, 1920, 1080, VideoCodec::hevc, 60};
    info.windowTitle = "Report.odt — LibreOffice Writer";
    info.appName = "LibreOffice Writer";
    return info;
}

} // namespace skarvo::testing
