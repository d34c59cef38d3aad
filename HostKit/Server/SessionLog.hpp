// SessionLog.hpp
//
// The info lines a user looks for in the journal besides the refusals: a phone paired, connected
// and gone, and a stream of a window started and ended. Each line names the phone and, for a
// stream, the window's title and program, nothing else: no key, pin, secret, invitation URL,
// clipboard content or typed text has a way into them. Written in the "session" category.
#pragma once

#include "HostKit/Core/HostStreamInfo.hpp"
#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"

#include <optional>
#include <string>

namespace skarvo::sessionLog {

void paired(const PairedDevice& device);
void connected(const PairedDevice& device, ByteView address);
void disconnected(const PairedDevice& device);
void streamStarted(const std::optional<PairedDevice>& device, const HostStreamInfo& info);
void streamEnded(const std::optional<PairedDevice>& device);

// A name or title as a log line shows it: quoted, control characters as spaces, at most a few
// hundred bytes cut on a character boundary.
std::string shown(std::string_view text);

} // namespace skarvo::sessionLog
