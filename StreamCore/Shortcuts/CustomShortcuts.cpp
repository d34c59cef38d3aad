// CustomShortcuts.cpp
#include "StreamCore/Shortcuts/CustomShortcuts.hpp"

#include "StreamCore/Json/Lossy.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace skarvo {
namespace {

// Keeps the user's edited buttons, one global list and one list per app, and moves them to and
// from a JSON document. Loading and the setters both pass lists through sanitized(), so what is
// held has well-formed combos and no repeated id or combo. A document is first read into Stored,
// which skips and counts broken elements; the constructor then cleans and limits the lists, and
// load() compares both stages to report a repair. An app without an entry uses the catalogue's
// keys, and strip() joins global, app and window buttons.
constexpr std::size_t kMaxIDBytes = 64;
constexpr std::size_t kMaxSymbolNameBytes = 64;
// Counted in characters, unlike the two byte limits above: "⌘A" is two characters but four bytes
// in UTF-8.
constexpr std::size_t kMaxTextGlyphCharacters = 8;
constexpr const char* kFallbackSymbol = "keyboard";

// The bidirectional formatting controls, which could make a label read as something else.
// Only these are removed; the Arabic letter mark U+061C is kept.
bool isBidiFormatting(char32_t scalar) {
    return scalar == 0x200E || scalar == 0x200F || (scalar >= 0x202A && scalar <= 0x202E) ||
           (scalar >= 0x2066 && scalar <= 0x2069);
}

bool becomesSpace(char32_t scalar) {
    if (UnicodeText::isWhitespace(scalar))
        return true;
    switch (UnicodeText::generalCategory(scalar)) {
    case GeneralCategory::control:
    case GeneralCategory::lineSeparator:
    case GeneralCategory::paragraphSeparator: return true;
    default: return false;
    }
}

// Line breaks need no case here, since becomesSpace has turned them into spaces before anything is
// trimmed.
bool isTrimmed(char32_t scalar) {
    return scalar == U'\t' || UnicodeText::generalCategory(scalar) == GeneralCategory::spaceSeparator;
}

// Null for an action that is no key press. The pointer leads into the shortcut and is valid only
// as long as that is.
const KeyCombo* keyCombo(const Shortcut& shortcut) {
    const auto* key = std::get_if<ShortcutAction::Key>(&shortcut.action.value);
    return key ? &key->combo : nullptr;
}

// The catalogue's key buttons for the app, in order.
std::vector<Shortcut> builtInKeys(std::string_view bundleID, const ShortcutLibrary& builtIn) {
    std::vector<Shortcut> keys = builtIn.shortcuts(bundleID);
    std::erase_if(keys, [](const Shortcut& shortcut) { return keyCombo(shortcut) == nullptr; });
    return keys;
}

} // namespace

// A list read element by element: elements that are no button are skipped and counted.
struct CustomShortcuts::LossyShortcuts {
    std::vector<Shortcut> shortcuts;
    std::size_t dropped = 0;
};

void fromJson(const JsonIn& in, CustomShortcuts::LossyShortcuts& lossy) {
    // A value that is no array fails the whole read; only faults inside single elements are
    // forgiven.
    if (!in.value().is_array())
        in.typeMismatch("Array");
    for (std::size_t index = 0; index < in.value().size(); ++index) {
        Lossy<Shortcut> element = Lossy<Shortcut>::read(JsonIn(in.value()[index], in, index));
        if (element.value)
            lossy.shortcuts.push_back(std::move(*element.value));
        else
            ++lossy.dropped;
    }
}

// The document as read, before cleaning. Its "version" has been read and accepted already.
struct CustomShortcuts::Stored {
    LossyShortcuts global;
    std::map<std::string, LossyShortcuts> apps;

    static Stored read(const JsonIn& in) {
        Stored stored;
        stored.global = in.decodeIfPresent<LossyShortcuts>("global").value_or(LossyShortcuts{});
        stored.apps = in.decodeIfPresent<std::map<std::string, LossyShortcuts>>("apps").value_or(
            std::map<std::string, LossyShortcuts>{});
        return stored;
    }

    // Needed beside the list comparison in load(): the stored lists hold only the readable
    // elements, so a skipped one would otherwise go unnoticed.
    std::size_t dropped() const {
        std::size_t total = global.dropped;
        for (const auto& [bundleID, list] : apps)
            total += list.dropped;
        return total;
    }

    // The lists before cleaning, in the shape of apps_. Apps the constructor leaves out are still
    // here, so the comparison in load() sees that they are gone.
    std::map<std::string, std::vector<Shortcut>> appLists() const {
        std::map<std::string, std::vector<Shortcut>> lists;
        for (const auto& [bundleID, list] : apps)
            lists.emplace(bundleID, list.shortcuts);
        return lists;
    }
};

