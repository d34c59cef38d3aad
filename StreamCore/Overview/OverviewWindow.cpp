// OverviewWindow.cpp
#include "StreamCore/Overview/OverviewWindow.hpp"

#include "StreamCore/Overview/NameSearch.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>

namespace skarvo {

// Compares windows, counts their tabs, searches their names and carries them to and from JSON.
// Equality looks past Unicode normalisation only, so a title that changes case is a change,
// although a search would treat both spellings alike. The two JSON functions must agree on every
// key and on which fields may be absent.
bool OverviewWindow::operator==(const OverviewWindow& other) const {
    // The id comes first, so different windows are told apart before any text is compared.
    return id == other.id && UnicodeText::isCanonicallyEquivalent(title, other.title) &&
           UnicodeText::isCanonicallyEquivalent(appName, other.appName) &&
           UnicodeText::isCanonicallyEquivalent(bundleID, other.bundleID) && x == other.x && y == other.y &&
           width == other.width && height == other.height && displayID == other.displayID &&
           placement == other.placement && stackOrder == other.stackOrder &&
           UnicodeText::isCanonicallyEquivalent(tabTitles, other.tabTitles);
}

// No tab titles and one tab title both give 1; three give 3.
std::int64_t OverviewWindow::tabCount() const {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(tabTitles.size()));
}

bool OverviewWindow::matches(std::string_view query) const {
    // All names go into one list, so the words of a query may be found in different names: "mail
    // inbox" matches a window titled Inbox of the app Mail.
    std::vector<std::string> names{title, appName};
    names.insert(names.end(), tabTitles.begin(), tabTitles.end());
    return matchesAllTokens(searchTokens(query), names);
}

void toJson(JsonOut& out, const OverviewWindow& window) {
    out.encode("id", window.id);
    out.encode("title", window.title);
    out.encode("appName", window.appName);
    out.encode("bundleID", window.bundleID);
    out.encode("x", window.x);
    out.encode("y", window.y);
    out.encode("width", window.width);
    out.encode("height", window.height);
    // The display and the stack order may be absent, so fromJson has to read both with
    // decodeIfPresent.
    out.encodeIfPresent("displayID", window.displayID);
    out.encode("placement", window.placement);
    out.encodeIfPresent("stackOrder", window.stackOrder);
    out.encode("tabTitles", window.tabTitles);
}

void fromJson(const JsonIn& in, OverviewWindow& window) {
    window.id = in.decode<std::uint32_t>("id");
    window.title = in.decode<std::string>("title");
    window.appName = in.decode<std::string>("appName");
    window.bundleID = in.decode<std::string>("bundleID");
    window.x = in.decode<std::int64_t>("x");
    window.y = in.decode<std::int64_t>("y");
    window.width = in.decode<std::int64_t>("width");
    window.height = in.decode<std::int64_t>("height");
    window.displayID = in.decodeIfPresent<std::uint32_t>("displayID");
    window.placement = in.decode<WindowPlacement>("placement");
    window.stackOrder = in.decodeIfPresent<std::int64_t>("stackOrder");
    window.tabTitles = in.decode<std::vector<std::string>>("tabTitles");
}

} // namespace skarvo
