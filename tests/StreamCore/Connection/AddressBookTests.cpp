// AddressBookTests.cpp
//
// The whole address memory: reading and writing one host's entry, and the stored document.
#include "StreamCore/Connection/AddressBook.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Only the first byte differs between these peers and the rest are zero, which is enough to tell
// them apart and to choose how their id text begins.
PeerID peer(std::uint8_t first) {
    PeerID::Storage bytes{};
    bytes[0] = first;
    return PeerID(bytes);
}

// A memory with a port and no addresses, the smallest value that the book still keeps.
HostAddresses withPort(std::uint16_t port) {
    HostAddresses mac;
    mac.port = port;
    return mac;
}

TEST(AddressBook, AnEmptyMemoryIsNoEntryAndAnAbsentHostReadsAsEmpty) {
    AddressBook book;
    EXPECT_EQ(book[peer(1)], HostAddresses{});
    // A port alone is enough for an entry to be stored. Setting a default HostAddresses afterwards
    // removes the entry instead of storing an empty one.
    book.set(peer(1), withPort(5123));
    EXPECT_EQ(book.macs.size(), 1u);
    book.set(peer(1), HostAddresses{});
    EXPECT_TRUE(book.macs.empty());

    // change() on an absent host starts from an empty memory and stores what the function made of
    // it. When the function leaves the memory empty again, as the removal below does, the entry
    // goes too.
    book.change(peer(2), [](HostAddresses& mac) { mac.addManual(ManualAddress("mac.local", ""), Date{1}); });
    EXPECT_EQ(book[peer(2)].entries.size(), 1u);
    book.change(peer(2), [](HostAddresses& mac) { mac.removeManual("manual mac.local "); });
    EXPECT_FALSE(book.macs.contains(peer(2)));

    book.set(peer(3), withPort(1));
    book.forget(peer(3));
    // Peer 4 was never stored, and forgetting it is simply without effect.
    book.forget(peer(4));
    EXPECT_TRUE(book.macs.empty());
}

TEST(AddressBook, EncodesAsAnArraySortedByTheHostsIdTextWhateverTheInsertionOrder) {
    // 0xf8.. encodes as "-..." and 0x04.. as "BA...": byte order and text order differ.
    const PeerID low = peer(0x04), high = peer(0xf8), middle = peer(0x80);
    // Guards the premise of the test: if both orders agreed, sorting by bytes would pass as well.
    // The middle id begins with "g", so the order by text is high, low, middle.
    ASSERT_LT(high.description(), low.description());
    AddressBook first, second;
    // Each port is taken from the id's first byte, so a swapped pair of id and addresses would
    // show in the expected text.
    for (const PeerID& id : {low, high, middle})
        first.set(id, withPort(static_cast<std::uint16_t>(id.bytes()[0])));
    for (const PeerID& id : {middle, low, high})
        second.set(id, withPort(static_cast<std::uint16_t>(id.bytes()[0])));
    EXPECT_EQ(encodeJsonText(first), encodeJsonText(second));
    const std::string expected = "[{\"id\":\"" + high.description() + "\",\"addresses\":{\"port\":248,\"entries\":[]}}," +
                                 "{\"id\":\"" + low.description() + "\",\"addresses\":{\"port\":4,\"entries\":[]}}," +
                                 "{\"id\":\"" + middle.description() + "\",\"addresses\":{\"port\":128,\"entries\":[]}}]";
    EXPECT_EQ(parseJson(encodeJsonText(first)), parseJson(expected));
    EXPECT_EQ(decodeJsonText<AddressBook>(expected), first);
}

TEST(AddressBook, DecodingDropsBadElementsAndTheLaterOfTwoEqualIdsWins) {
    const std::string id = peer(7).description();
    // Of the five elements, the second has an unreadable id, the third has none and the fourth is
    // a bare number. The first and the last share an id, and port 2 replaces port 1.
    const std::string text = "[{\"id\":\"" + id + "\",\"addresses\":{\"port\":1}}, {\"id\":\"short\",\"addresses\":{}}," +
                             "{\"addresses\":{}}, 3, {\"id\":\"" + id + "\",\"addresses\":{\"port\":2}}]";
    AddressBook expected;
    expected.set(peer(7), withPort(2));
    testing::expectDecodes(text, expected);
    // Leniency ends at the elements: a document that is no array at all throws instead of reading
    // as an empty book.
    EXPECT_THROW(decodeJsonText<AddressBook>(R"({"macs":[]})"), DecodingError);
}

} // namespace
} // namespace skarvo
