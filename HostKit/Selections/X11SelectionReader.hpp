// X11SelectionReader.hpp
//
// Reads another program's X selection on a connection and window of its own, so a slow or
// hostile owner holds only the read that asked: the clipboard's writes and the serving of our
// own selection run elsewhere and never wait for it.
//
// One conversion asks the owner for a target and waits for its answer, reassembling INCR
// transfers. Each answer and each INCR chunk must come within kStepTimeout, and every conversion
// of one read (its TARGETS and each target it fetches) draws on the read's one Budget: the read
// ends within kConversionTime plus the time the bytes that actually came take at kSlowestRate.
// An owner that drips its data slower than that is given up on once for the whole read, however
// many targets it drips, and a size it only announces buys no time. A chunk of any
// format but 8 fails the conversion; only an empty chunk of format 8 ends it. A conversion given
// up in the middle of an INCR transfer leaves the owner writing to a window we then replace, so
// its late chunks can never be taken for the next answer. Every wait also ends at once when the
// reader's stop token is triggered (the session that asked has gone, or the host is stopping).
//
// Used by one thread at a time.
#pragma once

#include "HostKit/Selections/X11ClipboardTargets.hpp"
#include "HostKit/X11/Connection.hpp"

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace skarvo {

class X11SelectionReader {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kStepTimeout{1000};
    static constexpr std::chrono::seconds kConversionTime{3};
    static constexpr std::int64_t kSlowestRate = 4 * 1024 * 1024; // bytes a second

    // How long one read may take in all, when `bytes` came.
    static Clock::duration conversionTime(std::size_t bytes);

    // What one read of the selection may spend, from when it began.
    class Budget {
    public:
        explicit Budget(Clock::time_point started) : started_(started) {}
        Clock::time_point deadline() const { return started_ + conversionTime(received_); }
        void received(std::size_t bytes) { received_ += bytes; }

    private:
        Clock::time_point started_;
        std::size_t received_ = 0;
    };

    // Reads `selection` on its own connection to `displayName`. Throws PlatformError when the
    // display does not open.
    X11SelectionReader(const std::string& displayName, const std::string& selection);
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // The selection's owner now; None when nobody holds it.
    Window owner();
    // The owner's target names; none when it does not answer TARGETS (or `stop` or the budget
    // ended the wait).
    std::optional<std::vector<std::string>> targets(Budget& budget, std::stop_token stop);
    // One target's bytes, at most `limit` of them; none once the budget is spent.
    SelectionFetched fetch(const std::string& target, std::size_t limit, Budget& budget, std::stop_token stop);

private:
    struct Converted {
        Atom type = None;
        int format = 0;
        Bytes bytes;                      // format 8
        std::vector<unsigned long> items; // format 32
        bool isOverLimit = false;
    };
    struct Property {
        Converted value;
        bool isComplete = true;
    };

    std::optional<Converted> convert(Atom target, std::size_t limit, Budget& budget, const std::stop_token& stop);
    std::optional<Converted> incremental(std::size_t announced, std::size_t limit, Budget& budget,
                                         const std::stop_token& stop);
    std::optional<Property> takeProperty(std::size_t limit);
    // Waits for an event of our window that `wanted` accepts, until `deadline` or a stop.
    template <typename Wanted>
    std::optional<XEvent> await(Wanted wanted, Clock::time_point deadline, const std::stop_token& stop);
    void makeWindow();
    // After a conversion given up midway: the owner may still write to the old window.
    void replaceWindow();
    void wakeUp();

    X11Connection connection_;
    Display* display_;
    Window window_ = None;
    Atom selection_ = None;
    Atom property_ = None;
    Atom targets_ = None;
    Atom incr_ = None;
    int wake_ = -1;
};

} // namespace skarvo
