// MutedOutputRecordTests.cpp
//
// The notes of muted outputs: one note per process and output however often it is added, the key
// gone with the last note, and which notes a later start takes as stale (a dead process, a note
// that names no process, and process numbers of 0 and below, which kill() would accept as
// process groups) and keeps until their output is settled. Also the identification header the encoder hands the phone.
#include "HostKit/Audio/MutedOutputRecord.hpp"
#include "HostKit/Audio/OpusEncoder.hpp"
#include "Support/MemorySettingsStore.hpp"

#include <gtest/gtest.h>
#include <opus/opus.h>
#include <cmath>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace skarvo {
namespace {

nlohmann::json notes(const SettingsStore& store) {
    return store.value(MutedOutputRecord::kKey).value_or(nlohmann::json());
}

TEST(MutedOutputRecordTest, OneNotePerOutputAndTheKeyGoesWithTheLast) {
    auto store = std::make_shared<MemorySettingsStore>();
    store->setValue(MutedOutputRecord::kKey, nlohmann::json{"4711 sink_a"});
    MutedOutputRecord record(store, 4711);
    record.set(MutedOutputRecord::Change::add, "sink_a");
    record.set(MutedOutputRecord::Change::add, "sink b with spaces");
    EXPECT_EQ(notes(*store), (nlohmann::json{"4711 sink_a", "4711 sink b with spaces"}));
    record.set(MutedOutputRecord::Change::remove, "sink_a");
    record.set(MutedOutputRecord::Change::remove, "sink b with spaces");
    EXPECT_FALSE(store->value(MutedOutputRecord::kKey));
}

TEST(MutedOutputRecordTest, NotesAreReadAsPidAndOutput) {
    struct Case {
        const char* note;
        std::optional<std::int32_t> pid;
        std::optional<std::string> uid;
        std::optional<std::uint64_t> started = std::nullopt;
    };
    const Case cases[] = {
        {"4711 BuiltIn", 4711, "BuiltIn"},
        {"  4711 My USB Speakers", 4711, "My USB Speakers"},
        {"+12 Device", 12, "Device"},
        {"-1 Device", -1, "Device"},
        {"0 X", 0, "X"},
        {"abc", std::nullopt, "abc"},
        {"12x Device", std::nullopt, "Device"},
        {"2147483648 Device", std::nullopt, "Device"},
        {"-2147483648 Device", INT32_MIN, "Device"},
        {"+ Device", std::nullopt, "Device"},
        {"", std::nullopt, std::nullopt},
        {"4711/98765 My USB Speakers", 4711, "My USB Speakers", 98765},
        {"4711/ Device", std::nullopt, "Device"},
        {"4711/x Device", std::nullopt, "Device"},
        {"/5 Device", std::nullopt, "Device"},
        {"4711/5", std::nullopt, "4711/5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const MutedOutputRecord::Parsed parsed = MutedOutputRecord::parse(c.note);
        EXPECT_EQ(parsed.pid, c.pid);
        EXPECT_EQ(parsed.uid, c.uid);
        EXPECT_EQ(parsed.started, c.started);
    }
}

TEST(MutedOutputRecordTest, ANoteNamesTheProcessByItsStartTimeToo) {
    // This process writes its start time; a note whose number now runs under another start time
    // belongs to a process that has gone, while a note without a start time goes by the number.
    auto store = std::make_shared<MemorySettingsStore>();
    const std::int32_t own = MutedOutputRecord::currentPid();
    const std::optional<std::uint64_t> ownStart = MutedOutputRecord::processStart(own);
    ASSERT_TRUE(ownStart);
    MutedOutputRecord record(store, own);
    record.add("sink");
    EXPECT_EQ(notes(*store), (nlohmann::json{std::to_string(own) + "/" + std::to_string(*ownStart) + " sink"}));
    EXPECT_TRUE(record.stale().empty());

    store->setValue(MutedOutputRecord::kKey,
                    nlohmann::json{std::to_string(own) + "/" + std::to_string(*ownStart + 1) + " reused",
                                   std::to_string(own) + " old_format"});
    EXPECT_EQ(record.stale(), std::vector<std::string>{"reused"});
}

TEST(MutedOutputRecordTest, StaleNotesStayUntilTheirOutputIsSettled) {
    auto store = std::make_shared<MemorySettingsStore>();
    const nlohmann::json all{"100 live_sink", "200 dead_sink", "", "abc", "0 X", "-1 Y", "+0 Z", "300 My USB Speakers",
                             "100 dead_sink"};
    store->setValue(MutedOutputRecord::kKey, all);
    const std::set<std::int32_t> running = {100};
    MutedOutputRecord record(store, 1, [&](std::int32_t pid) { return running.contains(pid); });
    EXPECT_EQ(record.stale(), (std::vector<std::string>{"dead_sink", "abc", "X", "Y", "Z", "My USB Speakers"}));
    EXPECT_EQ(notes(*store), all) << "listing the stale notes removes none";

    record.settle("dead_sink");
    EXPECT_EQ(notes(*store), (nlohmann::json{"100 live_sink", "abc", "0 X", "-1 Y", "+0 Z", "300 My USB Speakers",
                                             "100 dead_sink"}))
        << "only the dead process's note for that output goes (and the empty one with it); a live one stays";
    for (const char* output : {"abc", "X", "Y", "Z", "My USB Speakers", "live_sink"})
        record.settle(output);
    EXPECT_EQ(notes(*store), (nlohmann::json{"100 live_sink", "100 dead_sink"}));
    EXPECT_TRUE(record.stale().empty());
}

TEST(MutedOutputRecordTest, AddAnswersWhetherTheNoteWasWritten) {
    // A store whose lock another process keeps past the wait.
    class FailingStore final : public SettingsStore {
    public:
        std::optional<nlohmann::json> value(const std::string&) const override { return std::nullopt; }
        void setValue(const std::string&, const nlohmann::json&) override { fail(); }
        void removeValue(const std::string&) override { fail(); }
        void update(const std::string&, const Change&) override { fail(); }

    private:
        static void fail() { throw std::runtime_error("lock held too long"); }
    };
    MutedOutputRecord written(std::make_shared<MemorySettingsStore>(), 7);
    EXPECT_TRUE(written.add("sink"));
    MutedOutputRecord failing(std::make_shared<FailingStore>(), 7);
    EXPECT_FALSE(failing.add("sink"));
    MutedOutputRecord none(nullptr, 7);
    EXPECT_TRUE(none.add("sink")) << "without a store nothing is noted, and muting goes on";
}

TEST(MutedOutputRecordTest, ProcessesAreAskedOfTheSystemAndZeroAndBelowNeverRun) {
    EXPECT_TRUE(MutedOutputRecord::processRuns(static_cast<std::int32_t>(::getpid())));
    EXPECT_FALSE(MutedOutputRecord::processRuns(0)) << "0 is the caller's process group";
    EXPECT_FALSE(MutedOutputRecord::processRuns(-1)) << "-1 is every process";
    EXPECT_FALSE(MutedOutputRecord::processRuns(INT32_MAX)) << "beyond any pid_max";
}

TEST(MutedOutputRecordTest, AnEndedChildNotYetReapedDoesNotRun) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    // Until it is reaped the child is a zombie: still a process number, no longer a process.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(MutedOutputRecord::processRuns(child));
    EXPECT_FALSE(MutedOutputRecord::processStart(child));
    ::waitpid(child, nullptr, 0);
}

TEST(OpusEncoderTest, TheCookieIsAnOpusHeadWithTheLookAheadAsPreSkip) {
    OpusEncoder encoder;
    const Bytes& head = encoder.cookie();
    ASSERT_EQ(head.size(), 19u);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 8), "OpusHead");
    EXPECT_EQ(head[8], 1);
    EXPECT_EQ(head[9], 2);
    EXPECT_GT(encoder.leadingFrames(), 0);
    EXPECT_EQ(head[10] | (head[11] << 8), encoder.leadingFrames());
    EXPECT_EQ(head[12] | (head[13] << 8) | (head[14] << 16) | (head[15] << 24), 48000);

    const std::vector<float> silence(960, 0.0f);
    const std::optional<Bytes> packet = encoder.encode(silence);
    ASSERT_TRUE(packet);
    EXPECT_FALSE(packet->empty());
    EXPECT_LE(packet->size(), 4096u);
    EXPECT_THROW(encoder.encode(std::vector<float>(480, 0.0f)), std::invalid_argument);
}

