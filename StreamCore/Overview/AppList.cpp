// AppList.cpp
#include "StreamCore/Overview/AppList.hpp"

#include "StreamCore/Overview/NameSearch.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace skarvo {
namespace {

// Builds two views of one app list, the Dock row and the ranked name search, and also compares the
// list and maps it to and from JSON. A search cuts the query into folded tokens, keeps the apps
// whose names hold every token, ranks each from those names and sorts the survivors. Both views
// return copies of the apps, so a result does not depend on the list afterwards.
std::vector<std::string> namesOf(const LaunchableApp& app) {
    std::vector<std::string> names;
    names.reserve(app.otherNames.size() + 1);
    names.push_back(app.displayName);
    names.insert(names.end(), app.otherNames.begin(), app.otherNames.end());
    return names;
}

// Puts exactly one space between tokens, so the spacing typed in the query does not affect the
// prefix test: "  vis   co " gives the phrase "vis co".
std::string joined(const std::vector<std::string>& tokens) {
    std::string out;
    for (const std::string& token : tokens) {
        if (!out.empty())
            out += ' ';
        out += token;
    }
    return out;
}

// Tests every name for the phrase before looking at single words, so a weak hit in the first name
// cannot hide a rank 0 in a later one. The name "Visual Code" gets 0 for "visual c", 1 for "code
// vis" and 2 for "sual".
int rankOf(const std::vector<std::string>& names, const std::string& phrase, const std::string& firstToken) {
    for (const std::string& name : names) {
        if (UnicodeText::hasPrefix(searchFolded(name), phrase, kSearchFolding))
            return 0;
    }
    for (const std::string& name : names) {
        for (const std::string& word : UnicodeText::splitAtWhitespace(searchFolded(name))) {
            if (UnicodeText::hasPrefix(searchFolded(word), firstToken, kSearchFolding))
                return 1;
        }
    }
    return 2;
}

// Points into the list's `apps` and is usable only while that vector stays unchanged, as it does
// during `matching`. The two sort texts are made once per app rather than at every comparison.
struct Ranked {
    const LaunchableApp* app;
    int rank;
    std::string sortName; // the display name folded for the case- and diacritic-insensitive order
    std::string sortID;   // the bundle identifier in NFC, for the plain order
};

} // namespace

bool AppList::operator==(const AppList& other) const {
    return apps == other.apps && UnicodeText::isCanonicallyEquivalent(dockBundleIDs, other.dockBundleIDs);
}

std::vector<LaunchableApp> AppList::dockApps() const {
    // Identifiers are keyed by their NFC form, so canonically equivalent spellings meet.
    std::unordered_map<std::string, const LaunchableApp*> byID;
    byID.reserve(apps.size());
    for (const LaunchableApp& app : apps)
        byID.emplace(UnicodeText::nfc(app.bundleID), &app); // emplace keeps the first app of an identifier
    std::vector<LaunchableApp> result;
    std::unordered_set<std::string> seen;
    for (const std::string& bundleID : dockBundleIDs) {
        std::string key = UnicodeText::nfc(bundleID);
        // Look up before the insert below, which moves the key away.
        auto found = byID.find(key);
        if (!seen.insert(std::move(key)).second)
            continue;
        if (found != byID.end())
            result.push_back(*found->second);
    }
    return result;
}

std::vector<LaunchableApp> AppList::matching(std::string_view query, std::int64_t limit) const {
    const std::vector<std::string> tokens = searchTokens(query);
    // Without tokens `matchesAllTokens` accepts every app, and `tokens.front()` below needs at
    // least one. The limit is tested while still signed, because -1 would turn into a huge count
    // in the cast further down.
    if (tokens.empty() || limit < 1)
        return {};
    // Tokens come folded from searchTokens; the phrase is folded again as a whole.
    const std::string phrase = searchFolded(joined(tokens));
    const std::string firstToken = searchFolded(tokens.front());

    std::vector<Ranked> ranked;
    for (const LaunchableApp& app : apps) {
        const std::vector<std::string> names = namesOf(app);
        if (!matchesAllTokens(tokens, names))
            continue;
        ranked.push_back(Ranked{&app, rankOf(names, phrase, firstToken), UnicodeText::folded(app.displayName, kSearchFolding),
                                UnicodeText::nfc(app.bundleID)});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.app->isRunning != b.app->isRunning)
            return a.app->isRunning;
        // Equal names must fall through to the identifier, so the three-way result is kept instead
        // of a plain less-than.
        if (const auto order = a.sortName <=> b.sortName; order != 0)
            return order < 0;
        return a.sortID < b.sortID;
    });
    // The limit is at least 1 here. With 3 matches and a limit of 5 the count is 3.
    const std::size_t count = std::min<std::size_t>(ranked.size(), static_cast<std::uint64_t>(limit));
    std::vector<LaunchableApp> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        result.push_back(*ranked[i].app);
    return result;
}

void toJson(JsonOut& out, const AppList& list) {
    out.encode("apps", list.apps);
    out.encode("dockBundleIDs", list.dockBundleIDs);
}

// Reads the keys that `toJson` writes, so a key has to change in both functions together.
void fromJson(const JsonIn& in, AppList& list) {
    list.apps = in.decode<std::vector<LaunchableApp>>("apps");
    list.dockBundleIDs = in.decode<std::vector<std::string>>("dockBundleIDs");
}

} // namespace skarvo
