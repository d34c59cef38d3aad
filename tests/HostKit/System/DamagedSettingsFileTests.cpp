// DamagedSettingsFileTests.cpp
//
// A settings file that holds no JSON object is kept aside, never overwritten, and the next write
// starts a fresh file; a process killed in the middle of its writes never leaves an unreadable
// file behind.
#include "HostKit/System/JsonFileSettingsStore.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace skarvo {
namespace {

namespace fs = std::filesystem;

// Damages, rewrites or half-writes a settings file and then checks what JsonFileSettingsStore
// leaves on disk. Each test gets its own temporary folder. The tests change the file behind the
// store's back with writeRaw, let the store meet it through setAsideIfDamaged, value or setValue,
// and then inspect the folder with readRaw and keptCopies. The last test lets a forked process do
// the writing and kills it, so the parent judges only what reached the disk.
class DamagedSettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/skarvo-damaged-XXXXXX";
        // mkdtemp fills in the X characters in place, so the pattern has to be a writable array.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        file = folder / "skarvo" / "settings.json";
        // Only the parent folder is made; the file stays missing until a test or the store writes
        // it.
        fs::create_directories(file.parent_path());
    }
    void TearDown() override { fs::remove_all(folder); }

    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // bytes are written out before a store looks at them.
    void writeRaw(const std::string& bytes) const { std::ofstream(file, std::ios::binary) << bytes; }

    // A file that cannot be opened reads as an empty string, just like an empty one, so tests
    // check existence separately.
    static std::string readRaw(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // The kept copies beside the file.
    std::vector<fs::path> keptCopies() const {
        // Directory order is unspecified, so callers must not rely on which copy comes first.
        std::vector<fs::path> kept;
        for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().starts_with("settings.json.damaged-"))
                kept.push_back(entry.path());
        return kept;
    }

    fs::path folder;
    fs::path file;
};

TEST_F(DamagedSettingsFileTest, ADamagedFileIsKeptAsideWithItsBytesAndTheNextWriteStartsFresh) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The garbage case passes its length, 8 + 2 + 6 = 16 bytes, because a plain C string would end
    // at the first NUL.
    const Case cases[] = {
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0binary", 16)},
        {"cut short", "{\"listeningPort\": 41234, \"clipboardSharing\": tr"},
        {"an array", "[1, 2]"},
        {"a string", "\"listeningPort\""},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies from the previous case would break the count of one below.
        for (const fs::path& old : keptCopies())
            fs::remove(old);
        writeRaw(c.bytes);
        JsonFileSettingsStore store(file);

        const std::optional<fs::path> kept = store.setAsideIfDamaged();
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->parent_path(), file.parent_path());
        // settings.json.damaged-YYYYMMDD-HHMMSS
        EXPECT_EQ(kept->filename().string().size(), std::string("settings.json.damaged-20261217-010203").size());
        EXPECT_EQ(readRaw(*kept), c.bytes) << "the kept copy is not the damaged file as it was";
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(keptCopies().size(), 1u);

        EXPECT_EQ(store.value("listeningPort"), std::nullopt);
        store.setValue("listeningPort", 50123);
        // A second store has to get the value from the file, which shows that it was really
        // written.
        EXPECT_EQ(JsonFileSettingsStore(file).value("listeningPort"), nlohmann::json(50123));
        EXPECT_EQ(readRaw(*kept), c.bytes) << "the write touched the kept copy";
        EXPECT_EQ(store.setAsideIfDamaged(), std::nullopt) << "a fresh file was set aside";
    }
}

TEST_F(DamagedSettingsFileTest, AReadableOrMissingFileStaysAsItIs) {
    JsonFileSettingsStore store(file);
    EXPECT_EQ(store.setAsideIfDamaged(), std::nullopt);
    EXPECT_FALSE(fs::exists(file)) << "checking a missing file made one";

    const std::string bytes = "{\n  \"listeningPort\": 41234\n}\n";
    writeRaw(bytes);
    EXPECT_EQ(store.setAsideIfDamaged(), std::nullopt);
    EXPECT_EQ(readRaw(file), bytes);
    EXPECT_TRUE(keptCopies().empty());
}

TEST_F(DamagedSettingsFileTest, ADamagedFileFoundByAReadOrAWriteIsKeptTooAndTwoGetTwoNames) {
    writeRaw("first damage");
    JsonFileSettingsStore store(file);
    // Here the read itself moves the file aside; no call to setAsideIfDamaged is needed.
    EXPECT_EQ(store.value("listeningPort"), std::nullopt);
    ASSERT_EQ(keptCopies().size(), 1u);

    writeRaw("second damage");
    store.setValue("remoteAccess", false);
    const std::vector<fs::path> kept = keptCopies();
    // Fatal on purpose, since both elements are indexed next.
    ASSERT_EQ(kept.size(), 2u) << "a second damage within the same second replaced the first kept copy";
    std::vector<std::string> contents{readRaw(kept[0]), readRaw(kept[1])};
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first damage", "second damage"}));
    EXPECT_EQ(JsonFileSettingsStore(file).value("remoteAccess"), nlohmann::json(false));
}

// A process killed at any moment of its writes leaves the old or the new file: whole, readable,
// never set aside as damaged.
TEST_F(DamagedSettingsFileTest, AKillDuringWritesNeverLeavesAnUnreadableFile) {
    constexpr int kills = 40;
    // A value large enough that one write takes several system calls.
    const std::string filler(64 * 1024, 'x');
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE(round);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            JsonFileSettingsStore store(file);
            // The child never leaves this loop, so it cannot return into the test framework; only
            // the kill ends it.
            for (int i = 0;; ++i) {
                store.setValue("listeningPort", 40000 + i % 1000);
                store.setValue("filler", filler);
            }
        }
        // Kills land at different points of the writes.
        ::usleep(static_cast<useconds_t>(2000 + (round * 3779) % 20000));
        ASSERT_EQ(::kill(writer, SIGKILL), 0);
        int status = 0;
        // Once the writer is reaped, nothing else is changing the file while it is checked.
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status));

        JsonFileSettingsStore store(file);
        EXPECT_EQ(store.setAsideIfDamaged(), std::nullopt) << "the killed write left a damaged file";
        // An early kill may come before the first write has produced a file.
        if (fs::exists(file)) {
            // With exceptions turned off, bad JSON yields a discarded value that is not an object,
            // so it fails the expectation instead of throwing.
            const nlohmann::json parsed = nlohmann::json::parse(readRaw(file), nullptr, false);
            EXPECT_TRUE(parsed.is_object());
        }
    }
    // Also catches a copy set aside by a writer in the child, which the parent's own calls would
    // not report.
    EXPECT_TRUE(keptCopies().empty());
}

} // namespace
} // namespace skarvo