// A tone that starts after silence, through the encoder and a plain decoder: the decoded sound
// turns loud the look-ahead after the tone began, the look-ahead is the low-delay mode's 2.5 ms
// (the general mode's 6.5 ms would hold every sound back 4 ms longer), and once playing the
// tone keeps its pitch and level.
TEST(OpusEncoderTest, AToneIsHeardAfterTheShortLookAheadAtItsPitchAndLevel) {
    OpusEncoder encoder;
    EXPECT_EQ(encoder.leadingFrames(), 120);
    int status = OPUS_OK;
    OpusDecoder* decoder = opus_decoder_create(48000, 2, &status);
    ASSERT_EQ(status, OPUS_OK);
    constexpr std::size_t kOnset = 2000; // frames of silence first, not on a packet's edge
    constexpr std::size_t kPackets = 150;
    std::vector<float> decoded;
    std::vector<float> chunk(960);
    std::vector<float> pcm(2 * 5760);
    for (std::size_t packet = 0; packet < kPackets; ++packet) {
        for (std::size_t i = 0; i < 480; ++i) {
            const std::size_t frame = packet * 480 + i;
            const float value =
                frame < kOnset ? 0.0f : static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(frame - kOnset) / 48000.0));
            chunk[2 * i] = value;
            chunk[2 * i + 1] = value;
        }
        const std::optional<Bytes> payload = encoder.encode(chunk);
        ASSERT_TRUE(payload) << "packet " << packet;
        const int frames = opus_decode_float(decoder, payload->data(), static_cast<opus_int32>(payload->size()),
                                             pcm.data(), 5760, 0);
        ASSERT_EQ(frames, 480) << "packet " << packet;
        decoded.insert(decoded.end(), pcm.begin(), pcm.begin() + 2 * frames);
    }
    opus_decoder_destroy(decoder);

    std::size_t firstLoud = 0;
    while (firstLoud < decoded.size() / 2 && std::abs(decoded[2 * firstLoud]) < 0.1f)
        ++firstLoud;
    // The sine passes 0.1 within its first quarter millisecond.
    EXPECT_GE(firstLoud, kOnset + 120);
    EXPECT_LE(firstLoud, kOnset + 120 + 12);

    // The last half second: 500 rising zero crossings and a sine's level.
    const std::size_t from = decoded.size() / 2 - 24000;
    int crossings = 0;
    double sum = 0;
    for (std::size_t i = from; i < decoded.size() / 2; ++i) {
        sum += static_cast<double>(decoded[2 * i]) * decoded[2 * i];
        if (i > from && decoded[2 * (i - 1)] < 0 && decoded[2 * i] >= 0)
            ++crossings;
    }
    EXPECT_NEAR(crossings, 500, 1);
    EXPECT_NEAR(std::sqrt(sum / 24000.0), 0.5 / std::sqrt(2.0), 0.01);
}

} // namespace
} // namespace skarvo
