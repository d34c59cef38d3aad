// FakeServiceAdvertiser.hpp
//
// An advertiser that records what it was asked to publish and lets the test say what the network
// made of it. Reports run synchronously on the caller's thread: call `report` from wherever the
// code under test expects its executor to run.
#pragma once

#include "HostKit/Platform/ServiceAdvertiser.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace skarvo {

struct FakeServiceAdvertiser final : ServiceAdvertiser {
    std::vector<ServiceAdvertisement> published; // every publish, in order
    std::optional<ServiceAdvertisement> current; // none after a withdraw
    int withdrawals = 0;
    StatusHandler onStatus;

    void publish(const ServiceAdvertisement& advertisement, StatusHandler handler) override {
        published.push_back(advertisement);
        current = advertisement;
        onStatus = std::move(handler);
    }

    void withdraw() override {
        ++withdrawals;
        current.reset();
        onStatus = nullptr;
    }

    // Delivers a status of the current publication; nothing when none is published.
    void report(const AdvertisementStatus& status) {
        if (onStatus)
            onStatus(status);
    }
};

} // namespace skarvo
