// ConnectionViewTests.cpp

#include "Skarvo/App/Views/ConnectionView.hpp"
#include "ViewTestSupport.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using testing::device;
using testing::streamInfo;

// Checks the texts shown for a connected device: first the listening sentence alone, then the
// connection view built from a HostState. The fixture starts with two paired devices, the second
// of them connected and without a stream. Tests change that state and call view() again, which
// builds a new value from the host as it is then; a result kept in a variable does not follow
// later changes.
TEST(ListeningSummary, NamesTheSourceAndTheMutedSpeakers) {
    struct Case {
        std::optional<ListenSource> source;
        bool muted;
        const char* expected;
    };
    // A missing source reads like the whole computer. Muting adds a second sentence whose start
    // depends on the first: "This computer's speakers" after an app, but "Its speakers" where the
    // computer was just named.
    const Case cases[] = {
        {ListenSource::app("Music"), false, "Sending sound from Music"},
        {ListenSource::app("Music"), true, "Sending sound from Music. This computer's speakers are muted."},
        {ListenSource::wholeMac(), false, "Sending all of this computer's sound"},
        {ListenSource::wholeMac(), true, "Sending all of this computer's sound. Its speakers are muted."},
        {std::nullopt, false, "Sending all of this computer's sound"},
    };
    for (const Case& c : cases) {
        ListenState state;
        state.isOn = true;
        state.source = c.source;
        state.isMacMuted = c.muted;
        EXPECT_EQ(listeningSummary(state).toStdString(), c.expected);
    }
}

class ConnectionViewTest : public ::testing::Test {
protected:
    ConnectionViewTest() {
        // The second record is made with the same arguments as the client below, so the connected
        // device counts as paired until a test changes the list.
        host.pairedDevices = {device(1, "Anna's iPad"), device(2, "Phone")};
        host.client = device(2, "Phone");
    }
    // The locale is fixed by default, so the expected numbers do not depend on the machine that
    // runs the tests.
    std::optional<ConnectionView> view(const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates)) {
        return connectionView(host, locale);
    }
    HostState host;
};

TEST_F(ConnectionViewTest, NothingWithoutAClientOrWithoutState) {
    EXPECT_FALSE(connectionView(std::nullopt, QLocale()).has_value());
    host.client.reset();
    EXPECT_FALSE(view().has_value());
}

TEST_F(ConnectionViewTest, AConnectedPhoneWithoutStreamAsksForAWindow) {
    const auto shown = view();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->deviceName.toStdString(), "Phone");
    EXPECT_EQ(shown->body, ConnectionView::Body::noWindow);
    EXPECT_EQ(shown->bodyText.toStdString(), "No window yet. Pick one on the device.");
    EXPECT_FALSE(shown->listeningLine.has_value());
}

TEST_F(ConnectionViewTest, AStreamBeforeItsFirstStatisticsWaitsForThem) {
    host.stream = streamInfo();
    const auto shown = view();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->body, ConnectionView::Body::stream);
    EXPECT_EQ(shown->windowTitle.toStdString(), "Report.odt — LibreOffice Writer");
    EXPECT_EQ(shown->appName.toStdString(), "LibreOffice Writer");
    // Until statistics arrive, a single waiting row takes the place of the frame rate, bit rate
    // and capture rows.
    const std::vector<StatRow> expected{
        {"Size", "1920 \u00D7 1080"}, {"Codec", "HEVC"}, {"Stats", "Waiting for the first numbers"}};
    EXPECT_EQ(shown->rows, expected);
}

TEST_F(ConnectionViewTest, StatisticsShowOneFractionDigitInTheUsersLocale) {
    host.stream = streamInfo();
    host.stream->stream.codec = VideoCodec::h264;
    // One fraction digit is always shown: 7.26 is rounded to 7.3, and 12.0 keeps its zero.
    host.stats = HostStreamStats{58, 12.0, std::chrono::duration<double, std::milli>{7.26}};
    const std::vector<StatRow> english{{"Size", "1920 \u00D7 1080"},
                                       {"Codec", "H.264"},
                                       {"Frame rate", "58 / 60 fps"},
                                       {"Bit rate", "12.0 Mbps"},
                                       {"Capture + encode", "7.3 ms"}};
    EXPECT_EQ(view()->rows, english);
    const auto german = view(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german->rows[3].value.toStdString(), "12,0 Mbps");
    // From a thousand on the locale's grouping shows too: 1234.56 becomes 1,234.6. Row 3 is the
    // bit rate.
    host.stats->megabitsPerSecond = 1234.56;
    EXPECT_EQ(view()->rows[3].value.toStdString(), "1,234.6 Mbps");
}

TEST_F(ConnectionViewTest, OnlyAWindowKnownToBeOffScreenIsFlagged) {
    host.stream = streamInfo();
    // Unset means not known, and that must not raise the note; only an explicit false does.
    EXPECT_FALSE(view()->offScreenNote.has_value());
    host.isStreamedWindowOnScreen = true;
    EXPECT_FALSE(view()->offScreenNote.has_value());
    host.isStreamedWindowOnScreen = false;
    EXPECT_TRUE(view()->offScreenNote.has_value());
}

TEST_F(ConnectionViewTest, AnUnpairedPhoneStillConnectedShowsOnlyTheDisconnectingLine) {
    // Fills in the stream, the off-screen flag and the listening state first, so that their
    // absence below can only come from the unpairing.
    host.stream = streamInfo();
    host.isStreamedWindowOnScreen = false;
    host.listening = ListenState{true, ListenSource::wholeMac()};
    EXPECT_TRUE(view()->listeningLine.has_value());

    // The same ID paired again with another key is a different record: still revoked.
    PairedDevice repaired = device(2, "Phone");
    // The ID and name still equal the client's and only the pin differs, so a lookup by ID alone
    // would wrongly find the old connection paired.
    repaired.pin = device(9, "x").pin;
    // The first list lacks the client's ID altogether; the second has the ID, but with the other
    // pin.
    for (const std::vector<PairedDevice>& paired : {std::vector<PairedDevice>{device(1, "Anna's iPad")},
                                                    std::vector<PairedDevice>{device(1, "Anna's iPad"), repaired}}) {
        host.pairedDevices = paired;
        const auto shown = view();
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->body, ConnectionView::Body::unpairedDisconnecting);
        EXPECT_EQ(shown->bodyText.toStdString(), "Unpaired. Disconnecting…");
        EXPECT_FALSE(shown->listeningLine.has_value());
        EXPECT_TRUE(shown->rows.empty());
        EXPECT_FALSE(shown->offScreenNote.has_value());
    }
}

} // namespace
} // namespace skarvo
