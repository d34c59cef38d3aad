// AvahiServiceAdvertiser.hpp
//
// DNS-SD announcements through the Avahi daemon (libavahi-client). Avahi's threaded poll runs the
// client on a thread of its own; every Avahi call from the engine's side is made under the
// poll's lock, and status reports are posted to the executor given at construction.
//
// The client is created with AVAHI_CLIENT_NO_FAIL, so a daemon that is not running yet is waited
// for; a client whose daemon went away is replaced by a new one that waits the same way. Either
// way the service is registered again as soon as the daemon is back. A name
// already taken on the network is replaced by Avahi's alternative ("name #2"), which is kept for
// later publications of the same name so a re-publish on a new port does not collide again.
//
// By default the service is announced on every interface. Given a filter of links, it is
// announced only on the interfaces the filter keeps (one record set per interface index); the
// kernel's link notifications (a NETLINK_ROUTE socket watched by Avahi's poll) make it announce
// again whenever that set of interfaces changes.
#pragma once

#include "HostKit/System/FileDescriptor.hpp"
#include "HostKit/Platform/CallbackGate.hpp"
#include "HostKit/Platform/NetworkLink.hpp"
#include "HostKit/Platform/ServiceAdvertiser.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiTimeout;
struct AvahiWatch;

namespace skarvo {

class AvahiServiceAdvertiser final : public ServiceAdvertiser {
public:
    // Longest instance name DNS allows (one label), in bytes.
    static constexpr std::size_t kMaxNameBytes = 63;

    // `name` cut to kMaxNameBytes without splitting a UTF-8 character.
    static std::string limitedName(std::string name);

    // Whether the service is announced on a link; an empty filter announces on every interface.
    using LinkFilter = std::function<bool(const NetworkLink&)>;

    // Starts Avahi's poll thread. Throws PlatformError only when that thread cannot be started;
    // a missing daemon is not an error here (publications wait for it and report `Failed`).
    explicit AvahiServiceAdvertiser(CallbackPoster poster, LinkFilter announcesOn = {});
    ~AvahiServiceAdvertiser() override;

    AvahiServiceAdvertiser(const AvahiServiceAdvertiser&) = delete;
    AvahiServiceAdvertiser& operator=(const AvahiServiceAdvertiser&) = delete;

    void publish(const ServiceAdvertisement& advertisement, StatusHandler onStatus) override;
    void withdraw() override;

private:
    struct Callbacks;
    friend struct Callbacks;

    // Everything below runs with the poll's lock held.
    void connect();
    void registerService();
    std::vector<int> interfacesToAnnounceOn() const;
    void linksChanged();
    void dropGroup();
    void report(AdvertisementStatus status);
    std::string describeFailure(int avahiError) const;

    CallbackGate gate_;
    AvahiThreadedPoll* poll_ = nullptr;
    const LinkFilter announcesOn_;
    FileDescriptor linkNotifications_; // subscribed to link changes; only with a filter
    AvahiWatch* linkWatch_ = nullptr;

    // Guarded by the poll's lock.
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    AvahiTimeout* reconnect_ = nullptr;
    std::string clientFailure_; // why the client is not running, while it is not
    std::optional<ServiceAdvertisement> wanted_;
    StatusHandler onStatus_;
    CallbackGate::Registration registration_ = 0;
    std::string askedName_;
    std::string nameInUse_;
    std::optional<AdvertisementStatus> lastReported_;
    std::optional<std::vector<int>> announcedOn_; // the interfaces of the last registration, with a filter
};

} // namespace skarvo
