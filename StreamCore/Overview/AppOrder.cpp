// AppOrder.cpp
#include "StreamCore/Overview/AppOrder.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace skarvo {

// Reorders the apps in place by comparing ICU sort keys, which are made once per name and then
// compared as plain bytes. The keys are sorted together with the apps' indexes, and the apps are
// moved only at the end. If no collator can be made, the names are compared as plain strings
// instead, so the list still gets a fixed order.
void sortByDisplayName(std::vector<LaunchableApp>& apps) {
    UErrorCode status = U_ZERO_ERROR;
    // The root collation: the host's list goes to a phone whose language the host does not know.
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(apps.begin(), apps.end(), [](const LaunchableApp& a, const LaunchableApp& b) {
            return a.displayName != b.displayName ? a.displayName < b.displayName : a.bundleID < b.bundleID;
        });
        return;
    }
    collator->setStrength(icu::Collator::SECONDARY); // letters and accents count, case does not
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    std::vector<std::pair<std::string, std::size_t>> keys; // sort key, index
    keys.reserve(apps.size());
    for (std::size_t index = 0; index < apps.size(); ++index) {
        const icu::UnicodeString name = icu::UnicodeString::fromUTF8(apps[index].displayName);
        // The first call has no buffer and only reports the length needed; the second one fills
        // the key.
        const int32_t length = collator->getSortKey(name, nullptr, 0);
        std::string key(static_cast<std::size_t>(std::max(length, 0)), '\0');
        collator->getSortKey(name, reinterpret_cast<std::uint8_t*>(key.data()), length);
        keys.emplace_back(std::move(key), index);
    }
    // `std::string` compares its characters as unsigned bytes, which is the order sort keys are
    // made for. The comparison also reads `apps` through the index, so no app may be moved before
    // the sort is done.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return apps[a.second].bundleID < apps[b.second].bundleID;
    });
    std::vector<LaunchableApp> sorted;
    sorted.reserve(apps.size());
    // Each index stands in `keys` once, so no app is moved from twice.
    for (const auto& key : keys)
        sorted.push_back(std::move(apps[key.second]));
    apps = std::move(sorted);
}

} // namespace skarvo
