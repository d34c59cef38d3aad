// FileSecretStoreTests.cpp
//
// The file-backed stores' rules on disk: key names, private modes, links and foreign owners
// refused, atomic writes, and locking that holds across processes.
#include "SecureLink/Stores/FileSecretStore.hpp"
#include "SecureLink/Stores/KeychainSecretStore.hpp"
#include "SecureLink/Stores/SecureLinkError.hpp"
#include "SecureLink/SecureLinkTestSupport.hpp"
#include "SecureLink/Stores/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skarvo {
namespace {

using testing::TemporaryDirectory;

// Runs the call and gives the file-store message it failed with ("" when it did not fail so).
std::string fileFailure(const std::function<void()>& call) {
    // A SecureLinkError of another kind is recorded as a test failure but its message is still
    // returned. Exceptions of other types pass through to the test.
    return testing::failureMessage(SecureLinkError::Kind::File, call);
}

unsigned modeOf(const std::filesystem::path& path) {
    struct stat status {};
    // lstat looks at the path itself and does not follow a link, so the mode reported is never
    // that of a link's target.
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    // Drops the file type bits and keeps the permissions with the set-id and sticky bits, so a
    // comparison with 0600 also shows that none of those are set.
    return status.st_mode & 07777;
}

std::vector<std::string> namesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order. It does include names starting with a dot, so lock
    // files and leftover temporary files show up in the comparisons.
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    std::fputs(text.c_str(), file);
    std::fclose(file);
    // The mode is set explicitly because the one fopen creates the file with depends on the umask.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Gives each test its own store in a folder that does not exist yet. The members are built in the
// order declared and each needs the one before it, so they must not be reordered: directory_ is a
// path below temporary_, and store_ is opened on directory_.
class FileStore : public ::testing::Test {
protected:
    TemporaryDirectory temporary_;
    std::filesystem::path directory_ = temporary_ / "secrets";
    FileSecretStore store_{directory_};
};

TEST_F(FileStore, AcceptsOnlyPlainKeyNames) {
    for (const char* key : {"peer-id", "identity-key", "remote-key", "paired-devices", "remote-peers", "known-hosts",
                            "A-z-0-9"}) {
        SCOPED_TRACE(key);
        EXPECT_NO_THROW(store_.setData(Bytes{1}, key));
    }
    // The list covers the empty name, dots, an underscore, a path separator, a space and a letter
    // outside ASCII (two bytes in UTF-8).
    const std::string refused[] = {"", ".hidden", "peer_id", "peer.id", "a/b", "..", "k\xC3\xA9y", "with space"};
    for (const std::string& key : refused) {
        SCOPED_TRACE(key);
        const std::string expected = "invalid key " + key;
        // All four operations have to check the key themselves. Since fileFailure gives an empty
        // string when nothing is thrown, an accepted key fails the comparison. For the empty key
        // the expected message ends in the space after "key".
        EXPECT_EQ(fileFailure([&] { store_.data(key); }), expected);
        EXPECT_EQ(fileFailure([&] { store_.setData(Bytes{1}, key); }), expected);
        EXPECT_EQ(fileFailure([&] { store_.removeData(key); }), expected);
        EXPECT_EQ(fileFailure([&] { store_.withExclusiveAccess(key, [] {}); }), expected);
    }
    EXPECT_EQ(SecureLinkError::file("invalid key a_b").description(), "File store: invalid key a_b");
}

TEST_F(FileStore, ReadingAMissingDirectoryCreatesNothing) {
    // A folder that is not there counts as an item that is not there, not as an error. Removing is
    // equally quiet, and neither call may create the folder as a side effect.
    EXPECT_EQ(store_.data("peer-id"), std::nullopt);
    EXPECT_NO_THROW(store_.removeData("peer-id"));
    EXPECT_FALSE(std::filesystem::exists(directory_));
}

TEST_F(FileStore, WritesPrivateFilesAndLeavesNoTemporaryFile) {
    store_.setData(Bytes{1, 2}, "peer-id");
    // The second write replaces an existing item, so both the creating and the replacing path are
    // covered before the folder is listed.
    store_.setData(Bytes{3}, "peer-id");
    EXPECT_EQ(modeOf(directory_), 0700u);
    EXPECT_EQ(modeOf(directory_ / "peer-id"), 0600u);
    EXPECT_EQ(namesIn(directory_), std::vector<std::string>{"peer-id"});
}

TEST_F(FileStore, CreatesMissingParentsPrivately) {
    FileSecretStore nested(temporary_ / "a" / "b" / "c");
    nested.setData(Bytes{7}, "peer-id");
    EXPECT_EQ(nested.data("peer-id"), Bytes{7});
    // The outermost folder made on the way is checked too, not just the one that holds the items.
    EXPECT_EQ(modeOf(temporary_ / "a"), 0700u);
    EXPECT_EQ(modeOf(temporary_ / "a" / "b" / "c"), 0700u);
}

TEST_F(FileStore, RefusesFilesOthersCanReach) {
    store_.setData(Bytes{1}, "peer-id");
    struct Case {
        mode_t mode;
        const char* shown;
    };
    // Each mode gives group or others some access, and one bit is enough: 0604 lets others read,
    // 0620 lets the group write, 0601 lets others execute. The message shows the mode in octal
    // without the leading zero.
    for (const Case& c : {Case{0644, "644"}, Case{0604, "604"}, Case{0620, "620"}, Case{0601, "601"}}) {
        SCOPED_TRACE(c.shown);
        ASSERT_EQ(chmod((directory_ / "peer-id").c_str(), c.mode), 0);
        EXPECT_EQ(fileFailure([&] { store_.data("peer-id"); }),
                  (directory_ / "peer-id").string() + " is accessible to other users (mode " + c.shown + ")");
    }
    // The owner's own bits do not matter.
    ASSERT_EQ(chmod((directory_ / "peer-id").c_str(), 0400), 0);
    EXPECT_EQ(store_.data("peer-id"), Bytes{1});
}

TEST_F(FileStore, RefusesAnOpenDirectoryUntilAWriteMakesItPrivate) {
    store_.setData(Bytes{1}, "peer-id");
    // The item keeps its 0600, so the refusal below can only come from the folder's mode.
    ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);
    EXPECT_EQ(fileFailure([&] { store_.data("peer-id"); }),
              directory_.string() + " is accessible to other users (mode 755)");

