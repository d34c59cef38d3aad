// OverviewCatalog.cpp
#include "HostKit/Overview/OverviewCatalog.hpp"

#include "HostKit/Windows/FrameMatching.hpp"
#include "HostKit/Windows/SystemWindowCatalog.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace skarvo {
namespace {

// Frames and bounds become whole points by truncation toward zero; values beyond 64 bits (which
// no window has) are held at the limit rather than overflowing.
std::int64_t whole(double value) {
    // NaN has to be caught before the clamp, which would pass it through to a cast that is
    // undefined for it; infinities become 0 here too.
    if (!std::isfinite(value))
        return 0;
    // Just under 2^63 (about 9.223e18). The largest 64-bit integer has no exact double and would
    // round up to 2^63, which no longer fits the cast.
    constexpr double limit = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(value, -limit, limit));
}

const std::string& titleOf(const WindowHandle& window) { return window.title; }

OverviewWindow entryOf(const WindowHandle& window, std::optional<std::uint32_t> displayID, WindowPlacement placement,
                       std::optional<std::int64_t> stackOrder, std::vector<std::string> tabTitles) {
    OverviewWindow entry;
    entry.id = window.windowID;
    entry.title = window.title;
    // Without an owning process the app name and bundle identifier stay at their defaults.
    if (window.pid) {
        entry.appName = window.appName;
        entry.bundleID = window.bundleID;
    }
    entry.x = whole(window.frame.x);
    entry.y = whole(window.frame.y);
    entry.width = whole(window.frame.width);
    entry.height = whole(window.frame.height);
    entry.displayID = displayID;
    entry.placement = placement;
    entry.stackOrder = stackOrder;
    entry.tabTitles = std::move(tabTitles);
    return entry;
}

// The accessibility window standing for a described window: not minimised, at its frame, with
// its title if one has it, else the first.
std::optional<AccessibilityWindow> pickFor(const WindowHandle& window, const std::vector<AccessibilityWindow>& accessible) {
    // Fallback for when no title matches; it points into the caller's vector, which outlives the
    // loop.
    const AccessibilityWindow* first = nullptr;
    for (const AccessibilityWindow& candidate : accessible) {
        if (candidate.isMinimized || !framesMatch(candidate.frame, window.frame))
            continue;
        if (candidate.title == titleOf(window))
            return candidate;
        if (!first)
            first = &candidate;
    }
    if (first)
        return *first;
    return std::nullopt;
}

} // namespace

OverviewCatalog::OverviewCatalog(std::shared_ptr<WindowSystem> windows, std::shared_ptr<DisplayLayout> displays,
                                 std::shared_ptr<WindowCatalog> catalog, std::int32_t ownPID)
    : windows_(std::move(windows)), displays_(std::move(displays)), catalog_(std::move(catalog)), ownPID_(ownPID) {}

// Ranks count only eligible windows, so they have no gaps where others stood between them. With
// the on-screen order 7, 3, 9, 5 and eligible windows 5 and 7, the positions are 3 and 0, and the
// ranks become 7 → 0 and 5 → 1.
std::unordered_map<std::uint32_t, std::int64_t> OverviewCatalog::stackRanks(const std::vector<WindowHandle>& eligible,
                                                                            const std::vector<std::uint32_t>& onScreenOrder) {
    std::unordered_map<std::uint32_t, std::size_t> positions;
    for (std::size_t position = 0; position < onScreenOrder.size(); ++position)
        positions[onScreenOrder[position]] = position; // a later entry replaces an earlier one
    std::vector<std::pair<std::size_t, std::uint32_t>> ranked;
    for (const WindowHandle& window : eligible)
        if (const auto found = positions.find(window.windowID); found != positions.end())
            ranked.emplace_back(found->second, window.windowID);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::unordered_map<std::uint32_t, std::int64_t> ranks;
    for (std::size_t rank = 0; rank < ranked.size(); ++rank)
        ranks[ranked[rank].second] = static_cast<std::int64_t>(rank);
    return ranks;
}

