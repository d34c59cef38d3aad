// X11SelectionReader.cpp
#include "HostKit/Selections/X11SelectionReader.hpp"

#include "HostKit/Platform/PlatformError.hpp"

#include <X11/Xatom.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

namespace skarvo {
namespace {

using Clock = X11SelectionReader::Clock;

// The largest INCR chunk we take; owners send a few hundred KiB.
constexpr std::size_t kChunkLimit = 16 * 1024 * 1024;

// Memory that Xlib hands out must go back through XFree, not delete; with this deleter a
// unique_ptr returns it on every exit path.
struct XFreeDeleter {
    void operator()(void* data) const {
        if (data)
            XFree(data);
    }
};

// Throws instead of returning an empty optional, so the constructor's initializer list can build
// connection_ from it directly.
X11Connection openConnection(const std::string& displayName) {
    std::optional<X11Connection> connection = X11Connection::open(displayName);
    if (!connection)
        throw PlatformError::unavailable("X display '" + displayName + "' for reading the clipboard");
    return std::move(*connection);
}

} // namespace

// The fixed allowance plus the time the bytes take at kSlowestRate: 8 MiB gives 3 s + 2 s = 5 s.
// The division is done in doubles so that sizes below one second's worth still count, 1 MiB adding
// 0.25 s.
Clock::duration X11SelectionReader::conversionTime(std::size_t bytes) {
    const auto proportional = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(kSlowestRate)));
    return std::chrono::duration_cast<Clock::duration>(kConversionTime) + proportional;
}

// display_ is taken from connection_, so connection_ must stay declared before it. XInternAtom
// with False creates an atom that does not exist yet.
X11SelectionReader::X11SelectionReader(const std::string& displayName, const std::string& selection)
    : connection_(openConnection(displayName)), display_(connection_.display()) {
    selection_ = XInternAtom(display_, selection.c_str(), False);
    property_ = XInternAtom(display_, "SKARVO_SELECTION", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    incr_ = XInternAtom(display_, "INCR", False);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0)
        throw PlatformError::systemCall("clipboard reader wake-up eventfd", errno);
    makeWindow();
}

X11SelectionReader::~X11SelectionReader() {
    // The body runs before connection_ is destroyed, so the display is still open for these calls.
    XDestroyWindow(display_, window_);
    XFlush(display_);
    close(wake_);
}

// A tiny window that is never mapped. PropertyChangeMask is what makes the server report the
// property changes that incremental() waits for.
void X11SelectionReader::makeWindow() {
    window_ = XCreateSimpleWindow(display_, connection_.root(), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    XFlush(display_);
}

void X11SelectionReader::replaceWindow() {
    XDestroyWindow(display_, window_);
    makeWindow();
}

// Called from the stop callback in convert(), possibly on another thread, so it touches only the
// eventfd and makes no Xlib call.
void X11SelectionReader::wakeUp() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_, &one, sizeof one);
}

Window X11SelectionReader::owner() { return XGetSelectionOwner(display_, selection_); }

std::optional<std::vector<std::string>> X11SelectionReader::targets(Budget& budget, std::stop_token stop) {
    if (owner() == None)
        return std::nullopt;
    std::optional<Converted> answer = convert(targets_, 64 * 1024, budget, stop);
    // TARGETS must be a list of atoms, which Xlib delivers as format 32. An INCR answer ends here
    // too, since incremental() marks its result as format 8.
    if (!answer || answer->isOverLimit || answer->type != XA_ATOM || answer->format != 32)
        return std::nullopt;
    std::vector<std::string> names;
    for (unsigned long atom : answer->items) {
        if (atom == None)
            continue;
        std::unique_ptr<char, XFreeDeleter> name(XGetAtomName(display_, static_cast<Atom>(atom)));
        if (name)
            names.emplace_back(name.get());
    }
    return names;
}

SelectionFetched X11SelectionReader::fetch(const std::string& target, std::size_t limit, Budget& budget,
                                           std::stop_token stop) {
    if (Clock::now() >= budget.deadline())
        return {}; // the read's time went on the targets before this one
    std::optional<Converted> answer = convert(XInternAtom(display_, target.c_str(), False), limit, budget, stop);
    if (!answer)
        return {};
    // Told apart from a failure, so the caller can see that the target exists but is too large.
    if (answer->isOverLimit)
        return SelectionFetched::overLimit();
    if (answer->format != 8)
        return {};
    return {std::move(answer->bytes)};
}

template <typename Wanted>
std::optional<XEvent> X11SelectionReader::await(Wanted wanted, Clock::time_point deadline, const std::stop_token& stop) {
    for (;;) {
        // Events already received are examined before the deadline, so an answer that is in the
        // queue counts even when time has just run out. Events that do not match are dropped.
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (wanted(event))
                return event;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline || stop.stop_requested())
            return std::nullopt;
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
        // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would make poll return at once
        // and the loop spin until the deadline.
        const auto millis = std::clamp<std::int64_t>(
            std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count(), 0, INT_MAX);
        ::poll(fds, 2, static_cast<int>(millis));
        // Resets the eventfd's counter, or each later poll would return immediately. A stop that
        // arrives between the check above and poll is not lost, because the eventfd stays readable
        // until this read.
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t ignored = ::read(wake_, &count, sizeof count);
        }
    }
}