    // Writing sets the folder back to 0700 and goes on, while reading only refuses. After that the
    // new item can be read again.
    store_.setData(Bytes{2}, "peer-id");
    EXPECT_EQ(modeOf(directory_), 0700u);
    EXPECT_EQ(store_.data("peer-id"), Bytes{2});
}

TEST_F(FileStore, RefusesASymbolicLinkInPlaceOfAnItem) {
    store_.setData(Bytes{1}, "peer-id");
    const auto outside = temporary_ / "outside";
    // The target is a private plain file of the same user, so being reached through a link is the
    // only reason left to refuse it.
    writeFile(outside, "not a secret", 0600);
    // The item has to go first, because a link cannot be created over an existing name.
    std::filesystem::remove(directory_ / "peer-id");
    std::filesystem::create_symlink(outside, directory_ / "peer-id");

    EXPECT_EQ(fileFailure([&] { store_.data("peer-id"); }), (directory_ / "peer-id").string() + " is not a plain file");
    // A lock file that is a link is refused too, and its target is left alone.
    std::filesystem::create_symlink(outside, directory_ / ".identity-key.lock");
    EXPECT_EQ(fileFailure([&] { store_.withExclusiveAccess("identity-key", [] {}); }),
              (directory_ / ".identity-key.lock").string() + " is not a plain file");
    EXPECT_EQ(modeOf(outside), 0600u);
}

