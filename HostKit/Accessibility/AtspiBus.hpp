// AtspiBus.hpp
//
// The connection to the desktop's accessibility bus (AT-SPI), spoken over GDBus: every call has
// a time limit, the connection is the host's own (no process-wide library state, no global lock)
// and it is safe to use from several threads at once, so a walk of one application's menus runs
// on the thread of the stream that asked and never holds another's.
//
// The bus's address is asked of the session bus's org.a11y.Bus and nothing else: the X root
// window's AT_SPI_BUS property, which other libraries read first, can be set by any X client,
// and an address that accepts and never answers would hang whoever connects. Connecting is
// bounded as well (kConnectTimeout): a bus that does not finish its greeting in time is
// dropped. A connection that closed (the bus stopped or restarted) or a connection that could
// not be made is tried again, at most every kRetry, by the next caller; callers never wait for
// another caller's connecting.
#pragma once

#include "HostKit/Accessibility/AccessibilityBusStatus.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _GVariantType GVariantType;

namespace skarvo {

class AtspiBus {
public:
    static constexpr std::chrono::milliseconds kCallTimeout{250};
    static constexpr std::chrono::milliseconds kConnectTimeout{1000};
    static constexpr std::chrono::seconds kRetry{2};

    // One process-wide connection is enough: it is shared by every menu source.
    static std::shared_ptr<AtspiBus> shared();

    // `sessionBusAddress` empty: the environment's session bus.
    explicit AtspiBus(std::string sessionBusAddress = {});
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // The connection (a new reference; release it with g_object_unref), or nothing when the bus
    // cannot be reached now.
    GDBusConnection* connection();

    // A call's answer: its reply or why there is none.
    struct Reply {
        GVariant* value = nullptr; // owned
        bool failed = false;
        bool timedOut = false;
        Reply() = default;
        Reply(Reply&& other) noexcept;
        Reply& operator=(Reply&&) = delete;
        Reply(const Reply&) = delete;
        ~Reply();
        explicit operator bool() const { return value != nullptr; }
    };
    // Calls `method` on `busName`'s object at `path`, waiting at most kCallTimeout. `parameters`
    // is consumed when floating.
    static Reply call(GDBusConnection* connection, const std::string& busName, const std::string& path,
                      const char* interface, const char* method, GVariant* parameters, const GVariantType* replyType);
    // A property's value (the variant unwrapped) in `Reply::value`.
    static Reply property(GDBusConnection* connection, const std::string& busName, const std::string& path,
                          const char* interface, const char* name);

private:
    GDBusConnection* open(const std::string& address) const;

    AccessibilityBusStatus session_;
    std::mutex lock_;
    GDBusConnection* connection_ = nullptr; // under lock_
    std::optional<std::chrono::steady_clock::time_point> triedAt_; // under lock_
    bool connecting_ = false; // under lock_
};

} // namespace skarvo
