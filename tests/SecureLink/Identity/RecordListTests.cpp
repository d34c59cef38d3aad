// RecordListTests.cpp
//
// A JSON list under one store key: absent is empty, damage is reported, updates are all or
// nothing and run under the store's exclusive access.
#include "SecureLink/Identity/RecordList.hpp"

#include "SecureLink/Stores/FileSecretStore.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "SecureLink/SecureLinkTestSupport.hpp"
#include "SecureLink/Stores/TemporaryDirectory.hpp"
#include "StreamCore/Remote/RemotePeerRecord.hpp"

#include <gtest/gtest.h>

namespace skarvo {

// A record of the shape stored lists hold.
struct NamedEntry {
    std::string name;
    Date addedAt;
    // Compares both fields, which lets the tests compare whole vectors of entries.
    bool operator==(const NamedEntry&) const = default;
};

// The two key names must match those in fromJson, or a saved list would not load back.
void toJson(JsonOut& out, const NamedEntry& value) {
    out.encode("name", value.name);
    out.encode("addedAt", value.addedAt);
}

// Both fields are required: an entry without addedAt fails to decode, as a test below shows.
void fromJson(const JsonIn& in, NamedEntry& value) {
    value.name = in.decode<std::string>("name");
    value.addedAt = in.decode<Date>("addedAt");
}

namespace {

Bytes recordText(std::string_view value) { return Bytes(value.begin(), value.end()); }

class RecordListTest : public ::testing::Test {
protected:
    // Kept beside the list so that tests can plant or inspect raw bytes without going through it.
    // It must be declared before list_, whose initializer uses it; members are initialized in
    // declaration order.
    std::shared_ptr<InMemorySecretStore> store_ = std::make_shared<InMemorySecretStore>();
    RecordList<NamedEntry> list_{store_, "entries"};
};

TEST_F(RecordListTest, LoadsEmptyForAMissingKeyOrEmptyArray) {
    EXPECT_TRUE(list_.load().empty());
    store_->setData(recordText("[]"), "entries");
    EXPECT_TRUE(list_.load().empty());
}

TEST_F(RecordListTest, SavesCompactJSONAndLoadsItBack) {
    // The fractional 20.5 shows that dates are not rounded to whole seconds or units on the way
    // through.
    const std::vector<NamedEntry> entries{{"phone", Date{10}}, {"tablet", Date{20.5}}};
    list_.save(entries);
    const Bytes stored = store_->data("entries").value_or(Bytes{});
    const std::string storedText(stored.begin(), stored.end());
    // Neither name contains a space, so any space or newline found would come from the formatting.
    EXPECT_EQ(storedText.find_first_of(" \n"), std::string::npos) << storedText; // compact
    // Compares parsed values, so the exact spelling of the text is not fixed by this check.
    EXPECT_EQ(parseJson(storedText),
              parseJson(R"([{"name":"phone","addedAt":10},{"name":"tablet","addedAt":20.5}])"));
    EXPECT_EQ(list_.load(), entries);
}

TEST_F(RecordListTest, ReportsStoredBytesThatAreNotAListOfRecords) {
    // The cases fail at different depths: a top level that is not an array, text that does not
    // parse, and a record that lacks addedAt. One bad record fails the whole load rather than
    // being skipped.
    for (const char* stored : {"{}", "not json", "[{\"name\":\"x\"}]", ""}) {
        SCOPED_TRACE(stored);
        store_->setData(recordText(stored), "entries");
        EXPECT_THROW(list_.load(), DecodingError);
        EXPECT_EQ(store_->data("entries"), recordText(stored)); // left as it was
    }
}

TEST_F(RecordListTest, UpdateSavesTheChangedListAndGivesTheBodysResult) {
    list_.save({{"phone", Date{1}}});
    // The body changes the loaded vector in place and its return value becomes update's result:
    // one entry plus one pushed gives 2.
    const std::size_t count = list_.update([](std::vector<NamedEntry>& entries) {
        entries.push_back({"tablet", Date{2}});
        return entries.size();
    });
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(list_.load(), (std::vector<NamedEntry>{{"phone", Date{1}}, {"tablet", Date{2}}}));

    // A body that returns nothing is accepted as well.
    list_.update([](std::vector<NamedEntry>& entries) { entries.erase(entries.begin()); });
    EXPECT_EQ(list_.load(), (std::vector<NamedEntry>{{"tablet", Date{2}}}));
}

TEST_F(RecordListTest, FailedUpdateLeavesTheListUnchanged) {
    list_.save({{"phone", Date{1}}});
    const auto before = store_->data("entries");
    // The body empties its vector before it throws, so a save made despite the exception would
    // show up as a changed item. The exception itself reaches the caller.
    EXPECT_THROW(list_.update([](std::vector<NamedEntry>& entries) {
        entries.clear();
        throw std::runtime_error("refused");
    }),
                 std::runtime_error);
    EXPECT_EQ(store_->data("entries"), before);

    store_->setData(recordText("broken"), "entries");
    bool ran = false;
    // Decoding comes before the body, so a damaged list never reaches the callback as an empty one
    // that could then be saved over it.
    EXPECT_THROW(list_.update([&](std::vector<NamedEntry>&) { ran = true; }), DecodingError);
    EXPECT_FALSE(ran);
    EXPECT_EQ(store_->data("entries"), recordText("broken"));
}

TEST(RecordList, RemotePeersLiveUnderTheirOwnKey) {
    auto store = std::make_shared<InMemorySecretStore>();
    const auto list = RecordList<RemotePeerRecord>::remotePeers(store);
    EXPECT_EQ(list.key(), "remote-peers");
    const RemotePeerRecord record{KeyPin::validated(Bytes(32, 1)), RemoteEndpointID::fromBytes(Bytes(32, 2)).value(),
                                  std::nullopt, Date{100}};
    list.save({record});
    // Reads through a second list built with the literal key, which shows that the factory's list
    // wrote under that key and not merely reports it.
    EXPECT_EQ(RecordList<RemotePeerRecord>(store, "remote-peers").load(), std::vector<RemotePeerRecord>{record});
}

TEST(RecordList, PairedDevicesAndKnownHostsLiveUnderTheirOwnKeys) {
    auto store = std::make_shared<InMemorySecretStore>();
    EXPECT_EQ(RecordList<PairedDevice>::pairedDevices(store).key(), "paired-devices");
    EXPECT_EQ(RecordList<KnownHost>::knownHosts(store).key(), "known-hosts");

    const PairedDevice device(PeerID::validated(Bytes(16, 3)), "Phone", KeyPin::validated(Bytes(32, 4)), Date{5});
    // Each factory call makes a new list object; the device carries over only because both use the
    // same store.
    RecordList<PairedDevice>::pairedDevices(store).update([&](std::vector<PairedDevice>& devices) {
        devices.push_back(device);
    });
    EXPECT_EQ(RecordList<PairedDevice>(store, "paired-devices").load(), std::vector<PairedDevice>{device});
    // The device added above does not appear here, so the two lists do not share an item.
    EXPECT_TRUE(RecordList<KnownHost>::knownHosts(store).load().empty());
}

TEST(RecordListOnFiles, ConcurrentUpdatesFromProcessesLoseNothing) {
    testing::TemporaryDirectory temporary;
    // Every call makes its own store object on the same directory, so the writers have only the
    // files in common.
    auto open = [&] {
        return RecordList<NamedEntry>(std::make_shared<FileSecretStore>(temporary / "store"), "entries");
    };
    constexpr int kProcesses = 2;
    constexpr int kAppends = 20;
    testing::expectChildrenSucceed(kProcesses, [&](int p) {
        auto list = open();
        // Each append is a separate load, change and save. If two of them overlapped, the later
        // save would drop the other's entry and the final count would fall short.
        for (int i = 0; i < kAppends; ++i)
            list.update([&](std::vector<NamedEntry>& entries) {
                // Names run from "0-0" to "1-19", so each entry shows which writer and step added
                // it.
                entries.push_back({std::to_string(p) + "-" + std::to_string(i), Date{0}});
            });
    });
    // Two writers with 20 appends each must leave 40 entries.
    EXPECT_EQ(open().load().size(), static_cast<std::size_t>(kProcesses * kAppends));
}

} // namespace
} // namespace skarvo
