// AvahiServiceAdvertiser.cpp
//
// Avahi calls its callbacks on the poll thread with the poll's lock held, and also from inside
// calls we make under that lock (avahi_client_new reports its first state before it returns), so
// callbacks take the client and group from their arguments rather than from our fields.
#include "HostKit/System/AvahiServiceAdvertiser.hpp"

#include "HostKit/System/KernelNetworkLinks.hpp"
#include "HostKit/Platform/PlatformError.hpp"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace skarvo {
namespace {

constexpr unsigned kReconnectMilliseconds = 1000;
constexpr int kMaxCollisionRetries = 10;
constexpr const char* kDaemonAbsent = "the mDNS responder (avahi-daemon) is not running";
constexpr const char* kNoInterface = "no network interface to announce on (peer-to-peer links are left out)";

class PollLock {
public:
    explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
    ~PollLock() { avahi_threaded_poll_unlock(poll_); }
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

private:
    AvahiThreadedPoll* poll_;
};

std::string alternativeName(const std::string& name) {
    char* alternative = avahi_alternative_service_name(name.c_str());
    if (alternative == nullptr)
        return name + " #2";
    std::string result = AvahiServiceAdvertiser::limitedName(alternative);
    avahi_free(alternative);
    return result;
}

// A routing socket told of links coming, going and changing, or an invalid descriptor when the
// kernel refuses one (the interfaces are then read at each publication only).
FileDescriptor openLinkNotifications() {
    FileDescriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd.isValid())
        return fd;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fd.reset();
    return fd;
}

} // namespace

struct AvahiServiceAdvertiser::Callbacks {
    static void clientState(AvahiClient* client, AvahiClientState state, void* context) {
        auto& self = *static_cast<AvahiServiceAdvertiser*>(context);
        self.client_ = client;
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self.registerService();
            return;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The daemon is (re)naming the host; our records go again once it runs.
            if (self.group_ != nullptr)
                avahi_entry_group_reset(self.group_);
            return;
        case AVAHI_CLIENT_CONNECTING:
            // The daemon is not there yet; the client waits for it and reports RUNNING.
            self.dropGroup();
            self.report(AdvertisementStatus::failed(kDaemonAbsent));
            return;
        case AVAHI_CLIENT_FAILURE: {
            // The daemon's end shows up here (not as CONNECTING) even with NO_FAIL.
            const int error = avahi_client_errno(client);
            self.clientFailure_ = error == AVAHI_ERR_DISCONNECTED
                                      ? std::string(kDaemonAbsent)
                                      : std::string("the mDNS client failed: ") + avahi_strerror(error);
            self.dropGroup();
            self.report(AdvertisementStatus::failed(self.clientFailure_));
            // Replaced from a timeout: a client must not be freed inside its own callback.
            if (self.reconnect_ != nullptr) {
                timeval when{};
                avahi_elapse_time(&when, kReconnectMilliseconds, 0);
                avahi_threaded_poll_get(self.poll_)->timeout_update(self.reconnect_, &when);
            }
            return;
        }
        }
    }

    static void groupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context) {
        auto& self = *static_cast<AvahiServiceAdvertiser*>(context);
        self.group_ = group;
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            self.report(AdvertisementStatus::advertised(self.nameInUse_));
            return;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // Another machine holds the name.
            self.nameInUse_ = alternativeName(self.nameInUse_);
            self.registerService();
            return;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self.report(AdvertisementStatus::failed(
                self.describeFailure(avahi_client_errno(avahi_entry_group_get_client(group)))));
            return;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            return;
        }
    }

    static void linkNotification(AvahiWatch*, int fd, AvahiWatchEvent, void* context) {
        // Only that something changed matters: the links are read afresh, so the messages
        // themselves (and any lost to a full buffer) need no reading.
        std::array<char, 8192> buffer{};
        for (;;) {
            const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (received > 0 || (received < 0 && (errno == EINTR || errno == ENOBUFS)))
                continue; // ENOBUFS: notifications were lost, which the fresh reading covers
            break;
        }
        static_cast<AvahiServiceAdvertiser*>(context)->linksChanged();
    }

    static void reconnect(AvahiTimeout* timeout, void* context) {
        auto& self = *static_cast<AvahiServiceAdvertiser*>(context);
        avahi_threaded_poll_get(self.poll_)->timeout_update(timeout, nullptr);
        self.dropGroup();
        if (self.client_ != nullptr) {
            avahi_client_free(self.client_);
            self.client_ = nullptr;
        }
        self.connect();
    }
};