namespace {

// The document's version, required and an integer; a newer one is refused.
std::int64_t acceptedVersion(const JsonIn& in) {
    const auto version = in.decode<std::int64_t>("version");
    // Only a higher number is refused; an older one, even zero, passes.
    if (version > CustomShortcuts::formatVersion)
        throw DecodingError(DecodingError::Category::DataCorrupted, {},
                            "format version " + std::to_string(version) + " is newer");
    return version;
}

} // namespace

CustomShortcuts::CustomShortcuts(const Stored& stored) : global_(sanitized(stored.global.shortcuts, maxGlobalShortcuts)) {
    // The map's order is ascending code-point order, so the entries kept beyond the limit are
    // those with the smallest identifiers, whatever order the document listed them in.
    for (const auto& [bundleID, list] : stored.apps) {
        // Skipped before the limit is tested, so an unusable identifier takes no place from a
        // usable one.
        if (!isEditable(bundleID))
            continue;
        if (apps_.size() == maxApps)
            break;
        // A list that cleans down to nothing still gets an entry, which means an app edited to
        // have no keys.
        apps_.emplace(bundleID, sanitized(list.shortcuts, maxShortcutsPerApp));
    }
}

CustomShortcuts::Loaded CustomShortcuts::load(std::string_view document) {
    try {
        const Json value = parseJson(document);
        const JsonIn in(value);
        // Read before the rest, so that a newer document is reported as newer even if its lists
        // have a form this code cannot read.
        const auto version = in.decode<std::int64_t>("version");
        if (version > formatVersion)
            return {CustomShortcuts(), LoadOutcome::newerVersion(version)};
        const Stored stored = Stored::read(in);
        CustomShortcuts shortcuts(stored);
        // Intact means that nothing was skipped and cleaning changed nothing: a stored label "
        // Copy" becomes "Copy", so the lists differ and the outcome is repaired. This must be
        // worked out before shortcuts is moved from.
        const bool intact = stored.dropped() == 0 && shortcuts.global_ == stored.global.shortcuts &&
                            shortcuts.apps_ == stored.appLists();
        return {std::move(shortcuts), intact ? LoadOutcome::intact() : LoadOutcome::repaired()};
    } catch (const DecodingError&) {
        // The empty value has no app entries, so each app falls back to the catalogue's keys.
        return {CustomShortcuts(), LoadOutcome::unreadable()};
    }
}

CustomShortcuts::Loaded CustomShortcuts::load(ByteView document) {
    return load(std::string_view(reinterpret_cast<const char*>(document.data()), document.size()));
}

std::string CustomShortcuts::documentText() const { return encodeJsonText(*this); }

bool CustomShortcuts::isEditable(std::string_view bundleID) {
    return !bundleID.empty() && bundleID.size() <= maxBundleIDBytes;
}

bool CustomShortcuts::isEdited(std::string_view bundleID) const { return apps_.contains(std::string(bundleID)); }

std::vector<Shortcut> CustomShortcuts::keys(std::string_view bundleID, const ShortcutLibrary& builtIn) const {
    const auto entry = apps_.find(std::string(bundleID));
    // An entry wins even when it is empty; falling back then would bring back keys the user
    // removed.
    if (entry != apps_.end())
        return entry->second;
    return builtInKeys(bundleID, builtIn);
}

std::vector<Shortcut> CustomShortcuts::strip(std::string_view bundleID, const ShortcutLibrary& builtIn) const {
    std::vector<Shortcut> shown = global_;
    for (const Shortcut& key : keys(bundleID, builtIn)) {
        // Compares actions, not ids or labels, so a global button for Command-C hides the app's
        // own even if it is named differently.
        const bool doneByGlobal = std::any_of(global_.begin(), global_.end(),
                                              [&](const Shortcut& global) { return global.action == key.action; });
        if (!doneByGlobal)
            shown.push_back(key);
    }
    // Taken from the catalogue, since neither the global list nor keys() can hold a window button.
    for (const Shortcut& shortcut : builtIn.shortcuts(bundleID))
        if (shortcut.action.kind() == ShortcutAction::Kind::window)
            shown.push_back(shortcut);
    return shown;
}

bool CustomShortcuts::setKeys(const std::vector<Shortcut>& shortcuts, std::string_view bundleID,
                              const ShortcutLibrary& builtIn) {
    if (!isEditable(bundleID))
        return false;
    std::vector<Shortcut> cleaned = sanitized(shortcuts, maxShortcutsPerApp);
    const std::string key(bundleID);
    // Going back to the catalogue's keys drops the entry, so the app follows the catalogue again
    // and frees a place. The comparison uses the cleaned list, and comes before the limit so that
    // it works when all places are taken.
    if (cleaned == builtInKeys(bundleID, builtIn)) {
        apps_.erase(key);
        return true;
    }
    // Only an app without an entry can be refused here; replacing an existing list adds none.
    if (!apps_.contains(key) && apps_.size() >= maxApps)
        return false;
    apps_[key] = std::move(cleaned);
    return true;
}

