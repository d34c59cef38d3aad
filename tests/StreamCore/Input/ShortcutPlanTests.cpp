// ShortcutPlanTests.cpp
//
// The key table, shortcut plans over table layouts (US, German, one with an option character),
// the choice among probed keys, menu-item matching, and the string bounds.
#include "StreamCore/Input/KeyMap.hpp"
#include "StreamCore/Input/ShortcutPlan.hpp"
#include "StreamCore/Input/StringSanitizing.hpp"

#include <gtest/gtest.h>

#include <map>

namespace skarvo {
namespace {

// A layout given as a table: (virtual key, shift/option) → text.
class TableLayout final : public KeyboardLayoutTable {
public:
    // The second half of the key is the raw value of shift and option together, 0 for neither. A
    // pair that is absent means that the layout types nothing there.
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::string> keys;

    std::optional<std::string> character(std::uint16_t virtualKey, Modifiers modifiers) const override {
        ++queries;
        // Command, control and caps lock are masked off before the lookup, so a query made with
        // command held finds the same entry as one without it.
        const auto found = keys.find({virtualKey, modifiers.intersection({Modifiers::shift, Modifiers::option}).rawValue});
        if (found == keys.end())
            return std::nullopt;
        return found->second;
    }
    // Mutable because character() is const. The count lets a test show that a plan was made
    // without asking the layout at all.
    mutable int queries = 0;
};

// Letters where a US keyboard has them, upper case with shift.
TableLayout usLayout() {
    TableLayout layout;
    const std::pair<std::uint16_t, const char*> letters[] = {{0, "a"}, {8, "c"}, {6, "z"}, {16, "y"}, {9, "v"}};
    for (const auto& [key, letter] : letters) {
        layout.keys[{key, 0}] = letter;
        // Subtracting 32 gives the capital for ASCII letters only, as in 'a' 97 to 'A' 65, so the
        // table above must keep to those.
        layout.keys[{key, Modifiers::shift.rawValue}] = std::string(1, char(letter[0] - 32));
    }
    return layout;
}

KeyCombo character(const char* text, Modifiers modifiers) { return KeyCombo::character(text, modifiers); }

TEST(KeyMap, HasTheWholeTable) {
    EXPECT_EQ(KeyMap::pairs().size(), 83u);
    const struct {
        // Usages 50 and 70 lie within the table's range but have no key, while 232 is one past the
        // last modifier usage, 231. Usage 4 maps to key 0, which is a valid key, so "no key" has
        // to be nullopt and not zero.
        std::uint16_t usage;
        std::optional<std::uint16_t> key;
    } cases[] = {{4, 0}, {29, 6}, {40, 36}, {100, 10}, {224, 59}, {231, 54}, {50, std::nullopt}, {70, std::nullopt},
                 {0, std::nullopt}, {232, std::nullopt}, {0xFFFF, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(KeyMap::macVirtualKey(c.usage), c.key) << c.usage;
    // Looks every listed pair up again. This would fail if a usage were listed twice with
    // different keys, since the lookup can give back only one of them.
    for (const KeyMap::Pair& pair : KeyMap::pairs())
        EXPECT_EQ(KeyMap::macVirtualKey(pair.first), pair.second) << pair.first;
}

TEST(KeyMap, ModifierUsages) {
    EXPECT_EQ(KeyMap::modifierForUsage(224), Modifiers::control);
    EXPECT_EQ(KeyMap::modifierForUsage(229), Modifiers::shift);
    EXPECT_EQ(KeyMap::modifierForUsage(230), Modifiers::option);
    EXPECT_EQ(KeyMap::modifierForUsage(227), Modifiers::command);
    // 223 and 232 sit just outside the block of modifier usages, 224 to 231, and guard both of its
    // ends.
    EXPECT_EQ(KeyMap::modifierForUsage(223), std::nullopt);
    EXPECT_EQ(KeyMap::modifierForUsage(232), std::nullopt);
}

TEST(ShortcutPlan, NamedKeysGoByTheMap) {
    const TableLayout layout = usLayout();
    const ShortcutPlan f5 = ShortcutPlan::make(KeyCombo::named(NamedKey::f5, Modifiers::command), layout, {});
    // A named key has no menu characters, so it matches no menu item, not even one with an empty
    // character and modifier bits 0, which stand for command. Its stroke comes from the key map,
    // and the layout is never queried.
    EXPECT_EQ(f5, (ShortcutPlan{{}, Modifiers::command, HostKeyStroke{96, Modifiers::command}}));
    EXPECT_FALSE(f5.matchesMenuItem("", 0));
    EXPECT_EQ(layout.queries, 0);
}

TEST(ShortcutPlan, CharacterCombosOnLayouts) {
    TableLayout german = usLayout();
    // Only the unshifted entries of keys 6 and 16 are swapped; the shifted ones stay as in the US
    // table. Command-z must then land on key 16 and not on 6.
    german.keys[{6, 0}] = "y";
    german.keys[{16, 0}] = "z";
    TableLayout withOption = usLayout();
    withOption.keys[{20, Modifiers::option.rawValue}] = "@";
    const NoLayout none;
    // The layout is held by reference, and some rows bind it to a temporary from usLayout(). Brace
    // initialization of an aggregate extends the life of such a temporary to that of the array.
    // Giving this struct a constructor would end that and leave the references dangling.
    const struct {
        const char* name;
        const KeyboardLayoutTable& layout;
        KeyCombo combo;
        std::optional<HostKeyStroke> stroke;
    } cases[] = {
        {"us copy", usLayout(), character("C", Modifiers::command), HostKeyStroke{8, Modifiers::command}},
        {"caps lock dropped", usLayout(), character("c", {Modifiers::command, Modifiers::capsLock}),
         HostKeyStroke{8, Modifiers::command}},
        {"german z", german, character("z", Modifiers::command), HostKeyStroke{16, Modifiers::command}},
        {"option character", withOption, character("@", Modifiers::command),
         HostKeyStroke{20, {Modifiers::command, Modifiers::option}}},
        {"shift matches upper case", usLayout(), character("a", {Modifiers::shift, Modifiers::command}),
         HostKeyStroke{0, {Modifiers::shift, Modifiers::command}}},
        {"no layout", none, character("a", Modifiers::command), std::nullopt},
        {"untypable", usLayout(), character("é", Modifiers::command), std::nullopt},
    };
    for (const auto& c : cases) {
        const ShortcutPlan plan = ShortcutPlan::make(c.combo, c.layout, {});
        EXPECT_EQ(plan.keyStroke, c.stroke) << c.name;
        // The plan's modifiers are those asked for, less caps lock, while the stroke may hold
        // more: "@" asks for command, but its stroke on key 20 needs option as well. The menu
        // character is there even without a stroke, so a combo the layout cannot type can still
        // match a menu item.
        EXPECT_EQ(plan.modifiers, c.combo.modifiers.subtracting(Modifiers::capsLock)) << c.name;
        EXPECT_EQ(plan.menuCharacters.size(), 1u) << c.name;
    }
}

TEST(ShortcutPlan, ProbedKeysComeAfterTypedOnes) {
    const TableLayout layout = usLayout();
    const std::vector<HostKeyStroke> probed{{9, Modifiers::command}};
    // The probe's key types "v": it is listed as a menu character, but "z" typed directly wins.
    const ShortcutPlan typed = ShortcutPlan::make(character("z", Modifiers::command), layout, probed);
    EXPECT_EQ(typed.menuCharacters, (std::vector<std::string>{"z", "v"}));
    EXPECT_EQ(typed.keyStroke, (HostKeyStroke{6, Modifiers::command}));
    // A character the layout cannot type goes by the probe.
    const ShortcutPlan byProbe = ShortcutPlan::make(character("é", Modifiers::command), layout, probed);
    EXPECT_EQ(byProbe.keyStroke, (HostKeyStroke{9, Modifiers::command}));
}

TEST(ShortcutPlan, BestLocalizedChoice) {
    // Fewer modifiers beat a lower key code, so plain 20 wins over option with 10; with equal
    // modifiers the lower code wins. Key 65 is an exception that loses to shifted 30 although it
    // needs no modifier. The first two filled rows swap the strokes to show that the order of the
    // list does not decide.
    const struct {
        std::vector<HostKeyStroke> strokes;
        std::optional<HostKeyStroke> best;
    } cases[] = {
        {{}, std::nullopt},
        {{{30, Modifiers::shift}, {65, {}}}, HostKeyStroke{30, Modifiers::shift}},
        {{{65, {}}, {30, Modifiers::shift}}, HostKeyStroke{30, Modifiers::shift}},
        {{{10, Modifiers::option}, {20, {}}}, HostKeyStroke{20, {}}},
        {{{20, {}}, {10, {}}}, HostKeyStroke{10, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortcutPlan::bestLocalized(c.strokes, {}), c.best);
}

TEST(ShortcutPlan, MenuModifierBitsAndMatching) {
    // Bit 8 means "without command", so 0 is command alone and 8 is nothing. Bits 1, 2 and 4 add
    // shift, option and control: 9 = 8 + 1 is shift alone, 3 = 1 + 2 is shift, option and command,
    // and 12 = 8 + 4 is control alone.
    EXPECT_EQ(ShortcutPlan::menuModifiers(0), Modifiers::command);
    EXPECT_EQ(ShortcutPlan::menuModifiers(8), Modifiers{});
    EXPECT_EQ(ShortcutPlan::menuModifiers(9), Modifiers::shift);
    EXPECT_EQ(ShortcutPlan::menuModifiers(3), (Modifiers{Modifiers::shift, Modifiers::option, Modifiers::command}));
    EXPECT_EQ(ShortcutPlan::menuModifiers(12), Modifiers::control);

    // The case of the letter does not count in a match, as "n" fits an item shown as "N"; the
    // modifiers must agree exactly. No layout is needed, because matching does not depend on the
    // key stroke.
    const ShortcutPlan shifted = ShortcutPlan::make(character("n", {Modifiers::shift, Modifiers::command}), NoLayout{}, {});
    EXPECT_TRUE(shifted.matchesMenuItem("N", 1));
    EXPECT_FALSE(shifted.matchesMenuItem("N", 0));
    const ShortcutPlan plain = ShortcutPlan::make(character("n", Modifiers::command), NoLayout{}, {});
    EXPECT_TRUE(plain.matchesMenuItem("N", 0));
    EXPECT_FALSE(plain.matchesMenuItem("m", 0));
}

TEST(StringSanitizing, BoundsListsAndSingles) {
    const std::string longest(255, 'a');
    const std::string tooLong(256, 'a');
    EXPECT_EQ(sanitizedString(longest), longest);
    EXPECT_EQ(sanitizedString(tooLong), std::nullopt);
    EXPECT_EQ(sanitizedString(""), std::nullopt);
    // Empty, overlong and repeated strings are dropped one by one, and the rest keep their order.
    // One bad entry does not spoil the list.
    EXPECT_EQ(sanitizedStrings({"a", "", "b", "a", tooLong, "c"}), (std::vector<std::string>{"a", "b", "c"}));
    std::vector<std::string> many;
    // 70 entries modulo 66 give "0" to "65" and then "0" to "3" again. Of the 66 distinct strings
    // the first 64 are kept, so the last one is "63".
    for (int index = 0; index < 70; ++index)
        many.push_back(std::to_string(index % 66));
    const std::vector<std::string> kept = sanitizedStrings(many);
    // An assertion that ends the test, since back() on an empty vector would be undefined.
    ASSERT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept.back(), "63");
}

} // namespace
} // namespace skarvo