std::string AvahiServiceAdvertiser::limitedName(std::string name) {
    if (name.size() <= kMaxNameBytes)
        return name;
    std::size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut; // name[cut] continues a character that started before it
    name.resize(cut);
    return name;
}

AvahiServiceAdvertiser::AvahiServiceAdvertiser(CallbackPoster poster, LinkFilter announcesOn)
    : gate_(std::move(poster)), announcesOn_(std::move(announcesOn)) {
    poll_ = avahi_threaded_poll_new();
    if (poll_ == nullptr)
        throw PlatformError::unavailable("the mDNS client's poll thread could not be created");
    const AvahiPoll* api = avahi_threaded_poll_get(poll_);
    reconnect_ = api->timeout_new(api, nullptr, &Callbacks::reconnect, this);
    if (announcesOn_) {
        linkNotifications_ = openLinkNotifications();
        if (linkNotifications_.isValid())
            linkWatch_ = api->watch_new(api, linkNotifications_.get(), AVAHI_WATCH_IN, &Callbacks::linkNotification, this);
    }
    if (avahi_threaded_poll_start(poll_) < 0) {
        avahi_threaded_poll_free(poll_);
        throw PlatformError::unavailable("the mDNS client's poll thread could not be started");
    }
    PollLock lock(poll_);
    connect();
}

AvahiServiceAdvertiser::~AvahiServiceAdvertiser() {
    gate_.close();
    {
        PollLock lock(poll_);
        wanted_.reset();
        dropGroup();
        if (client_ != nullptr) {
            avahi_client_free(client_);
            client_ = nullptr;
        }
    }
    avahi_threaded_poll_stop(poll_);
    if (reconnect_ != nullptr)
        avahi_threaded_poll_get(poll_)->timeout_free(reconnect_);
    if (linkWatch_ != nullptr)
        avahi_threaded_poll_get(poll_)->watch_free(linkWatch_);
    avahi_threaded_poll_free(poll_);
}

void AvahiServiceAdvertiser::publish(const ServiceAdvertisement& advertisement, StatusHandler onStatus) {
    const CallbackGate::Registration registration = gate_.open();
    PollLock lock(poll_);
    wanted_ = advertisement;
    onStatus_ = std::move(onStatus);
    registration_ = registration;
    lastReported_.reset();
    if (advertisement.name != askedName_) {
        askedName_ = advertisement.name;
        nameInUse_ = limitedName(advertisement.name);
    }
    registerService();
}

void AvahiServiceAdvertiser::withdraw() {
    gate_.close();
    PollLock lock(poll_);
    wanted_.reset();
    onStatus_ = nullptr;
    lastReported_.reset();
    if (group_ != nullptr)
        avahi_entry_group_reset(group_);
}

void AvahiServiceAdvertiser::connect() {
    int error = 0;
    AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                                           &Callbacks::clientState, this, &error);
    if (client != nullptr) {
        client_ = client;
        return;
    }
    // Even NO_FAIL gives up when there is no system bus to wait on; try again later.
    client_ = nullptr;
    clientFailure_ = std::string("the mDNS client could not start: ") + avahi_strerror(error);
    report(AdvertisementStatus::failed(clientFailure_));
    timeval when{};
    avahi_elapse_time(&when, kReconnectMilliseconds, 0);
    avahi_threaded_poll_get(poll_)->timeout_update(reconnect_, &when);
}