// Works app by app: windows are split into described and vanished ones, then each test settles
// some of the unranked windows and leaves the rest to the next. The order matters: a hidden app
// comes first, then other desktops, and only what is still open is compared with the accessibility
// windows. Ranked windows get no placement here, since assemble takes theirs from the rank.
OverviewCatalog::WindowFacts OverviewCatalog::windowFacts(const std::vector<WindowHandle>& eligible,
                                                          const std::unordered_map<std::uint32_t, std::int64_t>& ranks,
                                                          const Lookups& lookups) {
    // Apps in the order their first window comes, each with its windows in catalogue order.
    std::vector<std::int32_t> appOrder;
    // The groups point into `eligible`, which must not change while they are in use.
    std::unordered_map<std::int32_t, std::vector<const WindowHandle*>> byApp;
    for (const WindowHandle& window : eligible) {
        // Windows without a known owner share group 0, and the look-ups are then asked about pid
        // 0.
        const std::int32_t pid = window.pid.value_or(0);
        auto& group = byApp[pid];
        if (group.empty())
            appOrder.push_back(pid);
        group.push_back(&window);
    }

    WindowFacts facts;
    for (const std::int32_t pid : appOrder) {
        const std::vector<const WindowHandle*>& windows = byApp[pid];
        std::vector<const WindowHandle*> described;
        std::vector<const WindowHandle*> vanished;
        std::vector<const WindowHandle*> unranked;
        for (const WindowHandle* window : windows) {
            const bool ranked = ranks.contains(window->windowID);
            if (!ranked)
                unranked.push_back(window);
            // A rank alone is enough to count as described, whatever the look-up would answer.
            if (ranked || lookups.isDescribed(window->windowID))
                described.push_back(window);
            else
                vanished.push_back(window);
        }
        // Settles the app's unranked windows, described or not, without asking for its
        // accessibility windows. The ranked ones stay on screen.
        if (lookups.isAppHidden(pid)) {
            for (const WindowHandle* window : unranked)
                facts.placements[window->windowID] = WindowPlacement::appHidden;
            continue;
        }
        // Described but not ranked: the window exists and is not iconic, yet is not on screen.
        for (const WindowHandle* window : unranked)
            if (std::find(described.begin(), described.end(), window) != described.end())
                facts.placements[window->windowID] = WindowPlacement::otherDesktop;
        if (vanished.empty())
            continue;
        const std::optional<std::vector<AccessibilityWindow>> accessible = lookups.accessibilityWindows(pid);
        // No access, or an empty answer, gives nothing to compare with, so these windows are
        // called offScreen rather than closed.
        if (!accessible || accessible->empty()) {
            for (const WindowHandle* window : vanished)
                facts.placements[window->windowID] = WindowPlacement::offScreen;
            continue;
        }
        // Tab candidates per described window, in the order the described windows were found.
        std::map<const WindowHandle*, std::vector<const WindowHandle*>> candidates;
        for (const WindowHandle* window : vanished) {
            const std::optional<AccessibilityWindow> match =
                AccessibilityWindow::matching(*accessible, window->title, window->frame);
            // A match that is not minimised settles nothing by itself; the window goes on to the
            // frame comparison below.
            if (match && match->isMinimized) {
                facts.placements[window->windowID] = WindowPlacement::minimized;
                continue;
            }
            // A background tab has the frame of the window that shows it, so a described window at
            // the same frame may be its holder. The first one found takes the tab; with none, the
            // window counts as closed.
            const auto holder = std::find_if(described.begin(), described.end(), [&](const WindowHandle* other) {
                return framesMatch(other->frame, window->frame);
            });
            if (holder == described.end()) {
                facts.placements[window->windowID] = WindowPlacement::closed;
                continue;
            }
            candidates[*holder].push_back(window);
        }
        // The keys point into one contiguous vector, so the map's address order is also catalogue
        // order.
        for (const auto& [holder, tabs] : candidates) {
            const std::optional<AccessibilityWindow> picked = pickFor(*holder, *accessible);
            if (picked) {
                std::optional<std::vector<std::string>> titles = lookups.tabTitles(*picked);
                // The holder shows no tab group, so sharing its frame means nothing: the
                // candidates are closed windows. The continue keeps them out of leftOut, and so
                // they stay in the list.
                if (!titles) {
                    for (const WindowHandle* tab : tabs)
                        facts.placements[tab->windowID] = WindowPlacement::closed;
                    continue;
                }
                facts.tabTitles[holder->windowID] = std::move(*titles);
            } else {
                // No accessibility window stands for the holder, so the titles are put together
                // from the handles, the holder's own first and then the tabs in catalogue order.
                std::vector<std::string> titles{holder->title};
                for (const WindowHandle* tab : tabs)
                    titles.push_back(tab->title);
                facts.tabTitles[holder->windowID] = std::move(titles);
            }
            // Reached only when the holder received tab titles; assemble then drops these windows
            // from the list, as the holder's entry stands for them.
            for (const WindowHandle* tab : tabs)
                facts.leftOut.insert(tab->windowID);
        }
    }
    return facts;
}

