// AppList.hpp
//
// The Host's launchable apps as the phone receives them, with the Dock's kept apps, and the
// phone's two views of it: the Dock row and the name search.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Overview/LaunchableApp.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

struct AppList {
    std::vector<LaunchableApp> apps;        // sorted by display name on the Host
    std::vector<std::string> dockBundleIDs; // Dock order, as read: may repeat, may name absent apps

    // The Dock's apps in Dock order, each once; identifiers that no app has are skipped, and an
    // identifier held by two apps gives the first.
    std::vector<LaunchableApp> dockApps() const;

    // The apps whose names (display name, then the other names) contain every word of the
    // query, best first, at most `limit` of them. Rank 0: a name starts with the whole query
    // (words joined by single spaces); rank 1: a word of a name starts with the first query word;
    // rank 2: the rest. Within a rank running apps come first, then display names ignoring case
    // and diacritics, then bundle identifiers; full ties keep the list's order. Empty when the
    // query has no words or the limit is below 1.
    std::vector<LaunchableApp> matching(std::string_view query, std::int64_t limit) const;

    // Both lists in order; identifiers compare as canonically equivalent Unicode.
    bool operator==(const AppList& other) const;
};

void toJson(JsonOut& out, const AppList& list);
void fromJson(const JsonIn& in, AppList& list);

} // namespace skarvo
