// RecordList.hpp
//
// A list of JSON records kept under one key of a secret store: the paired devices, the
// remote peers and, on the phone, the known hosts. It holds no records itself; every call goes
// to the store, so two lists over one store and key always agree. A stored list that cannot be
// decoded is reported, never repaired or emptied, so a damaged list does not quietly unpair
// every device.
#pragma once

#include "SecureLink/Stores/SecretStore.hpp"
#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"
#include "StreamCore/Remote/RemotePeerRecord.hpp"

#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace skarvo {

template <class Record> class RecordList {
public:
    RecordList(std::shared_ptr<SecretStore> store, std::string key) : store_(std::move(store)), key_(std::move(key)) {}

    static RecordList pairedDevices(std::shared_ptr<SecretStore> store)
        requires std::same_as<Record, PairedDevice>
    {
        return RecordList(std::move(store), "paired-devices");
    }
    static RecordList remotePeers(std::shared_ptr<SecretStore> store)
        requires std::same_as<Record, RemotePeerRecord>
    {
        return RecordList(std::move(store), "remote-peers");
    }
    static RecordList knownHosts(std::shared_ptr<SecretStore> store)
        requires std::same_as<Record, KnownHost>
    {
        return RecordList(std::move(store), "known-hosts");
    }

    const std::shared_ptr<SecretStore>& store() const { return store_; }
    const std::string& key() const { return key_; }

    // The stored records; empty when the key holds nothing. Throws the store's SecureLinkError
    // or the DecodingError of bytes that are not a JSON array of records.
    std::vector<Record> load() const {
        const std::optional<Bytes> stored = store_->data(key_);
        if (!stored)
            return {};
        return decodeJsonBytes<std::vector<Record>>(*stored);
    }

    // Writes the records as one compact JSON array.
    void save(const std::vector<Record>& records) const { store_->setData(encodeJsonBytes(records), key_); }

    // Load, change in place, save, under the store's exclusive access for the key. Gives the
    // body's result. When loading or the body fails nothing is saved.
    template <class Body> std::invoke_result_t<Body&, std::vector<Record>&> update(Body&& body) const {
        return store_->withExclusiveAccess(key_, [&]() -> decltype(auto) {
            std::vector<Record> records = load();
            using Result = std::invoke_result_t<Body&, std::vector<Record>&>;
            if constexpr (std::is_void_v<Result>) {
                body(records);
                save(records);
            } else {
                Result result = body(records);
                save(records);
                return result;
            }
        });
    }

private:
    std::shared_ptr<SecretStore> store_;
    std::string key_;
};

} // namespace skarvo
