// HostTrust.hpp
//
// The host's one authority on whom to let in: the stored paired devices, the stored remote-access
// records of those devices, and the one-shot pairing window with its generation. The TLS peer
// check (on the TLS verification thread), every session (on its strand) and the server (on the
// main executor) share one instance.
//
// Everything sits behind one non-recursive mutex, the trust lock. Apart from opening a window and
// the two list updates, everything goes through withLock, whose body gets a Locked view: the lists
// and the window cannot be reached without holding the lock. Taking the lock again on the thread
// that holds it is a programming error and stops the process with a message instead of
// deadlocking.
//
// The trust lock is taken by the TLS peer check of every handshake, so nothing slow happens under
// it. The stored lists are kept in memory: this process is the only writer of its own lists, and a
// list is read again only when the store's change stamp says the stored bytes changed (someone
// edited or removed the file). Updates (pairing, revocation) run outside the trust lock, one at a
// time under a writer mutex of their own, and the store's file lock and flushes happen there:
// another process holding the lock file or a slow disk delays that update only, never a handshake.
//
// The window's deadlines are on the continuous clock, which keeps counting while the machine
// sleeps: a window cannot outlive its two minutes by the machine sleeping through them. The
// window and its generation live only in memory, so a restart leaves no window open.
#pragma once

#include "SecureLink/Identity/RecordList.hpp"
#include "SecureLink/Stores/SecretStore.hpp"
#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Common/Date.hpp"
#include "StreamCore/Common/SecretBytes.hpp"
#include "StreamCore/Common/WallClock.hpp"
#include "StreamCore/Handshake/PairingWindow.hpp"
#include "StreamCore/Identity/KeyPin.hpp"
#include "StreamCore/Identity/PairingCrypto.hpp"
#include "StreamCore/Identity/PeerID.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"
#include "StreamCore/Remote/RemoteEndpointID.hpp"
#include "StreamCore/Remote/RemotePeerRecord.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace skarvo {

class HostTrust {
public:
    // What openPairingWindow gives: the secret for the invitation and the window's generation,
    // which pairing outcomes carry so that a stale one is recognised.
    struct OpenedWindow {
        SecretBytes secret; // wiped when released
        std::uint64_t generation = 0;
        std::chrono::nanoseconds closesIn{0}; // from now to the window's deadline
    };

    // The trust state as seen while holding the lock. Only withLock makes one, and it is valid
    // only inside the body it was given to.
    class Locked {
    public:
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

        // --- Pairing window ------------------------------------------------------------------

        const PairingWindow& window() const noexcept { return trust_.window_; }
        // Number of windows opened so far; 0 before the first.
        std::uint64_t windowGeneration() const noexcept { return trust_.windowGeneration_; }
        // The window's clock (the continuous one).
        UptimeClock::time_point now() const { return trust_.clock_->now(); }
        const PairingCrypto& crypto() const noexcept { return *trust_.crypto_; }

        // Checks the phone's proof against the window's secret and this connection's exporter
        // value at now(), in constant time; throws PairingFailure windowClosed, expired or
        // wrongProof. The window is closed afterwards whatever the outcome.
        void attemptPairing(ByteView proof, ByteView exporter);
        // Closes the window (the user cancelled it, it expired, the machine goes to sleep): any
        // later proof fails as windowClosed.
        void closePairingWindow() { trust_.window_.close(); }

        // --- Admission -----------------------------------------------------------------------

        // The TLS admit decision. While a window is open every pin may reach the pairing step,
        // where the proof decides; otherwise only the pin of a stored device. An unreadable list
        // counts as empty, so it lets nobody in and is not an error of the TLS handshake.
        bool acceptsPeer(const KeyPin& pin) const;
        // The first stored device with this pin (unreadable list: none).
        std::optional<PairedDevice> deviceForPin(const KeyPin& pin) const;
        // The stored devices; an unreadable list counts as empty.
        std::vector<PairedDevice> pairedDevices() const;
        // True when the stored list holds a record equal to the device in all four fields: a
        // device paired again meanwhile (new name, new date) or revoked is no longer this one.
        bool holdsDevice(const PairedDevice& device) const;

        // --- Stored lists --------------------------------------------------------------------

        // For loads that must see the store itself and fail as it fails (the server's start).
        // Updates go through HostTrust::updatePairedDevices and updateRemotePeers instead.
        const RecordList<PairedDevice>& records() const noexcept { return trust_.records_; }
        const RecordList<RemotePeerRecord>& remotePeers() const noexcept { return trust_.remotePeers_; }

        // The remote record of a paired device's pin; none for a pin no stored device has, even
        // when a record was left behind.
        std::optional<RemotePeerRecord> remotePeerForPin(const KeyPin& pin) const;
        // The endpoints the relay transport may let through: those of records whose pin belongs
        // to a stored device. A record left behind by a revoked device is never allowed.
        std::unordered_set<RemoteEndpointID> remotePeersOfPairedDevices() const;

