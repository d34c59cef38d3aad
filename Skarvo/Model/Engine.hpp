// Engine.hpp
//
// The host engine as the model drives it. The model calls these operations on its owner's
// thread; an implementation hops to wherever its engine runs and back. Events arrive on the
// engine's own thread through the handler; the model posts them to its owner's thread itself.
#pragma once

#include "HostKit/Core/HostConfiguration.hpp"
#include "HostKit/Core/HostEvent.hpp"
#include "HostKit/Core/HostState.hpp"
#include "StreamCore/Clipboard/ClipboardSettings.hpp"
#include "StreamCore/Identity/PeerID.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace skarvo {

class Engine {
public:
    using EventHandler = std::function<void(const HostEvent& event)>;
    enum class RemoteAccess { off, on };

    virtual ~Engine() = default;

    // Installed once, before start(); called on the engine's thread, after the state change.
    virtual void setOnEvent(EventHandler handler) = 0;
    // Throws (a std::exception whose what() describes why) when no listener can be made.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual HostState state() const = 0;
    // Opens the pairing window; the answer is the invitation URL, which is a secret.
    virtual std::string openPairingWindow() = 0;
    virtual void closePairingWindow() = 0;
    // Throws when the removal cannot be saved.
    virtual std::optional<PairedDevice> revokeDevice(const PeerID& id) = 0;
    virtual void setClipboardSettings(const ClipboardSettings& settings) = 0;
    virtual void setRemoteAccess(RemoteAccess wanted) = 0;
};

// Builds an engine with the given configuration; throws (a std::exception whose what()
// describes why) when it cannot, for instance when its identity cannot be read or stored.
using EngineFactory = std::function<std::shared_ptr<Engine>(HostConfiguration configuration)>;

} // namespace skarvo
