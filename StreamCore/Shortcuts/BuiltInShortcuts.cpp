// BuiltInShortcuts.cpp
//
// The catalogue the phone ships with. It is fixed data: the phone reads it, the host never
// does, and nothing changes it while running. Character keys are written in lower case, as
// KeyCombo::character stores them.
//
// Apps are known by their identity on the host. On this host that is the desktop-file ID, so
// the terminal set lists the IDs of the two terminal emulators most Linux desktops install
// (GNOME Terminal and Konsole) beside the identifiers of the other terminals.
#include "StreamCore/Shortcuts/ShortcutLibrary.hpp"
#include "StreamCore/Shortcuts/ShortcutSet.hpp"

namespace skarvo {
namespace {

// Builds the fixed button lists: a general one and one each for terminals, browsers, code editors
// and Xcode. Small helpers turn keys, characters and window commands into glyphs and actions, and
// button() joins them with an id and a label. Each accessor holds its result in a function-local
// static, built once on the first call, even with several threads, and handed out by const
// reference. builtIn() calls the other accessors and gathers their results into one library.
const Modifiers kCommand = Modifiers::command;
const Modifiers kShiftCommand{Modifiers::shift, Modifiers::command};
const Modifiers kControl = Modifiers::control;

// Glyph and action are taken by value and moved on, so the temporaries the helpers return need no
// copy. The braces fill the members by position: id, label, glyph, action.
Shortcut button(const char* id, const char* label, Shortcut::Glyph glyph, Shortcut::Action action) {
    return Shortcut{id, label, std::move(glyph), std::move(action)};
}

// A symbol glyph carries the name of an SF Symbols image, whereas a text glyph carries the
// characters themselves.
Shortcut::Glyph symbol(const char* name) { return Shortcut::Glyph::symbol(name); }
Shortcut::Glyph text(const char* text) { return Shortcut::Glyph::text(text); }

// The empty modifiers mean the key is pressed alone.
Shortcut::Action named(NamedKey key) { return Shortcut::Action::key(KeyCombo::named(key, {})); }
// Shift belongs in the modifiers, not in the character: redo is "z" with shift and command, never
// "Z".
Shortcut::Action character(const char* character, Modifiers modifiers) {
    return Shortcut::Action::key(KeyCombo::character(character, modifiers));
}
// A window action has no key combo, so CustomShortcuts leaves it out of the lists a user can edit
// and appends it after them.
Shortcut::Action window(WindowCommand command) { return Shortcut::Action::window(command); }

} // namespace

// The first 17 buttons send keys and the last four are window commands. Ids and combos must stay
// distinct, because CustomShortcuts::sanitized drops the later of two buttons that share either
// one; undo and redo share "z" and differ only by shift. The order here is the order in which
// builtInKeys passes the buttons on.
const std::vector<Shortcut>& ShortcutLibrary::defaultShortcuts() {
    static const std::vector<Shortcut> shortcuts{
        // The glyph reads "esc" in lower case, unlike the label and the named key's own glyph.
        button("escape", "Esc", text("esc"), named(NamedKey::escape)),
        button("tab", "Tab", symbol("arrow.right.to.line"), named(NamedKey::tab)),
        button("left", "Left", symbol("arrow.left"), named(NamedKey::left)),
        button("up", "Up", symbol("arrow.up"), named(NamedKey::up)),
        button("down", "Down", symbol("arrow.down"), named(NamedKey::down)),
        button("right", "Right", symbol("arrow.right"), named(NamedKey::right)),
        button("copy", "Copy", symbol("doc.on.doc"), character("c", kCommand)),
        button("paste", "Paste", symbol("doc.on.clipboard"), character("v", kCommand)),
        button("cut", "Cut", symbol("scissors"), character("x", kCommand)),
        button("undo", "Undo", symbol("arrow.uturn.backward"), character("z", kCommand)),
        button("redo", "Redo", symbol("arrow.uturn.forward"), character("z", kShiftCommand)),
        button("selectAll", "Select All", text("\u2318A"), character("a", kCommand)),
        button("save", "Save", symbol("square.and.arrow.down"), character("s", kCommand)),
        button("find", "Find", symbol("magnifyingglass"), character("f", kCommand)),
        button("newTab", "New Tab", symbol("plus.square.on.square"), character("t", kCommand)),
        button("closeTab", "Close Tab", symbol("xmark.square"), character("w", kCommand)),
        button("nextWindow", "Next Window", symbol("macwindow.on.rectangle"), character("`", kCommand)),
        button("closeWindow", "Close Window", symbol("xmark"), window(WindowCommand::close)),
        button("minimize", "Minimize", symbol("minus"), window(WindowCommand::minimize)),
        button("fullScreen", "Full Screen", symbol("arrow.up.left.and.arrow.down.right"),
               window(WindowCommand::toggleFullScreen)),
        button("quit", "Quit App", symbol("power"), window(WindowCommand::quitApp)),
    };
    return shortcuts;
}

// Stop, End Input and Search History use control, not command, because terminals and shells read
// Control-C as interrupt, Control-D as end of input and Control-R as history search. The "up"
// button has the id and key of the general "up", with a label that fits a shell prompt.
const ShortcutSet& ShortcutSet::terminal() {
    static const ShortcutSet set{
        "terminal",
        "Terminal",
        {"com.apple.Terminal", "com.googlecode.iterm2", "org.gnome.Terminal", "dev.warp.Warp-Stable",
         "org.kde.konsole", "org.alacritty"},
        {
            button("interrupt", "Stop", text("\u2303C"), character("c", kControl)),
            button("endOfInput", "End Input", text("\u2303D"), character("d", kControl)),
            button("clear", "Clear", symbol("eraser"), character("k", kCommand)),
            button("up", "Previous Command", symbol("arrow.up"), named(NamedKey::up)),
            button("history", "Search History", text("\u2303R"), character("r", kControl)),
        },
        true,
    };
    return set;
}

// "newTab" and "closeTab" repeat the ids and combos of the general list, so a change to one copy
// needs the same change in the other. Reopen Tab is New Tab's character with shift added, which
// keeps the two combos distinct.
const ShortcutSet& ShortcutSet::browser() {
    static const ShortcutSet set{
        "browser",
        "Browser",
        {"com.apple.Safari", "com.google.Chrome", "org.mozilla.firefox", "company.thebrowser.Browser",
         "com.microsoft.edgemac", "com.brave.Browser", "com.operasoftware.Opera"},
        {
            button("address", "Address", symbol("link"), character("l", kCommand)),
            button("back", "Back", symbol("chevron.left"), character("[", kCommand)),
            button("forward", "Forward", symbol("chevron.right"), character("]", kCommand)),
            button("reload", "Reload", symbol("arrow.clockwise"), character("r", kCommand)),
            button("newTab", "New Tab", symbol("plus.square.on.square"), character("t", kCommand)),
            button("closeTab", "Close Tab", symbol("xmark.square"), character("w", kCommand)),
            button("reopenTab", "Reopen Tab", symbol("arrow.uturn.backward.square"), character("t", kShiftCommand)),
        },
        true,
    };
    return set;
}

// The terminal button takes control with the backtick, since command with the backtick is already
// Next Window in the general list. Likewise Search Files adds shift to the general Find, and
// Commands adds it to Open File.
const ShortcutSet& ShortcutSet::codeEditor() {
    static const ShortcutSet set{
        "codeEditor",
        "Code Editor",
        {"com.microsoft.VSCode", "com.microsoft.VSCodeInsiders", "com.vscodium", "com.todesktop.230313mzl4w4u92",
         "com.exafunction.windsurf", "dev.zed.Zed"},
        {
            button("quickOpen", "Open File", symbol("doc.text.magnifyingglass"), character("p", kCommand)),
            // Command before shift, unlike the order the modifiers' own symbols use.
            button("commands", "Commands", text("\u2318\u21E7P"), character("p", kShiftCommand)),
            button("comment", "Comment", text("//"), character("/", kCommand)),
            button("searchFiles", "Search Files", symbol("text.magnifyingglass"), character("f", kShiftCommand)),
            button("terminal", "Terminal", symbol("terminal"), character("`", kControl)),
            button("sidebar", "Sidebar", symbol("sidebar.left"), character("b", kCommand)),
        },
        true,
    };
    return set;
}

// A combo has its meaning only within one set: command with "r" runs here but reloads in the
// browser set, and command with "b" builds here but toggles the sidebar in the code editor set.
const ShortcutSet& ShortcutSet::xcode() {
    static const ShortcutSet set{
        "xcode",
        "Xcode",
        {"com.apple.dt.Xcode"},
        {
            button("build", "Build", symbol("hammer"), character("b", kCommand)),
            button("run", "Run", symbol("play.fill"), character("r", kCommand)),
            button("stop", "Stop", symbol("stop.fill"), character(".", kCommand)),
            button("openQuickly", "Open Quickly", symbol("doc.text.magnifyingglass"), character("o", kShiftCommand)),
            button("comment", "Comment", text("//"), character("/", kCommand)),
        },
        true,
    };
    return set;
}

// The general set names no apps, so its identifier list is empty. The statics of the other
// accessors are complete before this one is, and are therefore destroyed after it.
const ShortcutLibrary& ShortcutLibrary::builtIn() {
    static const ShortcutLibrary library{
        ShortcutSet{"default", "General", {}, defaultShortcuts(), true},
        {ShortcutSet::terminal(), ShortcutSet::browser(), ShortcutSet::codeEditor(), ShortcutSet::xcode()},
    };
    return library;
}

} // namespace skarvo
