// CustomShortcuts.hpp
//
// The user's changes to the shortcut strip: global buttons shown for every app, and per app a
// list of key buttons that replaces the catalogue's key buttons for it. Every change is cleaned
// and held within limits (malformed buttons, repeats and buttons beyond a limit are dropped,
// labels and glyphs are tidied), so the value is always safe to show and to store.
//
// The phone keeps the value as a small versioned JSON document. Reading it is lenient: a button
// that cannot be read costs only that button, and a document of a newer version is left for
// the newer app (load() reports it, and the caller should not overwrite it).
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Shortcuts/Shortcut.hpp"
#include "StreamCore/Shortcuts/ShortcutLibrary.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

class CustomShortcuts {
public:
    // The version written to, and the newest accepted from, the stored document.
    static constexpr std::int64_t formatVersion = 1;
    static constexpr std::size_t maxShortcutsPerApp = 30;
    static constexpr std::size_t maxGlobalShortcuts = 12;
    static constexpr std::size_t maxApps = 200;
    // Characters (extended grapheme clusters) of a cleaned label.
    static constexpr std::size_t maxLabelLength = 24;
    static constexpr std::size_t maxBundleIDBytes = 255;

    // How a stored document read.
    class LoadOutcome {
    public:
        enum class Kind {
            intact,       // read in full; nothing needed cleaning
            repaired,     // read, but something was dropped or changed
            unreadable,   // not a document of this kind; empty shortcuts result
            newerVersion, // written by a newer format; empty shortcuts result
        };

        static LoadOutcome intact() { return LoadOutcome(Kind::intact, 0); }
        static LoadOutcome repaired() { return LoadOutcome(Kind::repaired, 0); }
        static LoadOutcome unreadable() { return LoadOutcome(Kind::unreadable, 0); }
        static LoadOutcome newerVersion(std::int64_t version) { return LoadOutcome(Kind::newerVersion, version); }

        Kind kind() const { return kind_; }
        // The document's version, for newerVersion; 0 otherwise.
        std::int64_t version() const { return version_; }

        bool operator==(const LoadOutcome&) const = default;

    private:
        LoadOutcome(Kind kind, std::int64_t version) : kind_(kind), version_(version) {}
        Kind kind_;
        std::int64_t version_;
    };

    struct Loaded;

    CustomShortcuts() = default;

    // Reads a stored document; never fails. Anything but a readable document of this format or
    // an older one gives empty shortcuts with unreadable or newerVersion.
    static Loaded load(ByteView document);
    static Loaded load(std::string_view document);

    // The stored document: compact JSON with "version", "global" and "apps".
    std::string documentText() const;

    // A bundle identifier the store accepts: 1 to maxBundleIDBytes UTF-8 bytes.
    static bool isEditable(std::string_view bundleID);
    // True when the app has an entry of its own (an empty one too).
    bool isEdited(std::string_view bundleID) const;

    // The app's stored list when it has an entry (even an empty one), else the catalogue's key
    // buttons for it, in order.
    std::vector<Shortcut> keys(std::string_view bundleID, const ShortcutLibrary& builtIn) const;

    // What the strip shows for the app: the global buttons; the app's key buttons whose action no
    // global button has; then the catalogue's window buttons for the app.
    std::vector<Shortcut> strip(std::string_view bundleID, const ShortcutLibrary& builtIn) const;

    // Replaces the app's key buttons with the cleaned list. A list equal to the catalogue's key
    // buttons removes the entry. False, and nothing changes, for an identifier that is not
    // editable or for a new app when maxApps apps have entries.
    bool setKeys(const std::vector<Shortcut>& shortcuts, std::string_view bundleID, const ShortcutLibrary& builtIn);

    // Removes the app's entry, if it has one.
    void reset(std::string_view bundleID);

    // The global list becomes the cleaned list (at most maxGlobalShortcuts).
    void setGlobal(const std::vector<Shortcut>& shortcuts);

    // A label as it may be shown: white space, control characters and line or paragraph
    // separators become single spaces (none at the start), the bidirectional formatting controls
    // are removed, the ends are trimmed and the label is cut to maxLabelLength characters.
    static std::string sanitizedLabel(std::string_view label);

    // The buttons kept from the list, in order: key actions only, well-formed combos, ids of 1 to
    // 64 UTF-8 bytes, no id or combo twice (an id dropped for its combo still counts as seen),
    // at most `limit`; labels and glyphs cleaned.
    static std::vector<Shortcut> sanitized(const std::vector<Shortcut>& shortcuts, std::size_t limit);

    const std::map<std::string, std::vector<Shortcut>>& apps() const { return apps_; }
    const std::vector<Shortcut>& global() const { return global_; }

    bool operator==(const CustomShortcuts&) const = default;

    // For the JSON layer: the document as read, with its lists read element by element.
    struct LossyShortcuts;
    struct Stored;
    explicit CustomShortcuts(const Stored& stored);

private:
    std::map<std::string, std::vector<Shortcut>> apps_;
    std::vector<Shortcut> global_;
};

struct CustomShortcuts::Loaded {
    CustomShortcuts shortcuts;
    LoadOutcome outcome;
};

// JSON: the stored document. Reading throws the decoder's errors for a missing or non-integer
// "version" and for "global" or "apps" of the wrong type, and a data-corrupted error with the
// text "format version N is newer" for a newer document; single buttons that cannot be read
// are skipped.
void toJson(JsonOut& out, const CustomShortcuts& shortcuts);
void fromJson(const JsonIn& in, CustomShortcuts& shortcuts);

const char* toString(CustomShortcuts::LoadOutcome::Kind kind);

} // namespace skarvo
