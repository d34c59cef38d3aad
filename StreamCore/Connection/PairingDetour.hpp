// PairingDetour.hpp
//
// Brings the phone back to the host it was using after the user went off to pair another one
// and that pairing failed or was cancelled; after a pairing that worked, the phone stays with
// the new host.
#pragma once

#include "StreamCore/Identity/PeerID.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"

#include <optional>
#include <unordered_set>
#include <variant>
#include <vector>

namespace skarvo {

class PairingDetour {
public:
    enum class Outcome { paired, failed, cancelled };

    struct ReturnTo {
        PeerID id;
        bool operator==(const ReturnTo&) const = default;
    };
    struct Pending {
        bool operator==(const Pending&) const = default;
    };
    struct Finished {
        bool operator==(const Finished&) const = default;
    };
    struct WaitForPrevious {
        bool operator==(const WaitForPrevious&) const = default;
    };
    using Step = std::variant<ReturnTo, Pending, Finished, WaitForPrevious>;

    explicit PairingDetour(PeerID leaving) : previous_(leaving) {}

    const PeerID& previous() const { return previous_; }
    const std::optional<Outcome>& outcome() const { return outcome_; }

    void end(Outcome outcome) { outcome_ = outcome; }
    Step step(const std::vector<KnownHost>& known, const std::unordered_set<PeerID>& reachable) const;

    bool operator==(const PairingDetour&) const = default;

private:
    PeerID previous_;
    std::optional<Outcome> outcome_;
};

} // namespace skarvo