    private:
        friend class HostTrust;
        explicit Locked(HostTrust& trust) : trust_(trust) {}

        HostTrust& trust_;
    };

    // The window's clock defaults to the continuous clock, the crypto to the system's and the
    // wall clock to the system clock.
    explicit HostTrust(std::shared_ptr<SecretStore> store, std::shared_ptr<const NanosClock> clock = nullptr,
                       std::shared_ptr<const PairingCrypto> crypto = nullptr, WallClock wallClock = nullptr);
    HostTrust(const HostTrust&) = delete;
    HostTrust& operator=(const HostTrust&) = delete;

    // Opens a window with a fresh 16-byte secret for 120 s from now, replacing any open one (its
    // secret stops working), and counts a new generation. Takes the lock itself: never call it
    // from inside withLock.
    OpenedWindow openPairingWindow();

    // Runs body(Locked&) under the lock and gives its result (by value). The lock is released
    // when the body returns or throws. The body must not call withLock or openPairingWindow.
    template <class F> auto withLock(F&& body) -> std::remove_cvref_t<std::invoke_result_t<F&&, Locked&>> {
        std::lock_guard<std::mutex> guard(acquire());
        const HolderMark mark(holder_);
        Locked locked(*this);
        return std::forward<F>(body)(locked);
    }

    // --- Updates of the stored lists ---------------------------------------------------------

    // Load, change with body(list), save: RecordList::update, outside the trust lock and one
    // update at a time in this process. Gives the body's result; store errors (the lock file
    // held by another for too long among them) pass to the caller and change nothing. Never call
    // them from inside withLock.
    template <class Body> auto updatePairedDevices(Body&& body) {
        std::lock_guard<std::mutex> writer(acquireWriter());
        return records_.update(std::forward<Body>(body));
    }
    template <class Body> auto updateRemotePeers(Body&& body) {
        std::lock_guard<std::mutex> writer(acquireWriter());
        return remotePeers_.update(std::forward<Body>(body));
    }

    // Stores the phone's relay endpoint for a device that is still stored exactly as given, dated
    // now by the policy's wall clock and without access information. True when the stored list
    // changed; false when the device is no longer paired as given or when anything fails. Like
    // the updates above it writes outside the trust lock and one update at a time: the check that
    // the device is still paired and the write happen under the writer mutex, so a revocation
    // cannot come between them, and stores that follow each other reach the store in that order.
    // Never call it from inside withLock.
    bool storeRemotePeer(const RemoteEndpointID& endpoint, const PairedDevice& device);

    // --- Bodies for the updates --------------------------------------------------------------

    // Adds a newly paired device; true when the list changed. An id keeps its key until it is
    // revoked: a stored device with this id and another pin makes it give false and change
    // nothing. Otherwise every device with the new pin goes (an earlier record of the same phone
    // among them) and the new one is appended.
    static bool insertPairedDevice(const PairedDevice& device, std::vector<PairedDevice>& list);
    // Removes the first device with this id and gives it; none when no device has it.
    static std::optional<PairedDevice> removeDevice(const PeerID& id, std::vector<PairedDevice>& list);
    // Removes every remote record of the device's pin, keeping the others in their order.
    static void removeRemotePeers(const PairedDevice& device, std::vector<RemotePeerRecord>& list);

private:
    // Marks the holding thread for as long as the lock is held.
    class HolderMark {
    public:
        explicit HolderMark(std::atomic<std::thread::id>& holder) : holder_(holder) {
            holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        }
        ~HolderMark() { holder_.store(std::thread::id(), std::memory_order_relaxed); }
        HolderMark(const HolderMark&) = delete;
        HolderMark& operator=(const HolderMark&) = delete;

    private:
        std::atomic<std::thread::id>& holder_;
    };

    // A stored list as last read, with the store's change stamp at that read.
    template <class Record> struct Copy {
        std::optional<std::string> stamp; // none: the store cannot tell, so every use reads again
        std::vector<Record> records;
        bool isRead = false;
    };

    // The mutex, after stopping the process if this thread already holds it.
    std::mutex& acquire();
    // The writer mutex, after stopping the process if this thread holds the trust lock.
    std::mutex& acquireWriter();
    // The list in memory, read again first when the stored bytes changed. Called under lock_.
    template <class Record> const std::vector<Record>& current(const RecordList<Record>& list, Copy<Record>& copy);

    RecordList<PairedDevice> records_;
    RecordList<RemotePeerRecord> remotePeers_;
    std::shared_ptr<const PairingCrypto> crypto_;
    std::shared_ptr<const NanosClock> clock_;
    WallClock wallClock_;

    std::mutex lock_;
    std::mutex writerLock_; // never taken while holding lock_
    std::atomic<std::thread::id> holder_{};
    Copy<PairedDevice> devices_;         // guarded by lock_
    Copy<RemotePeerRecord> peerRecords_; // guarded by lock_
    PairingWindow window_;                // guarded by lock_
    std::uint64_t windowGeneration_ = 0;  // guarded by lock_
};

} // namespace skarvo
