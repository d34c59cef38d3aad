// SessionAdmission.hpp
//
// What a session holds from the accepted connection to the end of the host handshake: the frame
// parser (limited to small frames until the phone is authorised), the phone's key pin (the
// pairing exporter is read from the connection when a pairing asks), the handshake itself, and
// the timers that end a connection that takes too long or was refused or replaced. From
// `welcome` until the first audio state went out the phone's frames wait in the parser, so that
// state comes before any answer to them.
#pragma once

#include "HostKit/Executors/OwnedTimer.hpp"
#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Handshake/HostHandshake.hpp"
#include "StreamCore/Wire/FrameParser.hpp"
#include "StreamCore/Wire/Framing.hpp"

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace skarvo {

struct SessionAdmission {
    SessionAdmission(const asio::strand<asio::io_context::executor_type>& strand, const std::weak_ptr<void>& owner)
        : handshakeTimer(strand, owner), refusalTimer(strand, owner), replaceTimer(strand, owner),
          firstStateTimer(strand, owner) {}

    // How long the first audio state may hold the phone's frames back: the sound server reads
    // happen off the strand and a stuck server must not stall the session.
    static constexpr std::chrono::milliseconds kFirstStateWait{500};

    FrameParser parser{Framing::kMaxUnauthorizedFrameSize};
    std::optional<KeyPin> peerPin;
    std::optional<HostHandshake> handshake;
    OwnedTimer handshakeTimer;
    OwnedTimer refusalTimer;
    OwnedTimer replaceTimer;
    OwnedTimer firstStateTimer;
    bool holdsFrames = false;
    bool isReceiving = false; // a receive is outstanding on the connection
};

} // namespace skarvo
