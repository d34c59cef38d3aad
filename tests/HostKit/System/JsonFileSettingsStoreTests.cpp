// JsonFileSettingsStoreTests.cpp
#include "HostKit/System/JsonFileSettingsStore.hpp"

#include <gtest/gtest.h>

#include "HostKit/Platform/PlatformError.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace skarvo {
namespace {

namespace fs = std::filesystem;

// Exercises a JSON settings store on real files inside a temporary folder made afresh for each
// test. What counts is what reached the disk, so tests read back through a second store on the
// same path, look at modes with stat and let two processes write at once. The settings file lies
// one level below the temporary folder, in a directory that is missing until a store or writeRaw
// makes it. The last test changes environment variables of the whole process and puts them back at
// its end.
class JsonFileSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/skarvo-settings-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern must be a writable array and names the
        // real folder only after this call.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        file = folder / "skarvo" / "settings.json";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Bypasses the store to plant arbitrary bytes. The stream is a temporary, so it is flushed and
    // closed before the function returns and a store can read the text at once.
    void writeRaw(const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    fs::path folder;
    fs::path file;
};

TEST_F(JsonFileSettingsStoreTest, KeepsValuesAcrossInstancesInAPrivateFile) {
    {
        JsonFileSettingsStore store(file);
        EXPECT_EQ(store.value("listeningPort"), std::nullopt); // no file yet
        store.setValue("listeningPort", 4711);
        store.setValue("skarvoListeningMutedOutputs", nlohmann::json::array({"12 sink"}));
        // The callback gets the stored 4711 and returns 4712, which is what the second instance
        // must read. current.value() would throw if the earlier setValue were not visible here.
        store.update("listeningPort", [](const std::optional<nlohmann::json>& current) {
            return std::optional<nlohmann::json>(current.value().get<int>() + 1);
        });
    }
    JsonFileSettingsStore again(file);
    EXPECT_EQ(again.value("listeningPort"), nlohmann::json(4712));
    EXPECT_EQ(again.value("skarvoListeningMutedOutputs"), nlohmann::json::array({"12 sink"}));
    again.removeValue("listeningPort");
    EXPECT_EQ(again.value("listeningPort"), std::nullopt);
    // An update that returns an empty optional removes the key, just as removeValue does.
    again.update("skarvoListeningMutedOutputs", [](auto) { return std::optional<nlohmann::json>(); });
    EXPECT_EQ(again.value("skarvoListeningMutedOutputs"), std::nullopt);

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving only the permissions to
    // compare.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST_F(JsonFileSettingsStoreTest, AFolderThatWasAlreadyThereKeepsItsMode) {
    // A store put straight into a shared folder (as /tmp is) must leave the folder open to others.
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    JsonFileSettingsStore store(folder / "settings.json");
    store.setValue("listeningPort", 4711);
    EXPECT_EQ(store.value("listeningPort"), nlohmann::json(4711));

    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The wider mask keeps the sticky bit, so losing either that bit or the access of others would
    // fail the test.
    EXPECT_EQ(info.st_mode & 07777, 01777u);
}

TEST_F(JsonFileSettingsStoreTest, CorruptOrForeignContentReadsAsEmptyAndIsReplacedByTheNextWrite) {
    // The contents are a truncated object, an array, an empty file and a bare string. The array
    // and the string are valid JSON, so parsing alone is not enough: the top level must be an
    // object.
    for (const char* content : {"{\"listeningPort\": 12", "[1, 2]", "", "\"text\""}) {
        SCOPED_TRACE(content);
        writeRaw(content);
        JsonFileSettingsStore store(file);
        EXPECT_EQ(store.value("listeningPort"), std::nullopt);
        store.update("listeningPort", [](std::optional<nlohmann::json> current) {
            EXPECT_EQ(current, std::nullopt);
            return std::optional<nlohmann::json>(1);
        });
        EXPECT_EQ(store.value("listeningPort"), nlohmann::json(1));
    }
}

TEST_F(JsonFileSettingsStoreTest, UpdatesOfTwoProcessesAreNeverLost) {
    constexpr int rounds = 150;
    // The store is built inside the lambda, after the fork, so the two processes share no
    // descriptor that a store opens.
    auto bump = [&] {
        JsonFileSettingsStore store(file);
        for (int i = 0; i < rounds; ++i)
            store.update("counter", [](std::optional<nlohmann::json> current) {
                // An absent counter starts at 1, so 150 rounds in each of two processes must end
                // at 300. One read and write that overlapped another would leave the total lower.
                return std::optional<nlohmann::json>(current ? current->get<int>() + 1 : 1);
            });
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it never reaches TearDown, which would delete the folder
    // while the parent is still writing.
    if (child == 0) {
        bump();
        ::_exit(0);
    }
    bump();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(JsonFileSettingsStore(file).value("counter"), nlohmann::json(2 * rounds));
}

TEST_F(JsonFileSettingsStoreTest, AChangeWaitsForAnotherHolderOfTheLockOnlySoLong) {
    JsonFileSettingsStore store(file, std::chrono::milliseconds(100));
    // This first change has to come before the open below, which passes no O_CREAT and so needs
    // the .lock file to exist. It also plants the value that must survive the refused change.
    store.setValue("kept", 1);
    // flock belongs to the open file: a second open stands for another process.
    const int holder = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    try {
        store.setValue("kept", 2);
        ADD_FAILURE() << "a change went ahead under another holder's lock";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), EWOULDBLOCK);
        EXPECT_NE(std::string(error.what()).find("more than 100 ms"), std::string::npos) << error.what();
    }
    // The other holder still has the exclusive lock at this point, so this also shows that reading
    // does not wait for it.
    EXPECT_EQ(store.value("kept"), nlohmann::json(1)) << "nothing written without the lock";
    ::close(holder);
    store.setValue("kept", 2);
    EXPECT_EQ(JsonFileSettingsStore(file).value("kept"), nlohmann::json(2));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp")) << "the temporary file is renamed into place";
}

TEST_F(JsonFileSettingsStoreTest, DefaultPathFollowsXdgConfigHomeThenHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // A later setenv may invalidate what getenv returned, so the text is copied now. Afterwards
    // the two pointers serve only to tell whether each variable was set.
    const std::string config = savedConfig ? savedConfig : "";
    const std::string home = savedHome ? savedHome : "";

    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(JsonFileSettingsStore::defaultPath(), fs::path("/cfg/skarvo/settings.json"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored, as XDG asks
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(JsonFileSettingsStore::defaultPath(), fs::path("/home/u/.config/skarvo/settings.json"));
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_ANY_THROW(JsonFileSettingsStore::defaultPath());

    // A variable that was unset at the start is unset again rather than left as an empty string.
    savedConfig ? ::setenv("XDG_CONFIG_HOME", config.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

} // namespace
} // namespace skarvo