std::optional<std::uint32_t> OverviewCatalog::display(const PlaneRect& frame, const std::vector<OverviewDisplay>& displays) {
    std::optional<std::uint32_t> best;
    double bestArea = 0;
    for (const OverviewDisplay& display : displays) {
        const double left = std::max(frame.x, static_cast<double>(display.x));
        const double top = std::max(frame.y, static_cast<double>(display.y));
        const double right = std::min(frame.x + frame.width, static_cast<double>(display.x + display.width));
        const double bottom = std::min(frame.y + frame.height, static_cast<double>(display.y + display.height));
        // Both sides must overlap: multiplying two negative extents would otherwise give a
        // positive area for a display that lies diagonally apart. A frame at x 1800, 400 wide,
        // overlaps a 1920-wide display at 0 by 120 and its neighbour at 1920 by 280, so at equal
        // heights the neighbour wins.
        const double area = right > left && bottom > top ? (right - left) * (bottom - top) : 0;
        // Strictly greater, starting from 0: an equal later display does not replace the earlier
        // one, and a frame that merely touches a display does not choose it.
        if (area > bestArea) {
            bestArea = area;
            best = display.id;
        }
    }
    return best;
}

OverviewDisplay OverviewCatalog::overviewDisplay(const HostDisplay& display) {
    return OverviewDisplay{display.id,           display.name,
                           whole(display.frame.x), whole(display.frame.y),
                           whole(display.frame.width), whole(display.frame.height),
                           display.isMain};
}

// Runs stackRanks first, because windowFacts needs the ranks to know which windows are still
// undecided, and then builds one entry per window in catalogue order, not in stack order.
OverviewSnapshot OverviewCatalog::assemble(const std::vector<WindowHandle>& eligible,
                                           const std::vector<std::uint32_t>& onScreenOrder,
                                           std::vector<OverviewDisplay> displays, const Lookups& lookups) {
    const std::unordered_map<std::uint32_t, std::int64_t> ranks = stackRanks(eligible, onScreenOrder);
    WindowFacts facts = windowFacts(eligible, ranks, lookups);
    OverviewSnapshot snapshot;
    for (const WindowHandle& window : eligible) {
        // Stored before the leftOut test, so a folded tab still has its handle in the snapshot
        // although the list has no entry for it.
        snapshot.windows[window.windowID] = window;
        if (facts.leftOut.contains(window.windowID))
            continue;
        std::optional<std::int64_t> rank;
        WindowPlacement placement = WindowPlacement::offScreen;
        // A rank comes before any decided placement; the offScreen default remains only when there
        // is neither.
        if (const auto found = ranks.find(window.windowID); found != ranks.end()) {
            rank = found->second;
            placement = WindowPlacement::onScreen;
        } else if (const auto decided = facts.placements.find(window.windowID); decided != facts.placements.end()) {
            placement = decided->second;
        }
        std::vector<std::string> tabs;
        if (auto titles = facts.tabTitles.find(window.windowID); titles != facts.tabTitles.end())
            tabs = std::move(titles->second);
        snapshot.list.windows.push_back(entryOf(window, display(window.frame, displays), placement, rank, std::move(tabs)));
    }
    // Moved only after the loop, since each entry's display is looked up in this vector.
    snapshot.list.displays = std::move(displays);
    return snapshot;
}