TEST_F(FileStore, RefusesASymbolicLinkInPlaceOfTheDirectory) {
    const auto real = temporary_ / "real";
    ASSERT_TRUE(std::filesystem::create_directory(real));
    // The target starts out empty and with mode 0755, so a write or a mode change made through the
    // link would be visible in the last two checks.
    ASSERT_EQ(chmod(real.c_str(), 0755), 0);
    std::filesystem::create_symlink(real, directory_);

    const std::string expected = directory_.string() + " is not a plain directory";
    EXPECT_EQ(fileFailure([&] { store_.data("peer-id"); }), expected);
    EXPECT_EQ(fileFailure([&] { store_.setData(Bytes{1}, "peer-id"); }), expected);
    EXPECT_EQ(fileFailure([&] { store_.removeData("peer-id"); }), expected);
    EXPECT_EQ(fileFailure([&] { store_.withExclusiveAccess("peer-id", [] {}); }), expected);
    EXPECT_TRUE(std::filesystem::is_empty(real));
    EXPECT_EQ(modeOf(real), 0755u); // not "repaired" through the link
}

TEST_F(FileStore, RefusesADirectoryOrItemOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    constexpr uid_t kOtherUser = 54321;
    store_.setData(Bytes{1}, "peer-id");

    // A group of -1 leaves the group unchanged, so only the owner differs.
    ASSERT_EQ(chown((directory_ / "peer-id").c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(fileFailure([&] { store_.data("peer-id"); }),
              (directory_ / "peer-id").string() + " is owned by uid 54321, not this user");

    ASSERT_EQ(chown(directory_.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
    // The item still has the foreign owner as well, yet the message must name the folder: the
    // folder is checked before the item.
    const std::string expected = directory_.string() + " is owned by uid 54321, not this user";
    EXPECT_EQ(fileFailure([&] { store_.data("peer-id"); }), expected);
    // Unlike a mode that is too open, a foreign owner is not put right by a write.
    EXPECT_EQ(fileFailure([&] { store_.setData(Bytes{2}, "peer-id"); }), expected);
    EXPECT_EQ(fileFailure([&] { store_.withExclusiveAccess("peer-id", [] {}); }), expected);
}

TEST_F(FileStore, RefusesAnItemThatIsNotAPlainFile) {
    ASSERT_NO_THROW(store_.setData(Bytes{1}, "peer-id"));
    ASSERT_TRUE(std::filesystem::create_directory(directory_ / "identity-key"));
    EXPECT_EQ(fileFailure([&] { store_.data("identity-key"); }),
              (directory_ / "identity-key").string() + " is not a plain file");
    // Opening a FIFO for reading normally waits until a writer appears, so the store has to refuse
    // it without getting stuck in that wait.
    ASSERT_EQ(mkfifo((directory_ / "remote-key").c_str(), 0600), 0);
    EXPECT_EQ(fileFailure([&] { store_.data("remote-key"); }),
              (directory_ / "remote-key").string() + " is not a plain file");
}

TEST_F(FileStore, ExclusiveAccessLeavesItsLockFile) {
    store_.withExclusiveAccess("paired-devices", [] {});
    // The lock is a file of its own, named with a dot, the key and ".lock". It stays after the
    // call, and taking the lock does not create the item.
    EXPECT_EQ(namesIn(directory_), std::vector<std::string>{".paired-devices.lock"});
    EXPECT_EQ(modeOf(directory_ / ".paired-devices.lock"), 0600u);
}

// Several processes each add one to a counter many times under the lock; any overlap of two
// read-modify-write bodies would lose an increment.
void expectLockedIncrementsAddUp(const std::function<std::unique_ptr<SecretStore>()>& openStore) {
    constexpr int kProcesses = 2;
    constexpr int kIncrements = 50;
    // Reads, adds one and writes back, all inside the exclusive section. data and setData
    // therefore have to work on the very key whose lock is held.
    auto increment = [](SecretStore& store) {
        store.withExclusiveAccess("counter", [&] {
            // A missing counter starts at zero. The value is stored as decimal text.
            const Bytes stored = store.data("counter").value_or(Bytes{'0'});
            const int value = std::stoi(std::string(stored.begin(), stored.end()));
            usleep(100); // widen the window a lost update needs
            const std::string next = std::to_string(value + 1);
            store.setData(Bytes(next.begin(), next.end()), "counter");
        });
    };

    // Each child opens its store after the fork. A flock belongs to the open file, and a
    // descriptor inherited from the parent would be shared by the children and exclude nobody.
    testing::expectChildrenSucceed(kProcesses, [&](int) {
        auto store = openStore();
        for (int i = 0; i < kIncrements; ++i)
            increment(*store);
    });
    const Bytes total = openStore()->data("counter").value_or(Bytes{});
    // Two processes with 50 increments each must give exactly 100. If the counter was never
    // written the text is empty and the comparison fails.
    EXPECT_EQ(std::string(total.begin(), total.end()), std::to_string(kProcesses * kIncrements));
}

TEST_F(FileStore, ExclusiveAccessGivesUpOnALockHeldElsewhere) {
    // A short limit keeps the test quick while leaving a wait long enough to measure.
    FileSecretStore store(directory_, std::chrono::milliseconds(300));
    store.withExclusiveAccess("paired-devices", [] {}); // makes the lock file
    const std::filesystem::path lockPath = directory_ / ".paired-devices.lock";
    // flock excludes open files, not processes: another open file is as good as another process.
    const int holder = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    bool ran = false;
    const auto started = std::chrono::steady_clock::now();
    const std::string message = fileFailure([&] { store.withExclusiveAccess("paired-devices", [&] { ran = true; }); });
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(message, "lock " + lockPath.string() + ": held by another for more than 300 ms");
    EXPECT_FALSE(ran);
    // The lower bound allows 10 ms of timing slack below the 300 ms limit. The upper one is
    // generous, so that a busy machine does not fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(290));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));

    // Once the other holder lets go, access is granted again; a lock released while waiting is taken.
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(holder);
    });
    store.withExclusiveAccess("paired-devices", [&] { ran = true; });
    // A thread must be joined before its object is destroyed, or the program is terminated.
    release.join();
    EXPECT_TRUE(ran);
}

TEST_F(FileStore, TheChangeStampChangesWithEveryWriteAndOnlyThen) {
    // An item that does not exist still has a stamp, the text "absent". Only an invalid key, in
    // the last check, gives no value.
    EXPECT_EQ(store_.changeStamp("paired-devices"), "absent");
    store_.setData(Bytes{'[', ']'}, "paired-devices");
    const std::optional<std::string> first = store_.changeStamp("paired-devices");
    ASSERT_TRUE(first);
    EXPECT_NE(first, "absent");
    (void)store_.data("paired-devices");
    EXPECT_EQ(store_.changeStamp("paired-devices"), first) << "a read changed the stamp";
    store_.setData(Bytes{'[', ']'}, "paired-devices"); // the same bytes again
    const std::optional<std::string> second = store_.changeStamp("paired-devices");
    // The content is identical, so a stamp made from the bytes alone would not pass: it has to
    // reflect the write itself.
    EXPECT_NE(second, first);
    store_.removeData("paired-devices");
    EXPECT_EQ(store_.changeStamp("paired-devices"), "absent");
    EXPECT_EQ(store_.changeStamp("not a key"), std::nullopt);
}

TEST_F(FileStore, ProcessesTakeTheLockOneAfterAnother) {
    expectLockedIncrementsAddUp([&] { return std::make_unique<FileSecretStore>(directory_); });
}

TEST(KeychainStore, KeepsItemsInAPrivateFolderPerService) {
    TemporaryDirectory temporary;
    KeychainSecretStore first("org.example.Host.pairing", temporary.path());
    // This service name is the tail of the first one. Both stores use the same key with different
    // bytes, so a folder shared between them would show as a wrong value below.
    KeychainSecretStore second("Host.pairing", temporary.path());
    first.setData(Bytes{1}, "peer-id");
    second.setData(Bytes{2}, "peer-id");

    EXPECT_EQ(first.directory(), temporary / "org.example.Host.pairing");
    EXPECT_EQ(modeOf(first.directory()), 0700u);
    EXPECT_EQ(modeOf(first.directory() / "peer-id"), 0600u);
    // A newly opened store finds the item, so it comes from disk and not from the memory of the
    // first object.
    EXPECT_EQ(KeychainSecretStore("org.example.Host.pairing", temporary.path()).data("peer-id"), Bytes{1});
    EXPECT_EQ(second.data("peer-id"), Bytes{2});
}

TEST(KeychainStore, RefusesWhatTheFileStoreRefuses) {
    TemporaryDirectory temporary;
    KeychainSecretStore store("Host.pairing", temporary.path());
    store.setData(Bytes{1}, "peer-id");
    ASSERT_EQ(chmod((store.directory() / "peer-id").c_str(), 0644), 0);
    EXPECT_EQ(fileFailure([&] { store.data("peer-id"); }),
              (store.directory() / "peer-id").string() + " is accessible to other users (mode 644)");
    // The key rules apply here too, so a key cannot lead out of the service's folder.
    EXPECT_EQ(fileFailure([&] { store.setData(Bytes{1}, "../peer-id"); }), "invalid key ../peer-id");
}

TEST(KeychainStore, RefusesAServiceThatIsNotOneFolderName) {
    // The constructor itself must refuse these. Joined to the base path, ".." would lead to its
    // parent, and an absolute name like "/abs" would replace the base altogether.
    for (const std::string service : {"", ".", "..", "a/b", "/abs"}) {
        SCOPED_TRACE(service);
        EXPECT_EQ(fileFailure([&] { KeychainSecretStore store(service, "/tmp"); }), "invalid service " + service);
    }
}

TEST(KeychainStore, LivesInTheUsersDataDirectory) {
    struct Environment {
        const char* dataHome;
        const char* home;
        const char* expected;
    };
    // XDG_DATA_HOME is used only when it holds an absolute path. Unset, relative or empty, it
    // gives way to .local/share below HOME.
    const Environment cases[] = {
        {"/data/home", "/home/u", "/data/home/Host.pairing"},
        {nullptr, "/home/u", "/home/u/.local/share/Host.pairing"},
        {"relative/ignored", "/home/u", "/home/u/.local/share/Host.pairing"},
        {"", "/home/u", "/home/u/.local/share/Host.pairing"},
    };
    // The value is copied at once, because the pointer from getenv may no longer be valid after
    // the variable is changed.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    // No value means the variable is removed, not set to empty. The loop uses this to set up its
    // cases, and the end of the test uses it to put back what was there before.
    auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    };
    const auto savedDataHome = saved("XDG_DATA_HOME");
    const auto savedHome = saved("HOME");
    for (const Environment& c : cases) {
        SCOPED_TRACE(c.expected);
        restore("XDG_DATA_HOME", c.dataHome ? std::optional<std::string>(c.dataHome) : std::nullopt);
        restore("HOME", std::string(c.home));
        EXPECT_EQ(KeychainSecretStore("Host.pairing").directory(), std::filesystem::path(c.expected));
    }
    // The environment belongs to the whole process, so later tests would otherwise see the values
    // of the last case.
    restore("XDG_DATA_HOME", savedDataHome);
    restore("HOME", savedHome);
}

TEST(KeychainStore, ProcessesTakeTheLockOneAfterAnother) {
    TemporaryDirectory temporary;
    // Repeats the counter check through the keychain store, with every child opening the same
    // service folder below the temporary path.
    expectLockedIncrementsAddUp(
        [&] { return std::make_unique<KeychainSecretStore>("Host.pairing", temporary.path()); });
}

} // namespace
} // namespace skarvo
