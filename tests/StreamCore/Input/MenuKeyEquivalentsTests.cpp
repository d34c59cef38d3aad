// MenuKeyEquivalentsTests.cpp
//
// Pressing menu items through a stand-in menu source: the cache's age and layout, a stale item
// read afresh once, a disabled item, processes that ended, and walks stopped with their stream.
#include "StreamCore/Input/MenuKeyEquivalents.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

// The uptime `since` after the clock's origin.
constexpr UptimeClock::time_point at(std::chrono::nanoseconds since) { return UptimeClock::time_point{since}; }

class FakeMenus final : public MenuSource {
public:
    std::vector<MenuItem> items;
    std::set<std::uint64_t> stale, disabled;
    std::set<std::int32_t> running{1};
    int walks = 0;
    std::vector<std::uint64_t> pressed;

    bool isTrusted() override { return true; }
    // What a walk finds before `stop` answers true, when `whileWalking` makes it do so.
    std::function<void()> whileWalking;
    std::vector<MenuItem> walk(std::int32_t, const Stop& stop) override {
        ++walks;
        if (whileWalking)
            whileWalking();
        return stop && stop() ? std::vector<MenuItem>(items.begin(), items.begin() + 1) : items;
    }
    bool isRunning(std::int32_t pid) override { return running.count(pid) > 0; }
    ItemState state(const MenuItem& item) override {
        if (stale.count(item.element))
            return ItemState::stale;
        return disabled.count(item.element) ? ItemState::disabled : ItemState::enabled;
    }
    Press press(const MenuItem& item) override {
        pressed.push_back(item.element);
        return Press::done;
    }
};

ShortcutPlan planFor(const char* character, Modifiers modifiers) {
    return ShortcutPlan::make(KeyCombo::character(character, modifiers), NoLayout{}, {});
}

TEST(MenuKeyEquivalents, PressesTheMatchingItemFromTheCache) {
    auto source = std::make_shared<FakeMenus>();
    source->items = {{1, "N", 1, "New Window"}, {2, "n", 0, "New"}};
    MenuKeyEquivalents menus(source);
    EXPECT_EQ(menus.press(planFor("n", Modifiers::command), "us", 1, at(1s)), "New");
    EXPECT_EQ(menus.press(planFor("n", {Modifiers::shift, Modifiers::command}), "us", 1, at(5s)), "New Window");
    EXPECT_EQ(source->walks, 1);
    // Ten seconds on, or under another layout, the menus are read again.
    menus.press(planFor("n", Modifiers::command), "us", 1, at(11s));
    menus.press(planFor("n", Modifiers::command), "de", 1, at(11s));
    EXPECT_EQ(source->walks, 3);
    EXPECT_EQ(menus.press(planFor("q", Modifiers::command), "de", 1, at(11s)), std::nullopt);
    // A named key has no menu characters and never goes through a menu.
    EXPECT_EQ(menus.press(ShortcutPlan::make(KeyCombo::named(NamedKey::left, Modifiers::command), NoLayout{}, {}), "de", 1,
                          at(11s)),
              std::nullopt);
    EXPECT_EQ(source->walks, 3);
}

TEST(MenuKeyEquivalents, StaleItemsAreReadAgainOnceAndDisabledOnesGiveUp) {
    auto source = std::make_shared<FakeMenus>();
    source->items = {{1, "z", 0, "Undo"}};
    MenuKeyEquivalents menus(source);
    menus.items(1, "us", MenuKeyEquivalents::Reading::cached, at(1s));
    source->stale = {1};
    source->items = {{2, "z", 0, "Undo Typing"}};
    EXPECT_EQ(menus.press(planFor("z", Modifiers::command), "us", 1, at(1s)), "Undo Typing");
    EXPECT_EQ(source->walks, 2);

    source->stale = {2};
    EXPECT_EQ(menus.press(planFor("z", Modifiers::command), "us", 1, at(1s)), std::nullopt);
    source->stale.clear();
    source->disabled = {2};
    EXPECT_EQ(menus.press(planFor("z", Modifiers::command), "us", 1, at(1s)), std::nullopt);
    EXPECT_EQ(source->pressed, std::vector<std::uint64_t>{2});
}

// A walk cut short by the end of the stream that asked found only part of the menus: it is not
// kept for the next shortcut, no item of it is pressed, and no walk begins once stopped.
TEST(MenuKeyEquivalents, AWalkStoppedWithItsStreamIsNotKept) {
    auto source = std::make_shared<FakeMenus>();
    source->items = {{1, "n", 0, "New"}, {2, "q", 0, "Quit"}};
    bool ended = false;
    MenuKeyEquivalents menus(source, [&] { return ended; });
    source->whileWalking = [&] { ended = true; };
    EXPECT_EQ(menus.press(planFor("n", Modifiers::command), "us", 1, at(1s)), std::nullopt);
    EXPECT_TRUE(menus.items(1, "us", MenuKeyEquivalents::Reading::fresh, at(1s)).empty());
    EXPECT_FALSE(menus.hasItem(planFor("q", Modifiers::command), "us", 1, at(1s)));
    EXPECT_EQ(source->walks, 1) << "a walk began after the stream had ended";
    EXPECT_TRUE(source->pressed.empty());

    // Not stopped, the same menus are walked once and kept.
    ended = false;
    source->whileWalking = nullptr;
    MenuKeyEquivalents going(source, [&] { return ended; });
    EXPECT_EQ(going.press(planFor("q", Modifiers::command), "us", 1, at(1s)), "Quit");
    EXPECT_TRUE(going.hasItem(planFor("n", Modifiers::command), "us", 1, at(2s)));
    EXPECT_EQ(source->walks, 2);
}

} // namespace
} // namespace skarvo
