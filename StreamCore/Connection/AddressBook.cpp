// AddressBook.cpp
#include "StreamCore/Connection/AddressBook.hpp"

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Json/Lossy.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace skarvo {
namespace {

// One element of the stored array.
struct AddressBookEntry {
    PeerID id;
    HostAddresses addresses;
};

void toJson(JsonOut& out, const AddressBookEntry& value) {
    out.encode("id", value.id);
    out.encode("addresses", value.addresses);
}

void fromJson(const JsonIn& in, AddressBookEntry& value) {
    value.id = in.decode<PeerID>("id");
    value.addresses = in.decode<HostAddresses>("addresses");
}

} // namespace

HostAddresses AddressBook::operator[](const PeerID& id) const {
    // Uses find because the map's own operator[] would insert a record for an unknown host, and
    // cannot be called on a const map.
    const auto found = macs.find(id);
    return found == macs.end() ? HostAddresses{} : found->second;
}

void AddressBook::set(const PeerID& id, HostAddresses addresses) {
    // Keeps the rule that a host with nothing remembered has no entry. A port alone, or entries
    // alone, is enough to stay.
    if (!addresses.port && addresses.entries.empty()) {
        macs.erase(id);
        return;
    }
    macs.insert_or_assign(id, std::move(addresses));
}

void AddressBook::change(const PeerID& id, const std::function<void(HostAddresses&)>& change) {
    // Works on a copy and stores it through `set`, so a callback that clears everything removes
    // the host, one that fills in an unknown host adds it, and one that throws leaves the book as
    // it was.
    HostAddresses addresses = (*this)[id];
    change(addresses);
    set(id, std::move(addresses));
}

void AddressBook::forget(const PeerID& id) { macs.erase(id); }

void toJson(JsonOut& out, const AddressBook& value) {
    std::vector<AddressBookEntry> entries;
    entries.reserve(value.macs.size());
    for (const auto& [id, addresses] : value.macs)
        entries.push_back({id, addresses});
    // The iteration order of an unordered_map is unspecified, so without the sort two equal books
    // could be written differently.
    std::sort(entries.begin(), entries.end(), [](const AddressBookEntry& a, const AddressBookEntry& b) {
        return a.id.description() < b.id.description();
    });
    out.set(entries);
}

void fromJson(const JsonIn& in, AddressBook& value) {
    // Cleared first, so earlier entries do not mix with those read, and a read that fails leaves
    // the book empty.
    value.macs.clear();
    // insert_or_assign is what lets a later duplicate win; a plain insert would keep the first.
    for (const Lossy<AddressBookEntry>& entry : in.as<std::vector<Lossy<AddressBookEntry>>>())
        if (entry.value)
            value.macs.insert_or_assign(entry.value->id, entry.value->addresses);
}

} // namespace skarvo
