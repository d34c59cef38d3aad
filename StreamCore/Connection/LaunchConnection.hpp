// LaunchConnection.hpp
//
// Which host the phone connects to at launch: the one used last when it is reachable, after
// giving it a short grace to show up; else the first reachable one in usage order; else one
// that can be tried from away once the grace is over.
#pragma once

#include "StreamCore/Connection/HostUsage.hpp"

#include <chrono>
#include <unordered_set>
#include <variant>
#include <vector>

namespace skarvo {

class LaunchConnection {
public:
    using Seconds = std::chrono::duration<double>;

    static constexpr Seconds graceSeconds{2.0};

    struct Connect {
        PeerID id;
        bool operator==(const Connect&) const = default;
    };
    struct Wait {
        Seconds seconds{0};
        bool operator==(const Wait&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    using Pick = std::variant<Connect, Wait, None>;

    LaunchConnection() = delete;

    // `reachable`: hosts seen on the phone's network; `remote`: hosts that can be tried from
    // away; `tried`: hosts already tried since launch; `elapsed`: time since launch.
    static Pick pick(const std::vector<KnownHost>& known, const HostUsage& usage,
                     const std::unordered_set<PeerID>& reachable, const std::unordered_set<PeerID>& remote,
                     const std::unordered_set<PeerID>& tried, Seconds elapsed);
};

} // namespace skarvo
