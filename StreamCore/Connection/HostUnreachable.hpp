// HostUnreachable.hpp
//
// The one reason the phone shows when a host cannot be reached, judged from what it knows: its
// own network, the host's remembered addresses, the host's remote-access setting as last
// learned, and how the remote leg of an away dial failed.
#pragma once

#include "StreamCore/Network/PhoneNetwork.hpp"
#include "StreamCore/Remote/RemoteAccess.hpp"

#include <optional>
#include <string_view>

namespace skarvo {

struct HostAddresses;

// Why the remote leg of an away dial failed.
enum class RemoteDialFailure { notAdmitted, networkBlocked, noAnswer };

enum class HostUnreachable { offline, tunnelOff, noAnswer, remoteAccessOff, networkBlocked, notAdmitted };

std::string_view toString(HostUnreachable reason);

// `remoteAccess` absent: the host's setting was never learned; `remoteFailure` absent: the
// remote leg did not run or did not fail.
HostUnreachable diagnoseUnreachable(const HostAddresses& addresses, const PhoneNetwork& phone,
                                   std::optional<RemoteAccess> remoteAccess,
                                   std::optional<RemoteDialFailure> remoteFailure);

} // namespace skarvo