std::vector<OverviewDisplay> OverviewCatalog::overviewDisplays(DisplayLayout& layout) {
    std::vector<OverviewDisplay> result;
    for (const HostDisplay& display : layout.displays())
        result.push_back(overviewDisplay(display));
    return result;
}

OverviewSnapshot OverviewCatalog::load() {
    // One listing gives the on-screen order (front to back) and every other window; the
    // accessibility view of an app is the same listing seen per owner, so nothing is read twice.
    const std::vector<SystemWindow> listed = windows_->windows(WindowSystem::Scope::all);
    std::vector<WindowHandle> eligible;
    std::vector<std::uint32_t> onScreenOrder;
    std::unordered_set<std::uint32_t> described;
    for (const SystemWindow& window : listed) {
        // Taken before the eligibility test, so the order also holds windows the phone is not
        // shown; stackRanks passes over them.
        if (window.isOnScreen)
            onScreenOrder.push_back(window.id);
        // An iconic window is left out of this set, which makes windowFacts treat it as vanished
        // and look for it among the accessibility windows.
        if (!window.isMinimized)
            described.insert(window.id);
        WindowHandle handle = SystemWindowCatalog::handleFor(window);
        if (WindowCatalog::isEligible(handle, ownPID_))
            eligible.push_back(std::move(handle));
    }
    catalog_->listed(eligible);
    // Read once, so that every app in this load is judged by the same answer.
    const bool trusted = windows_->isTrusted();
    Lookups lookups;
    // The look-ups capture locals of this call by reference, so they must not outlive it; assemble
    // uses them before load returns.
    lookups.isDescribed = [&](std::uint32_t id) { return described.contains(id); };
    lookups.isAppHidden = [&](std::int32_t pid) { return catalog_->isApplicationHidden(pid); };
    lookups.accessibilityWindows = [&](std::int32_t pid) -> std::optional<std::vector<AccessibilityWindow>> {
        // None here, unlike an empty list, says there is no access; windowFacts calls the app's
        // vanished windows offScreen in both cases.
        if (!trusted)
            return std::nullopt;
        std::vector<AccessibilityWindow> found;
        // Filters the listing already read instead of asking the window system again; windows that
        // yield no accessibility window are skipped.
        for (const SystemWindow& window : listed)
            if (window.ownerPID == pid)
                if (std::optional<AccessibilityWindow> one = AccessibilityWindow::from(window))
                    found.push_back(std::move(*one));
        return found;
    };
    // X11 windows show no native tab groups.
    lookups.tabTitles = [](const AccessibilityWindow&) -> std::optional<std::vector<std::string>> { return std::nullopt; };
    return assemble(eligible, onScreenOrder, displays(), lookups);
}

std::optional<WindowHandle> OverviewCatalog::handle(std::uint32_t windowID) {
    const std::optional<SystemWindow> window = windows_->window(windowID);
    if (!window)
        return std::nullopt;
    WindowHandle handle = SystemWindowCatalog::handleFor(*window);
    // The same test, with the same own pid, as in load, so a window that load would leave out is
    // not handed out here either.
    if (!WindowCatalog::isEligible(handle, ownPID_))
        return std::nullopt;
    return handle;
}

// Makes no placement pass: the on-screen flag alone chooses between the two placements. The
// display layout is read anew on each call.
OverviewWindow OverviewCatalog::entry(const SystemWindow& window) {
    const WindowHandle handle = SystemWindowCatalog::handleFor(window);
    const WindowPlacement placement = window.isOnScreen ? WindowPlacement::onScreen : WindowPlacement::otherDesktop;
    return entryOf(handle, display(handle.frame, displays()), placement, std::nullopt, {});
}

} // namespace skarvo