void CustomShortcuts::reset(std::string_view bundleID) { apps_.erase(std::string(bundleID)); }

void CustomShortcuts::setGlobal(const std::vector<Shortcut>& shortcuts) {
    global_ = sanitized(shortcuts, maxGlobalShortcuts);
}

// Turns separators into single spaces, drops direction controls, then trims and shortens: "\n
// Save\t\tAs " becomes "Save As". A dropped control adds nothing, so spaces on both sides of it
// still collapse into one.
std::string CustomShortcuts::sanitizedLabel(std::string_view label) {
    std::string cleaned;
    cleaned.reserve(label.size());
    for (char32_t scalar : UnicodeText::scalars(label)) {
        if (becomesSpace(scalar)) {
            // Leading separators vanish and runs of them collapse into one space.
            if (!cleaned.empty() && cleaned.back() != ' ')
                cleaned.push_back(' ');
        } else if (!isBidiFormatting(scalar)) {
            UnicodeText::appendScalar(cleaned, scalar);
        }
    }
    cleaned = UnicodeText::trimmingScalars(cleaned, isTrimmed);
    // Trimmed again because the cut can fall just after a space: at a limit of five, "Save As"
    // would be left as "Save ".
    if (UnicodeText::characterCount(cleaned) > maxLabelLength)
        cleaned = UnicodeText::trimmingScalars(UnicodeText::prefixCharacters(cleaned, maxLabelLength), isTrimmed);
    return cleaned;
}

std::vector<Shortcut> CustomShortcuts::sanitized(const std::vector<Shortcut>& shortcuts, std::size_t limit) {
    std::vector<Shortcut> kept;
    // Ids are compared as Unicode text, so canonically equivalent ids are one id.
    std::set<std::string> idsSeen;
    std::unordered_set<KeyCombo> combosSeen;
    for (const Shortcut& shortcut : shortcuts) {
        // Counts the buttons kept, not those read, so rejected ones use up no room.
        if (kept.size() >= limit)
            break;
        // Points into the input, not into the copy made below, so it stays valid while the copy is
        // changed and moved.
        const KeyCombo* combo = keyCombo(shortcut);
        if (!combo || !combo->isWellFormed())
            continue;
        if (shortcut.id.empty() || shortcut.id.size() > kMaxIDBytes)
            continue;
        // The id counts as seen even when the button is dropped next for its combo.
        if (!idsSeen.insert(UnicodeText::nfc(shortcut.id)).second)
            continue;
        // The first button with a combo wins, even if the later one has another id or label.
        if (!combosSeen.insert(*combo).second)
            continue;
        Shortcut cleaned = shortcut;
        cleaned.label = sanitizedLabel(shortcut.label);
        // Happens for a blank label and also for one made only of direction controls.
        if (cleaned.label.empty())
            cleaned.label = combo->symbols();
        if (auto* text = std::get_if<ShortcutGlyph::Text>(&cleaned.glyph.value)) {
            text->text = UnicodeText::prefixCharacters(sanitizedLabel(text->text), kMaxTextGlyphCharacters);
        } else if (auto* symbol = std::get_if<ShortcutGlyph::Symbol>(&cleaned.glyph.value)) {
            if (symbol->name.empty() || symbol->name.size() > kMaxSymbolNameBytes)
                symbol->name = kFallbackSymbol;
        }
        kept.push_back(std::move(cleaned));
    }
    return kept;
}

void toJson(JsonOut& out, const CustomShortcuts& shortcuts) {
    // Always all three members; the value is clean already, since every change cleans.
    out.encode("version", CustomShortcuts::formatVersion);
    out.encode("global", shortcuts.global());
    out.encode("apps", shortcuts.apps());
}

void fromJson(const JsonIn& in, CustomShortcuts& shortcuts) {
    acceptedVersion(in);
    // Repairs happen silently on this path; load() is the one that reports them.
    shortcuts = CustomShortcuts(CustomShortcuts::Stored::read(in));
}

const char* toString(CustomShortcuts::LoadOutcome::Kind kind) {
    using Kind = CustomShortcuts::LoadOutcome::Kind;
    switch (kind) {
    case Kind::intact: return "intact";
    case Kind::repaired: return "repaired";
    case Kind::unreadable: return "unreadable";
    case Kind::newerVersion: return "newerVersion";
    }
    // Reached only by a number outside the enum. With no default case, compilers can warn when a
    // new kind lacks its text.
    return "unknown";
}

} // namespace skarvo
