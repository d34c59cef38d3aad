// HostState.hpp
//
// The picture of the engine that the application shows: who the host is, where it listens,
// the open pairing window, the paired phones, the connected phone and its stream, and the
// remote-access status. Only the server writes it, on its main executor, and hands a copy to
// the application after every event that changed it.
#pragma once

#include "HostKit/Core/HostStreamInfo.hpp"
#include "HostKit/Core/HostStreamStats.hpp"
#include "HostKit/Core/PairingWindowInfo.hpp"
#include "HostKit/Core/RemoteStatus.hpp"
#include "StreamCore/Audio/ListenState.hpp"
#include "StreamCore/Clipboard/ClipboardSettings.hpp"
#include "StreamCore/Identity/KeyPin.hpp"
#include "StreamCore/Identity/PeerID.hpp"
#include "StreamCore/Network/HostReachability.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace skarvo {

// Fields in the order of the memberwise (aggregate) initialiser.
struct HostState {
    PeerID hostID;                                // also advertised under the TXT key "id"
    KeyPin hostPin;                               // of the host's TLS key
    std::optional<std::uint16_t> port;            // the ready listener's port; none while not listening
    std::optional<PairingWindowInfo> pairing;     // the open pairing window
    std::vector<PairedDevice> pairedDevices;      // in stored order
    std::optional<PairedDevice> client;           // the phone of the active session
    std::optional<HostStreamInfo> stream;         // the active session's running stream
    std::optional<HostStreamStats> stats;         // its latest statistics
    std::optional<bool> isStreamedWindowOnScreen; // none until a stream reports it
    bool isAdvertised = false;                    // the DNS-SD service is registered
    ClipboardSettings clipboard = ClipboardSettings::defaultSettings; // in force
    std::optional<ListenState> listening;         // the active session's sound while listening is on
    std::optional<HostReachability> reachability;  // the last record offered to phones
    RemoteStatus remote = RemoteStatus::unsupported();

    bool operator==(const HostState&) const = default;
};

} // namespace skarvo
