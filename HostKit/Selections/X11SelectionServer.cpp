// X11SelectionServer.cpp
#include "HostKit/Selections/X11SelectionServer.hpp"

#include <X11/Xatom.h>

#include <algorithm>
#include <utility>

namespace skarvo {

// Serves an X selection to other clients by writing each answer into a property on the requestor's
// window and then sending SelectionNotify. own() and lose() set what answer() may hand out through
// serve(). Data above kChunkBytes becomes an entry in outgoing_, which propertyDeleted() then
// advances one chunk per deletion. Those entries don't depend on owns_ or offered_, so a change of
// ownership leaves them running. The caller passes in the events and the clock, and pairs
// nextDeadline() with dropStalled() to expire idle transfers.
X11SelectionServer::X11SelectionServer(Display* display, Window window, Atoms atoms)
    : display_(display), window_(window), atoms_(atoms) {}

void X11SelectionServer::own(std::map<Atom, std::shared_ptr<const Bytes>> targets, Time time) {
    owns_ = true;
    since_ = time;
    offered_ = std::move(targets);
}

void X11SelectionServer::lose() {
    owns_ = false;
    offered_.clear();
}

void X11SelectionServer::answer(const XSelectionRequestEvent& request, Clock::time_point now) {
    // Obsolete requestors name no property: the target's name is used instead (ICCCM 2.2).
    const Atom property = request.property == None ? request.target : request.property;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // serve() runs before the event is sent, so the data is already in the property when the
    // requestor hears of it. A property of None tells the requestor that the request was refused.
    reply.xselection.property = serve(request, property, now) ? property : None;
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
}

bool X11SelectionServer::serve(const XSelectionRequestEvent& request, Atom property, Clock::time_point now) {
    // A request older than our ownership was meant for the previous owner.
    if (!owns_ || request.owner != window_ || request.selection != atoms_.selection ||
        (request.time != CurrentTime && since_ != CurrentTime && request.time < since_))
        return false;
    if (request.target == atoms_.targets) {
        // Xlib takes format 32 data as an array of long, even where long has 64 bits, so the atoms
        // are widened rather than packed as 32-bit integers.
        std::vector<long> list{static_cast<long>(atoms_.targets), static_cast<long>(atoms_.timestamp)};
        for (const auto& [target, data] : offered_)
            list.push_back(static_cast<long>(target));
        XChangeProperty(display_, request.requestor, property, atoms_.atom, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        return true;
    }
    if (request.target == atoms_.timestamp) {
        const long time = static_cast<long>(since_);
        XChangeProperty(display_, request.requestor, property, atoms_.integer, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        return true;
    }
    const auto offered = offered_.find(request.target);
    if (offered == offered_.end())
        return false; // MULTIPLE and anything not offered
    const std::shared_ptr<const Bytes>& data = offered->second;
    // Exactly 262144 bytes still go in one piece; one byte more starts an INCR transfer.
    if (data->size() <= kChunkBytes) {
        XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace, data->data(),
                        static_cast<int>(data->size()));
        return true;
    }
    // The requestor's deletions drive the transfer: we watch its properties from now on.
    XSelectInput(display_, request.requestor, PropertyChangeMask);
    const long size = static_cast<long>(data->size());
    XChangeProperty(display_, request.requestor, property, atoms_.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    // A new request on the same property replaces a transfer the requestor abandoned.
    std::erase_if(outgoing_, [&](const Outgoing& o) { return o.requestor == request.requestor && o.property == property; });
    // No data is sent yet: offset 0 waits for the requestor to delete the size property just
    // written.
    outgoing_.push_back({request.requestor, property, request.target, data, 0, now + kStalledTransfer});
    return true;
}

void X11SelectionServer::propertyDeleted(const XPropertyEvent& event, Clock::time_point now) {
    // Writing a chunk to a watched window also raises a PropertyNotify, with state
    // PropertyNewValue; reacting to it would overwrite a chunk not yet read.
    if (event.state != PropertyDelete)
        return;
    const auto found = std::find_if(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& o) {
        return o.requestor == event.window && o.property == event.atom;
    });
    if (found == outgoing_.end())
        return;
    // For 600 KiB, successive deletions send 262144, 262144 and 90112 bytes. The offset then
    // equals the size, so the next deletion gives a count of 0 and writes the closing empty chunk.
    const std::size_t remaining = found->data->size() - found->offset;
    const std::size_t count = std::min(remaining, kChunkBytes);
    XChangeProperty(display_, found->requestor, found->property, found->type, 8, PropModeReplace,
                    found->data->data() + found->offset, static_cast<int>(count));
    XFlush(display_);
    if (count == 0) {
        // The empty chunk ends the transfer; the requestor's window is no longer watched once
        // none of its transfers is left.
        const Window requestor = found->requestor;
        // erase() invalidates found, which is why the window was copied first.
        outgoing_.erase(found);
        if (std::none_of(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& o) { return o.requestor == requestor; }))
            XSelectInput(display_, requestor, NoEventMask);
        return;
    }
    found->offset += count;
    found->deadline = now + kStalledTransfer;
}

// Empty when no transfer is under way, so there is nothing to wait for.
std::optional<X11SelectionServer::Clock::time_point> X11SelectionServer::nextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const Outgoing& o : outgoing_)
        if (!next || o.deadline < *next)
            next = o.deadline;
    return next;
}

void X11SelectionServer::dropStalled(Clock::time_point now) {
    // The comparison includes equality, so a call made exactly at nextDeadline() removes that
    // transfer.
    std::erase_if(outgoing_, [now](const Outgoing& o) { return o.deadline <= now; });
}

} // namespace skarvo