void AvahiServiceAdvertiser::registerService() {
    if (!wanted_)
        return;
    if (client_ == nullptr) {
        report(AdvertisementStatus::failed(clientFailure_));
        return;
    }
    switch (avahi_client_get_state(client_)) {
    case AVAHI_CLIENT_S_RUNNING:
        break;
    case AVAHI_CLIENT_CONNECTING:
        report(AdvertisementStatus::failed(kDaemonAbsent));
        return;
    case AVAHI_CLIENT_FAILURE:
        report(AdvertisementStatus::failed(clientFailure_));
        return;
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
        return; // registered once the daemon runs again
    }

    const std::vector<int> interfaces = interfacesToAnnounceOn();
    if (announcesOn_)
        announcedOn_ = interfaces;
    if (interfaces.empty()) {
        if (group_ != nullptr)
            avahi_entry_group_reset(group_);
        report(AdvertisementStatus::failed(kNoInterface));
        return;
    }

    if (group_ == nullptr) {
        group_ = avahi_entry_group_new(client_, &Callbacks::groupState, this);
        if (group_ == nullptr) {
            report(AdvertisementStatus::failed(describeFailure(avahi_client_errno(client_))));
            return;
        }
    } else {
        avahi_entry_group_reset(group_);
    }

    // avahi_string_list_add_pair prepends, so build from the back to keep the given order.
    AvahiStringList* txt = nullptr;
    for (auto entry = wanted_->txt.rbegin(); entry != wanted_->txt.rend(); ++entry)
        txt = avahi_string_list_add_pair(txt, entry->key.c_str(), entry->value.c_str());

    int result = 0;
    for (int attempt = 0;; ++attempt) {
        result = 0;
        for (const int interface : interfaces) {
            result = avahi_entry_group_add_service_strlst(group_, interface, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                          nameInUse_.c_str(), wanted_->type.c_str(), nullptr, nullptr,
                                                          wanted_->port, txt);
            if (result < 0)
                break;
        }
        if (result != AVAHI_ERR_COLLISION || attempt == kMaxCollisionRetries)
            break;
        // A local service already has the name (on one of the interfaces): all of them again
        // under the next name, so every interface announces the same one.
        avahi_entry_group_reset(group_);
        nameInUse_ = alternativeName(nameInUse_);
    }
    avahi_string_list_free(txt);
    if (result >= 0)
        result = avahi_entry_group_commit(group_);
    if (result < 0) {
        avahi_entry_group_reset(group_);
        report(AdvertisementStatus::failed(describeFailure(result)));
    }
}

std::vector<int> AvahiServiceAdvertiser::interfacesToAnnounceOn() const {
    if (!announcesOn_)
        return {AVAHI_IF_UNSPEC};
    std::vector<int> interfaces;
    for (const NetworkLink& link : readNetworkLinks()) {
        if (link.index != 0 && announcesOn_(link))
            interfaces.push_back(static_cast<int>(link.index));
    }
    std::sort(interfaces.begin(), interfaces.end());
    return interfaces;
}

void AvahiServiceAdvertiser::linksChanged() {
    // Announced again only when the set of interfaces changed: a new registration sends
    // goodbyes and probes the name again, which phones would see as the host leaving.
    if (!wanted_ || !announcedOn_ || interfacesToAnnounceOn() == *announcedOn_)
        return;
    registerService();
}

void AvahiServiceAdvertiser::dropGroup() {
    if (group_ == nullptr)
        return;
    avahi_entry_group_free(group_);
    group_ = nullptr;
}

void AvahiServiceAdvertiser::report(AdvertisementStatus status) {
    if (!wanted_ || lastReported_ == status)
        return;
    lastReported_ = status;
    gate_.post(registration_, [onStatus = onStatus_, status = std::move(status)] {
        if (onStatus)
            onStatus(status);
    });
}

std::string AvahiServiceAdvertiser::describeFailure(int avahiError) const {
    std::string what = "could not announce";
    if (wanted_)
        what += " \"" + nameInUse_ + "\" (" + wanted_->type + ", port " + std::to_string(wanted_->port) + ")";
    return what + ": " + avahi_strerror(avahiError);
}

} // namespace skarvo
