// PhoneStore.hpp
//
// The phone's own identity and its list of paired hosts, kept in a file secret store under
// one folder. The host list is changed only through the store's exclusive access, so two
// phones run at once over one folder do not lose each other's pairings.
#pragma once

#include "SecureLink/Identity/LocalPeer.hpp"
#include "SecureLink/Stores/SecretStore.hpp"
#include "StreamCore/Pairing/KnownHosts.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace skarvo {

class PhoneStore {
public:
    // The common name of this phone's certificate.
    static constexpr const char* kCommonName = "phone";

    explicit PhoneStore(std::shared_ptr<SecretStore> store);

    // A file store in the folder, created (mode 0700) when missing. Throws PhoneError (Store).
    static PhoneStore open(const std::filesystem::path& directory);
    // $XDG_DATA_HOME/skarvo-phone (else ~/.local/share/skarvo-phone). Throws PhoneError (Store).
    static std::filesystem::path defaultDirectory();

    // This phone's peer ID and TLS identity, created on first use. Throws PhoneError (Store).
    LocalPeer localPeer() const;

    // The remembered hosts, in the order they were paired. Throws PhoneError (Store).
    std::vector<KnownHost> knownHosts() const;

    // The host with this ID, or, without an ID, the host paired last. Throws PhoneError
    // (NotPaired) when there is none.
    KnownHost chooseHost(const std::optional<PeerID>& hostID) const;

    // The remembered entry that the host's new key would replace, if any.
    std::optional<HostKeyConflict> keyConflict(const PeerID& hostID, const KeyPin& pin) const;

    // Throws PhoneError (KeyConflict) when the host is remembered with another key and the
    // change was not confirmed: checked before pairing, so the host's pairing window is not
    // spent on a pairing that could not be kept.
    void checkKey(const PeerID& hostID, const KeyPin& pin, bool keyChangeConfirmed) const;

    // Remembers the host; throws PhoneError (KeyConflict) and changes nothing when its key
    // changed and the change was not confirmed, PhoneError (Store) when the store fails.
    void remember(const KnownHost& host, bool keyChangeConfirmed) const;

private:
    std::shared_ptr<SecretStore> store_;
};

} // namespace skarvo
