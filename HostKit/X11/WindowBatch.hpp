// WindowBatch.hpp
//
// What the window listing reads of many windows, in one round trip: every request for every
// window (attributes, geometry, position on the root, the properties of kBatchedProperties) and
// one X-Resource query for the owners' processes of them all are sent through XCB on the
// listing's own Xlib connection before any reply is read. A window gone meanwhile answers
// errors, which stay with their replies (they never reach Xlib's error handler), and reads as
// gone. Reading a further property of every window is one row in the table and one name in
// the enum.
// A text (a title, a class) is read only as far as its first kTextReadBytes bytes, and handed
// on cut to at most kTextBytes on a character boundary: any client can set a title of megabytes,
// and the lists sent to the phone carry every title.
// Used on the thread that owns the connection, like the connection itself.
#pragma once

#include "HostKit/X11/Connection.hpp"

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

class X11WindowBatch {
public:
    // The properties read of every window, as named in kBatchedProperties.
    enum class Property { netWMState, wmState, netWMDesktop, windowType, netWMName, wmName, wmClass, netWMPID, count };
    static constexpr std::size_t kTextReadBytes = 4096;
    static constexpr std::size_t kTextBytes = 1024;

    struct Attributes {
        bool viewable = false;
        bool inputOnly = false;
        bool overrideRedirect = false;
        int width = 0;
        int height = 0;
        // The window's origin on the root; none when the window is on another screen.
        std::optional<std::pair<int, int>> position;
    };

    // Sends every request, then reads every reply.
    X11WindowBatch(const X11Connection& connection, const std::vector<Window>& windows);

    // Of the window at `index` in the list given; none when it is gone.
    const std::optional<Attributes>& attributes(std::size_t index) const { return windows_[index].attributes; }
    // A property of 32-bit items of the table's type; none when missing, of another type or
    // format, or gone.
    std::optional<std::vector<unsigned long>> cardinals(std::size_t index, Property property) const;
    std::optional<unsigned long> cardinal(std::size_t index, Property property) const;
    // A text property as UTF-8 (see X11Connection::text), cut to kTextBytes.
    std::optional<std::string> text(std::size_t index, Property property) const;
    // WM_CLASS's class, else its instance name, cut to kTextBytes; none when missing or both are
    // empty.
    std::optional<std::string> applicationName(std::size_t index) const;
    // The process the server names as the window's owner; none for a remote client, or when
    // the server cannot tell.
    std::optional<std::int32_t> serverPID(std::size_t index) const { return windows_[index].serverPID; }

    // `text` cut to at most kTextBytes, on a character boundary.
    static std::string cutText(std::string_view text);
    // A property reply's 32-bit items when it has `type`, as cardinals() reads them.
    static std::optional<std::vector<unsigned long>> cardinalsOf(const xcb_get_property_reply_t* reply, Atom type);

private:
    struct FreeReply {
        void operator()(void* reply) const { std::free(reply); }
    };
    using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeReply>;
    struct Read {
        std::optional<Attributes> attributes;
        std::array<PropertyReply, static_cast<std::size_t>(Property::count)> properties;
        std::optional<std::int32_t> serverPID;
    };

    const xcb_get_property_reply_t* reply(std::size_t index, Property property) const;

    const X11Connection& connection_;
    std::vector<Read> windows_;
};

} // namespace skarvo
