// SystemMediaKeysTests.cpp
//
// The media-key events of each key and when a press counts, on a recording poster.
#include "HostKit/Fakes/Audio/FakeMediaKeys.hpp"
#include "HostKit/Services/SystemMediaKeys.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace skarvo {
namespace {

TEST(SystemMediaKeys, APressIsTheKeysDownAndUpEventsWithItsCode) {
    const struct {
        MediaKey key;
        std::int64_t code;
    } cases[] = {{MediaKey::playPause, 16}, {MediaKey::next, 19}, {MediaKey::previous, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto events = std::make_shared<RecordingMediaKeyEvents>();
        SystemMediaKeys keys(events);
        EXPECT_TRUE(keys.press(c.key));
        ASSERT_EQ(events->posted.size(), 2u);
        const MediaKeyEvent& down = events->posted[0];
        const MediaKeyEvent& up = events->posted[1];
        for (const MediaKeyEvent& event : events->posted) {
            EXPECT_EQ(event.type, 14);
            EXPECT_EQ(event.subtype, 8);
            EXPECT_EQ(event.data2, -1);
            EXPECT_EQ(event.data1 >> 16, c.code);
            EXPECT_EQ(event.key(), c.key);
        }
        EXPECT_EQ(down.data1 & 0xFFFF, 0xA00);
        EXPECT_EQ(down.modifierFlags, 0xA00u);
        EXPECT_TRUE(down.isDown());
        EXPECT_EQ(up.data1 & 0xFFFF, 0xB00);
        EXPECT_EQ(up.modifierFlags, 0xB00u);
        EXPECT_FALSE(up.isDown());
    }
}

TEST(SystemMediaKeys, APressCountsOnlyWhenItsKeyDownWentOut) {
    auto events = std::make_shared<RecordingMediaKeyEvents>();
    events->permitted = false;
    EXPECT_FALSE(SystemMediaKeys(events).press(MediaKey::next));
    EXPECT_TRUE(events->posted.empty()); // without the permission nothing is posted

    events->permitted = true;
    events->failsKeyDowns = true;
    EXPECT_FALSE(SystemMediaKeys(events).press(MediaKey::next));
    ASSERT_EQ(events->posted.size(), 1u); // the key-up still goes, so nothing stays down
    EXPECT_FALSE(events->posted[0].isDown());

    // A process's keys ask no permission, but a key-down that did not go is no press either.
    events->posted.clear();
    events->permitted = false;
    events->failsKeyDowns = false;
    EXPECT_TRUE(ProcessMediaKeys(events).press(MediaKey::playPause));
    EXPECT_EQ(events->posted.size(), 2u);
    events->failsKeyDowns = true;
    EXPECT_FALSE(ProcessMediaKeys(events).press(MediaKey::playPause));
}

TEST(SystemMediaKeys, OtherCodesNameNoKey) {
    MediaKeyEvent event = MediaKeyEvent::pressOf(MediaKey::next)[0];
    event.data1 = (17 << 16) | 0xA00; // the next-track key type, which keyboards do not send
    EXPECT_EQ(event.key(), std::nullopt);
    event = MediaKeyEvent::pressOf(MediaKey::next)[0];
    event.subtype = 7;
    EXPECT_EQ(event.key(), std::nullopt);
}

TEST(FakeMediaKeys, RecordsOnlyWhenPermitted) {
    FakeMediaKeys refused(false);
    EXPECT_FALSE(refused.press(MediaKey::playPause));
    EXPECT_TRUE(refused.pressed().empty());
    FakeMediaKeys keys(true);
    for (MediaKey key : {MediaKey::next, MediaKey::playPause, MediaKey::previous})
        EXPECT_TRUE(keys.press(key));
    EXPECT_EQ(keys.pressed(), (std::vector<MediaKey>{MediaKey::next, MediaKey::playPause, MediaKey::previous}));
}

} // namespace
} // namespace skarvo