std::optional<X11SelectionReader::Property> X11SelectionReader::takeProperty(std::size_t limit) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    // The length is in 4-byte units, with a little spare so that a property of exactly `limit`
    // bytes is read whole: 65536 gives 16386 units, or 65544 bytes.
    const long length = static_cast<long>(std::min<std::size_t>(limit / 4 + 2, LONG_MAX / 4));
    // Deleted only when read whole, which for INCR asks for the next chunk.
    if (XGetWindowProperty(display_, window_, property_, 0, length, True, AnyPropertyType, &type, &format, &count,
                           &after, &raw) != Success)
        return std::nullopt;
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    Property property;
    property.value.type = type;
    property.value.format = format;
    // `after` is the number of bytes left unread; above zero, the server has also kept the
    // property.
    property.isComplete = after == 0;
    if (!data)
        return property;
    // Any other format leaves both containers empty while the format is still recorded, so callers
    // must check it before trusting the emptiness.
    if (format == 8)
        property.value.bytes.assign(data.get(), data.get() + count);
    else if (format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data.get()); // Xlib hands out longs
        property.value.items.assign(items, items + count);
    }
    return property;
}

std::optional<X11SelectionReader::Converted> X11SelectionReader::convert(Atom target, std::size_t limit, Budget& budget,
                                                                          const std::stop_token& stop) {
    // Lives as long as the conversion, so a stop interrupts the INCR waits as well. If stop was
    // already requested, the callback runs right here.
    const std::stop_callback wake(stop, [this] { wakeUp(); });
    const Clock::time_point started = Clock::now();
    // Clears what an earlier conversion may have left, so that old data is not read as this
    // answer.
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, selection_, target, property_, window_, CurrentTime);
    XFlush(display_);
    const Window window = window_;
    const std::optional<XEvent> notified = await(
        [&](const XEvent& e) {
            // The target is compared too, so a late answer to an earlier request for another
            // target is passed over.
            return e.type == SelectionNotify && e.xselection.requestor == window && e.xselection.selection == selection_ &&
                   e.xselection.target == target;
        },
        std::min(started + kStepTimeout, budget.deadline()), stop);
    // A property of None is the owner's way of refusing the conversion.
    if (!notified || notified->xselection.property == None)
        return std::nullopt;
    std::optional<Property> first = takeProperty(limit);
    if (!first)
        return std::nullopt;
    // Counted before the INCR wait, since received bytes move the budget's deadline later.
    budget.received(first->value.bytes.size() + first->value.items.size() * sizeof(long));
    if (first->value.type != incr_) {
        if (!first->isComplete) {
            // More than we keep: the rest is left in the property, which the next conversion deletes.
            XDeleteProperty(display_, window_, property_);
            Converted over;
            over.isOverLimit = true;
            return over;
        }
        return std::move(first->value);
    }
    // INCR: the property names a lower bound of the size; reading it asked for the first chunk.
    const std::size_t announced = first->value.items.empty() ? 0 : first->value.items.front();
    // The property change that announced INCR came before the SelectionNotify and was dropped by
    // the wait above, so incremental() does not mistake it for a chunk.
    std::optional<Converted> whole = incremental(announced, limit, budget, stop);
    if (!whole || whole->isOverLimit)
        replaceWindow(); // the owner is still sending: its chunks go nowhere from now on
    return whole;
}

std::optional<X11SelectionReader::Converted> X11SelectionReader::incremental(std::size_t announced, std::size_t limit,
                                                                              Budget& budget,
                                                                              const std::stop_token& stop) {
    Converted whole;
    // Refused before any chunk is taken, which also keeps the reserve below within `limit`.
    if (announced > limit) {
        whole.isOverLimit = true;
        return whole;
    }
    whole.format = 8;
    whole.bytes.reserve(announced);
    const Window window = window_;
    for (;;) {
        const bool arrived = await(
                                 [&](const XEvent& e) {
                                     // Only new values count: our own deletions after each chunk
                                     // raise PropertyNotify as well, with another state.
                                     return e.type == PropertyNotify && e.xproperty.window == window &&
                                            e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
                                 },
                                 std::min(Clock::now() + kStepTimeout, budget.deadline()), stop)
                                 .has_value();
        if (!arrived)
            return std::nullopt;
        std::optional<Property> chunk = takeProperty(kChunkLimit);
        if (!chunk || !chunk->isComplete || chunk->value.format != 8)
            return std::nullopt; // only 8-bit chunks carry the data, and only an empty one ends it
        budget.received(chunk->value.bytes.size());
        if (chunk->value.bytes.empty())
            return whole;
        // The announced size is only a lower bound, so the sum is checked before appending: with a
        // limit of 100 and 60 bytes held, a chunk of 50 ends the transfer as over the limit.
        if (whole.bytes.size() + chunk->value.bytes.size() > limit) {
            Converted over;
            over.isOverLimit = true;
            return over;
        }
        whole.type = chunk->value.type;
        whole.bytes.insert(whole.bytes.end(), chunk->value.bytes.begin(), chunk->value.bytes.end());
    }
}

} // namespace skarvo
