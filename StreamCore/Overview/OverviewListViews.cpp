// OverviewListViews.cpp
//
// The phone's views of an overview list: its apps, its sections and the switcher's order. The
// Host sends windows in its catalogue's order and the phone appends new ones at the end, so
// every view sorts: stable sorts, so windows that compare equal keep the list's order.
#include "StreamCore/Overview/OverviewList.hpp"

#include "StreamCore/Overview/NameSearch.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>
#include <compare>
#include <string>
#include <unordered_map>

namespace skarvo {
namespace {

// Names compare ignoring case and diacritics, with no locale, as the phone's search does.
std::strong_ordering compareNames(const std::string& a, const std::string& b) {
    // Names that differ only in case or accents come out equal, so callers need a tie-break of
    // their own.
    return UnicodeText::compare(a, b, kSearchFolding);
}

// A window without a stack order stands behind every window that has one.
bool stackBefore(const OverviewWindow& a, const OverviewWindow& b) {
    // When either rank is missing, a goes first only if it has one and b does not. Two windows
    // without a rank count as equal, and the stable sort leaves them in list order.
    if (!a.stackOrder || !b.stackOrder)
        return a.stackOrder.has_value() && !b.stackOrder.has_value();
    return *a.stackOrder < *b.stackOrder;
}

// Compares titles only when the app names are byte for byte the same, and ids only when the titles
// fold alike.
bool nameBefore(const OverviewWindow& a, const OverviewWindow& b) {
    if (a.appName != b.appName) {
        const std::strong_ordering names = compareNames(a.appName, b.appName);
        if (names != 0)
            return names < 0;
        return a.appID() < b.appID();
    }
    const std::strong_ordering titles = compareNames(a.title, b.title);
    if (titles != 0)
        return titles < 0;
    // The decimal texts, so window 10 sorts before window 9: the order the phone always used.
    return std::to_string(a.id) < std::to_string(b.id);
}

// There is no default case, so a compiler that warns about unhandled enum values points here when
// a placement is added. A placement that gives false and is not onScreen lands in the closed
// section.
bool isElsewhere(WindowPlacement placement) {
    switch (placement) {
    case WindowPlacement::minimized:
    case WindowPlacement::appHidden:
    case WindowPlacement::otherDesktop:
    case WindowPlacement::offScreen: return true;
    case WindowPlacement::onScreen:
    case WindowPlacement::closed: return false;
    }
    return false;
}

} // namespace

// Collects the groups in a vector, in the order their apps are first seen, with byID mapping each
// identifier to its group's index.
std::vector<OverviewApp> OverviewList::apps() const {
    struct Grouped {
        OverviewApp app;
        std::optional<std::int64_t> front;
    };
    std::vector<Grouped> groups;
    std::unordered_map<std::string, std::size_t> byID;
    for (const OverviewWindow& window : windows) {
        const std::string& id = window.appID();
        // For a new identifier this records the index the next push will fill, so that push must
        // follow before groups changes again. For a known one it hands back the index stored
        // earlier.
        auto [found, isNew] = byID.try_emplace(id, groups.size());
        if (isNew)
            groups.push_back({OverviewApp{id, window.appName, window.bundleID, 0}, std::nullopt});
        // The reference is taken after the push and used only within this pass, because growing
        // the vector can invalidate references to its elements.
        Grouped& group = groups[found->second];
        ++group.app.windowCount;
        // Keeps the lowest rank seen: windows ranked 4, none and 2 leave front at 2.
        if (window.stackOrder && (!group.front || *window.stackOrder < *group.front))
            group.front = window.stackOrder;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Grouped& a, const Grouped& b) {
        // Names matter only when neither app has a ranked window; otherwise the ranked app goes
        // first, or the lower of two ranks.
        if (a.front || b.front) {
            if (a.front && b.front)
                return *a.front < *b.front;
            return a.front.has_value();
        }
        const std::strong_ordering names = compareNames(a.app.name, b.app.name);
        if (names != 0)
            return names < 0;
        // Each group has its own identifier, so this settles every tie between names.
        return a.app.id < b.app.id;
    });
    std::vector<OverviewApp> result;
    result.reserve(groups.size());
    for (Grouped& group : groups)
        result.push_back(std::move(group.app));
    return result;
}

std::vector<OverviewSection> OverviewList::sections(const OverviewFilter& filter) const {
    OverviewSection current{OverviewSection::Kind::currentDesktop, {}};
    OverviewSection elsewhere{OverviewSection::Kind::elsewhere, {}};
    OverviewSection closed{OverviewSection::Kind::closed, {}};
    for (const OverviewWindow& window : windows) {
        // The identifiers must match exactly. A window without a bundle identifier is found by its
        // app name, which appID() returns in its place.
        if (filter.appID && window.appID() != *filter.appID)
            continue;
        if (!window.matches(filter.query))
            continue;
        if (window.placement == WindowPlacement::onScreen)
            current.windows.push_back(window);
        else if (isElsewhere(window.placement))
            elsewhere.windows.push_back(window);
        else
            closed.windows.push_back(window);
    }
    std::stable_sort(current.windows.begin(), current.windows.end(), stackBefore);
    std::stable_sort(elsewhere.windows.begin(), elsewhere.windows.end(), nameBefore);
    std::stable_sort(closed.windows.begin(), closed.windows.end(), nameBefore);
    std::vector<OverviewSection> result;
    // The order of this list is the order of the result, and switcherWindows relies on the current
    // desktop coming first. Pointers let the loop move the local sections out instead of copying
    // them.
    for (OverviewSection* section : {&current, &elsewhere, &closed})
        if (!section->windows.empty())
            result.push_back(std::move(*section));
    return result;
}

std::vector<OverviewWindow> OverviewList::switcherWindows(const std::optional<OverviewWindow>& current) const {
    std::vector<OverviewWindow> ordered;
    // An empty filter keeps all windows, so joining the sections in turn gives the switcher's
    // order.
    for (OverviewSection& section : sections(OverviewFilter{}))
        if (section.kind != OverviewSection::Kind::closed)
            ordered.insert(ordered.end(), section.windows.begin(), section.windows.end());
    if (!current)
        return ordered;
    OverviewWindow first = *current;
    // Searches the whole list and not ordered, so a closed window that is being shown is still
    // replaced by the list's own entry.
    const auto own = std::find_if(windows.begin(), windows.end(),
                                  [&](const OverviewWindow& window) { return window.id == current->id; });
    if (own != windows.end())
        first = *own;
    // Erasing by id before the insert keeps the shown window from appearing twice: 7, 8, 9 with 8
    // shown becomes 8, 7, 9. A shown window that is not in ordered is simply put in front.
    std::erase_if(ordered, [&](const OverviewWindow& window) { return window.id == current->id; });
    ordered.insert(ordered.begin(), std::move(first));
    return ordered;
}

} // namespace skarvo
