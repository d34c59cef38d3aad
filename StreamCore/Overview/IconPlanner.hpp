// IconPlanner.hpp
//
// The phone's side of app-icon requests: every app identifier it has neither cached nor asked
// for yet, once, in batches of at most 64 (the most the Host takes from one request). An
// identifier once asked for is not asked for again until reset(), whether or not its icon came:
// the Host sends each icon once per connection and never retries one it could not make.
#pragma once

#include "StreamCore/Overview/OverviewList.hpp"

#include <string>
#include <unordered_set>
#include <vector>

namespace skarvo {

class IconPlanner {
public:
    static constexpr std::size_t maxPerRequest = 64;

    // The batches to send for these identifiers, in order; `cached` are those the phone holds.
    std::vector<std::vector<std::string>> requests(const std::vector<std::string>& bundleIDs,
                                                   const std::unordered_set<std::string>& cached);
    // The same for the bundle identifiers of the list's windows, in list order.
    std::vector<std::vector<std::string>> requests(const OverviewList& list,
                                                   const std::unordered_set<std::string>& cached);
    // Forgets what was asked for (a new connection).
    void reset() { requested_.clear(); }

private:
    std::unordered_set<std::string> requested_;
};

} // namespace skarvo
