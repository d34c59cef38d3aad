// ServiceAdvertiser.hpp
//
// Announces the host's listener on the local network by DNS-SD, so phones find it without an
// address. The server publishes once its listener knows its port and publishes again whenever
// the port changes; the advertiser keeps the announcement alive on its own (a name taken by
// another machine, the system's responder restarting) and tells the server whether the service
// is currently announced.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace skarvo {

struct ServiceTxtEntry {
    std::string key;
    std::string value;

    bool operator==(const ServiceTxtEntry&) const = default;
};

struct ServiceAdvertisement {
    std::string name;                 // the instance name asked for, e.g. the machine's name
    std::string type;                 // e.g. "_skarvo._tcp"
    std::uint16_t port = 0;
    std::vector<ServiceTxtEntry> txt; // in the order given

    bool operator==(const ServiceAdvertisement&) const = default;
};

// The service is announced under `name`: the name asked for, or another one chosen because a
// machine on the network already had it.
struct AdvertisedService {
    std::string name;

    bool operator==(const AdvertisedService&) const = default;
};

// The service is not announced. Not final: the advertiser keeps trying (for instance until the
// responder comes back) and reports `Advertised` when it succeeds.
struct AdvertisingFailure {
    std::string reason;

    bool operator==(const AdvertisingFailure&) const = default;
};

struct AdvertisementStatus {
    enum class Kind { Advertised, Failed };

    std::variant<AdvertisedService, AdvertisingFailure> value;

    static AdvertisementStatus advertised(std::string name) { return {AdvertisedService{std::move(name)}}; }
    static AdvertisementStatus failed(std::string reason) { return {AdvertisingFailure{std::move(reason)}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool isAdvertised() const { return kind() == Kind::Advertised; }

    bool operator==(const AdvertisementStatus&) const = default;
};

class ServiceAdvertiser {
public:
    using StatusHandler = std::function<void(const AdvertisementStatus&)>;

    virtual ~ServiceAdvertiser() = default;

    // Announces `advertisement`, replacing whatever was published before, and reports its status
    // changes to `onStatus` on the engine's executor. Once this returns, no report of an earlier
    // publication is delivered any more. A status is reported only when it changes.
    virtual void publish(const ServiceAdvertisement& advertisement, StatusHandler onStatus) = 0;

    // Takes the announcement off the network. Once this returns, no report is delivered until
    // the next `publish`. Nothing happens when nothing is published.
    virtual void withdraw() = 0;
};

} // namespace skarvo
