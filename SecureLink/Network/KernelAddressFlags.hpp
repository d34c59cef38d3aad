// KernelAddressFlags.hpp
//
// The kernel's per-address IPv6 flags (IFA_F_*), which getifaddrs does not carry. They come from
// an RTM_GETADDR dump over rtnetlink, the only source of the full 32-bit set (the stable-privacy
// bit among them), and otherwise from /proc/net/if_inet6, which prints only the low eight bits.
// The readers of both forms are pure so they can be tried on given texts and messages.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Network/InterfaceAddress.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

class KernelAddressFlags {
public:
    struct Entry {
        std::string interface;
        IPAddress address;
        std::uint32_t flags = 0; // IFA_F_* bits
        bool operator==(const Entry&) const = default;
    };

    // The IFA_F_* bits this host maps (linux/if_addr.h).
    static constexpr std::uint32_t kTemporary = 0x01;
    static constexpr std::uint32_t kDadFailed = 0x08;
    static constexpr std::uint32_t kDeprecated = 0x20;
    static constexpr std::uint32_t kTentative = 0x40;
    static constexpr std::uint32_t kStablePrivacy = 0x800;

    KernelAddressFlags() = default;
    explicit KernelAddressFlags(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    // Netlink first, then /proc; empty when neither can be read.
    static KernelAddressFlags read();
    // One source each; nothing when it cannot be read.
    static std::optional<KernelAddressFlags> readNetlink();
    static std::optional<KernelAddressFlags> readProcFile();

    // Lines of /proc/net/if_inet6: address (32 hex digits), index, prefix length, scope, flags,
    // name. A line that does not have that shape is skipped.
    static KernelAddressFlags fromProcText(std::string_view text);

    // What one recv of an RTM_GETADDR dump gave, appended to `entries`. Interface names come
    // from `nameOfIndex`; an index without a name is skipped.
    struct DumpProgress {
        bool done = false;   // NLMSG_DONE seen
        bool failed = false; // NLMSG_ERROR, or a message that does not fit its length
    };
    static DumpProgress parseNetlinkDump(ByteView messages, std::uint32_t sequence,
                                         const std::function<std::optional<std::string>(std::uint32_t)>& nameOfIndex,
                                         std::vector<Entry>& entries);

    // The address's flags as the phone's stack would give them: tentative, duplicated,
    // deprecated, temporary and secured have Linux counterparts; detached has none.
    static InterfaceIPv6Flags toIPv6Flags(std::uint32_t kernelFlags);

    // The flags of that address on that interface, or nothing when the kernel did not list it.
    std::optional<InterfaceIPv6Flags> flagsOf(std::string_view interface, const IPAddress& address) const;

    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

} // namespace skarvo
