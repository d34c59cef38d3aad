// X11SelectionServer.hpp
//
// The owner's side of an X selection: after the clipboard took the selection it answers other
// programs' requests for TARGETS, TIMESTAMP and each offered target until another program takes
// the selection. Data larger than one chunk goes by INCR: the property first names the size,
// then each deletion by the requestor brings the next chunk, and an empty chunk ends it. A
// transfer under way keeps its own reference to the data, so it finishes even after the
// selection was lost; one whose requestor stops reading is dropped after kStalledTransfer.
// Xvfb runs no clipboard manager, so the data lives exactly as long as this owner holds it.
//
// Used only on the clipboard's thread, with its Display.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace skarvo {

class X11SelectionServer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kChunkBytes = 256 * 1024;
    static constexpr std::chrono::seconds kStalledTransfer{5};

    struct Atoms {
        Atom selection, targets, timestamp, incr, atom, integer;
    };

    X11SelectionServer(Display* display, Window window, Atoms atoms);

    // The selection is ours since `time`, offering these targets.
    void own(std::map<Atom, std::shared_ptr<const Bytes>> targets, Time time);
    // Another program took it.
    void lose();
    bool owns() const { return owns_; }
    Time ownedSince() const { return since_; }
    // The offered data, for reading our own selection without a round trip through the server.
    const std::map<Atom, std::shared_ptr<const Bytes>>& offered() const { return offered_; }

    void answer(const XSelectionRequestEvent& request, Clock::time_point now);
    // A requestor deleted a property: the next INCR chunk goes when it is one of ours.
    void propertyDeleted(const XPropertyEvent& event, Clock::time_point now);
    // When the next stalled transfer is due to be dropped.
    std::optional<Clock::time_point> nextDeadline() const;
    void dropStalled(Clock::time_point now);

private:
    struct Outgoing {
        Window requestor = 0;
        Atom property = 0;
        Atom type = 0;
        std::shared_ptr<const Bytes> data;
        std::size_t offset = 0;
        Clock::time_point deadline;
    };

    bool serve(const XSelectionRequestEvent& request, Atom property, Clock::time_point now);

    Display* display_;
    Window window_;
    Atoms atoms_;
    bool owns_ = false;
    Time since_ = CurrentTime;
    std::map<Atom, std::shared_ptr<const Bytes>> offered_;
    std::vector<Outgoing> outgoing_;
};

} // namespace skarvo
