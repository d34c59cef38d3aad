// PhoneStore.cpp
#include "tools/skarvo-phone/PhoneStore.hpp"

#include "SecureLink/Identity/RecordList.hpp"
#include "SecureLink/Stores/FileSecretStore.hpp"
#include "SecureLink/Stores/SecureLinkError.hpp"
#include "StreamCore/Json/DecodingError.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <algorithm>

namespace skarvo {

namespace {

// Answers which identity this phone has and which hosts it knows, all from one shared SecretStore.
// Store operations run inside guarded(), so callers see PhoneError instead of the store's or
// decoder's exceptions. The host list is loaded anew for each question and never kept here. A
// changed host key can be found beforehand with checkKey(), and remember() reports the same
// conflict if it meets one while saving.
PhoneError storeError(const std::string& message) { return PhoneError(PhoneError::Kind::Store, message); }

PhoneError conflictError(const HostKeyConflict& conflict) {
    return PhoneError(PhoneError::Kind::KeyConflict,
                      "the host " + conflict.known.id.description() + " (\"" + conflict.known.name +
                          "\") now shows another key (" + conflict.newPin.description() + " instead of " +
                          conflict.known.pin.description() + "); pair again with --replace-key if that is expected");
}

// Runs a store operation, turning the store's and the decoder's failures into PhoneError.
template <class Body> auto guarded(const char* what, Body&& body) -> decltype(body()) {
    // Only these two exception types are converted. Others pass through unchanged, which is how a
    // HostKeyConflict thrown in remember() reaches the catch there. `what` starts the message, as
    // in "cannot read the known hosts: ...".
    try {
        return body();
    } catch (const SecureLinkError& error) {
        throw storeError(std::string(what) + ": " + error.what());
    } catch (const DecodingError& error) {
        throw storeError(std::string(what) + ": the stored list is damaged: " + error.what());
    }
}

} // namespace

PhoneStore::PhoneStore(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

PhoneStore PhoneStore::open(const std::filesystem::path& directory) {
    // The store is constructed inside the lambda so that a failure in its constructor is converted
    // too.
    return guarded("cannot open the store", [&] { return PhoneStore(std::make_shared<FileSecretStore>(directory)); });
}

std::filesystem::path PhoneStore::defaultDirectory() {
    return guarded("cannot find the data directory",
                   [] { return FileSecretStore::userDataDirectory() / "skarvo-phone"; });
}

LocalPeer PhoneStore::localPeer() const {
    return guarded("cannot load this phone's identity", [&] { return LocalPeer::loadOrCreate(*store_, kCommonName); });
}

std::vector<KnownHost> PhoneStore::knownHosts() const {
    return guarded("cannot read the known hosts", [&] { return RecordList<KnownHost>::knownHosts(store_).load(); });
}

KnownHost PhoneStore::chooseHost(const std::optional<PeerID>& hostID) const {
    const std::vector<KnownHost> hosts = knownHosts();
    if (!hostID) {
        // back() on an empty list is undefined, so this check has to come first. With hosts A, B
        // and C stored in that order and no ID given, C is chosen.
        if (hosts.empty())
            throw PhoneError(PhoneError::Kind::NotPaired, "no host is paired yet; run \"pair\" with an invitation");
        return hosts.back();
    }
    const auto found = std::find_if(hosts.begin(), hosts.end(), [&](const KnownHost& host) { return host.id == *hostID; });
    if (found == hosts.end())
        throw PhoneError(PhoneError::Kind::NotPaired, "the host " + hostID->description() + " is not paired");
    return *found;
}

std::optional<HostKeyConflict> PhoneStore::keyConflict(const PeerID& hostID, const KeyPin& pin) const {
    return KnownHosts::keyConflict(knownHosts(), hostID, pin);
}

// A confirmed change returns before the store is read, so a damaged list is not noticed here in
// that case.
void PhoneStore::checkKey(const PeerID& hostID, const KeyPin& pin, bool keyChangeConfirmed) const {
    if (keyChangeConfirmed)
        return;
    if (const std::optional<HostKeyConflict> conflict = keyConflict(hostID, pin))
        throw conflictError(*conflict);
}

void PhoneStore::remember(const KnownHost& host, bool keyChangeConfirmed) const {
    try {
        guarded("cannot remember the host", [&] {
            // The change is made on the list that update() passes in, not on one loaded earlier by
            // checkKey(), so the key is judged against what is stored at this moment. The method
            // is const because only the store behind the pointer changes.
            RecordList<KnownHost>::knownHosts(store_).update(
                [&](std::vector<KnownHost>& hosts) { KnownHosts::remember(hosts, host, keyChangeConfirmed); });
        });
    } catch (const HostKeyConflict& conflict) {
        throw conflictError(conflict);
    }
}

} // namespace skarvo
