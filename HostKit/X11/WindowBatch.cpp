// WindowBatch.cpp
#include "HostKit/X11/WindowBatch.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

#include <X11/Xatom.h>
#include <xcb/res.h>

#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace skarvo {
namespace {

using Atoms = X11Connection::Atoms;
using Property = X11WindowBatch::Property;

// A property read of every window: its name, and the type asked for (a fixed atom, or one of
// the connection's; AnyPropertyType for texts, whose type says their encoding).
// Properties of any length, as the single reads take them (the length counts 32-bit units).
constexpr std::uint32_t kWholeProperty = UINT32_MAX / 4;
// The protocol counts property lengths in units of four bytes: 4096 bytes are 1024 units.
constexpr std::uint32_t kTextUnits = X11WindowBatch::kTextReadBytes / 4;

// One row of the table: which property to ask for, the type its reply must have and how much of it
// to fetch. The constructor sends the requests from these rows, and cardinals() goes back to them
// to check the type.
struct BatchedProperty {
    Property property;
    // A pointer to a member, since atom numbers are known only once a connection is open, while
    // the table is fixed at compile time.
    Atom Atoms::*name;
    Atom type;
    // When set, it takes the place of `type`, for a property whose type is itself an atom looked
    // up on the connection.
    Atom Atoms::*namedType = nullptr;
    std::uint32_t units = kWholeProperty; // how much of it is read, in 32-bit units
};

// The enum's value is the row's index here and in the stored replies, so the rows must keep the
// enum's order.
constexpr BatchedProperty kBatchedProperties[] = {
    {Property::netWMState, &Atoms::netWMState, XA_ATOM},
    {Property::wmState, &Atoms::wmState, None, &Atoms::wmState},
    {Property::netWMDesktop, &Atoms::netWMDesktop, XA_CARDINAL},
    {Property::windowType, &Atoms::windowType, XA_ATOM},
    {Property::netWMName, &Atoms::netWMName, AnyPropertyType, nullptr, kTextUnits},
    {Property::wmName, &Atoms::wmName, AnyPropertyType, nullptr, kTextUnits},
    {Property::wmClass, &Atoms::wmClass, XA_STRING, nullptr, kTextUnits},
    {Property::netWMPID, &Atoms::netWMPID, XA_CARDINAL},
};
// Stops the build when a name is added to the enum without a row here, or the other way round.
static_assert(std::size(kBatchedProperties) == static_cast<std::size_t>(Property::count));

// The count alone would not notice two rows swapped, which would have one property's reply read
// under another's name.
constexpr bool inTableOrder() {
    for (std::size_t index = 0; index < std::size(kBatchedProperties); ++index)
        if (static_cast<std::size_t>(kBatchedProperties[index].property) != index)
            return false;
    return true;
}
static_assert(inTableOrder(), "kBatchedProperties lists the properties in the enum's order");

// Used both for the request and for checking the reply, so the two cannot disagree about the type.
Atom typeOf(const BatchedProperty& read, const Atoms& atoms) { return read.namedType ? atoms.*read.namedType : read.type; }

template <class Reply> std::unique_ptr<Reply, void (*)(void*)> owned(Reply* reply) { return {reply, std::free}; }

// The requests sent for one window, held until their replies are collected. The property cookies
// stand in table order.
struct Cookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
    std::array<xcb_get_property_cookie_t, std::size(kBatchedProperties)> properties;
};

// The process of each client among a client-ids reply's values, by the client's resource base.
std::unordered_map<std::uint32_t, std::int32_t> processesOf(const xcb_res_query_client_ids_reply_t* reply) {
    std::unordered_map<std::uint32_t, std::int32_t> processes;
    for (auto value = xcb_res_query_client_ids_ids_iterator(reply); value.rem > 0; xcb_res_client_id_value_next(&value)) {
        // Only a value that carries a process id, and at least one 32-bit word to read it from, is
        // used.
        if (!(value.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) ||
            xcb_res_client_id_value_value_length(value.data) < 1)
            continue;
        const std::uint32_t pid = *xcb_res_client_id_value_value(value.data);
        // Zero names no process, and a number above INT32_MAX would not fit the signed result.
        if (pid > 0 && pid <= static_cast<std::uint32_t>(INT32_MAX))
            processes.emplace(value.data->spec.client, static_cast<std::int32_t>(pid));
    }
    return processes;
}

} // namespace

// Works in two passes over the windows: the first only sends and keeps the cookies, the second
// waits for the replies in the same order. Waiting inside the first pass would cost a round trip
// per window. The connection is kept by reference and must outlive the batch, since cardinals()
// and text() still use it.
X11WindowBatch::X11WindowBatch(const X11Connection& connection, const std::vector<Window>& windows)
    : connection_(connection), windows_(windows.size()) {
    xcb_connection_t* xcb = connection.xcb();
    const Atoms& atoms = connection.atoms();
    const auto root = static_cast<xcb_window_t>(connection.root());
    std::vector<Cookies> cookies(windows.size());
    // Eleven requests a window, three fixed ones and eight properties: 50 windows send 550.
    for (std::size_t index = 0; index < windows.size(); ++index) {
        const auto window = static_cast<xcb_window_t>(windows[index]);
        Cookies& sent = cookies[index];
        sent.attributes = xcb_get_window_attributes(xcb, window);
        sent.geometry = xcb_get_geometry(xcb, window);
        sent.position = xcb_translate_coordinates(xcb, window, root, 0, 0);
        for (std::size_t read = 0; read < std::size(kBatchedProperties); ++read) {
            const BatchedProperty& property = kBatchedProperties[read];
            // The 0 after the connection leaves the property in place on the server, and the later
            // one starts the read at its beginning.
            sent.properties[read] = xcb_get_property(xcb, 0, window, static_cast<xcb_atom_t>(atoms.*property.name),
                                                     static_cast<xcb_atom_t>(typeOf(property, atoms)), 0,
                                                     property.units);
        }
    }
    // The owners in one query behind the rest: the server answers a window by the client its
    // number belongs to (the number's client bits), once per client, under that client's base.
    const std::uint32_t idMask = xcb_get_setup(xcb)->resource_id_mask;
    std::optional<xcb_res_query_client_ids_cookie_t> owners;
    if (connection.offersClientIDs() && !windows.empty()) {
        std::vector<xcb_res_client_id_spec_t> specs;
        specs.reserve(windows.size());
        for (const Window window : windows)
            specs.push_back({static_cast<std::uint32_t>(window), XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID});
        owners = xcb_res_query_client_ids(xcb, static_cast<std::uint32_t>(specs.size()), specs.data());
    }
    // Every reply is collected, errors included, so none is left for Xlib to find later.
    for (std::size_t index = 0; index < windows.size(); ++index) {
        Cookies& sent = cookies[index];
        xcb_generic_error_t* error = nullptr;
        const auto attributes = owned(xcb_get_window_attributes_reply(xcb, sent.attributes, &error));
        // An error is the caller's to free. The exchange also clears the pointer, so the same
        // error is not freed again after the next reply.
        std::free(std::exchange(error, nullptr));
        const auto geometry = owned(xcb_get_geometry_reply(xcb, sent.geometry, &error));
        std::free(std::exchange(error, nullptr));
        const auto position = owned(xcb_translate_coordinates_reply(xcb, sent.position, &error));
        std::free(std::exchange(error, nullptr));
        Read& read = windows_[index];
        for (std::size_t property = 0; property < std::size(kBatchedProperties); ++property) {
            read.properties[property].reset(xcb_get_property_reply(xcb, sent.properties[property], &error));
            std::free(std::exchange(error, nullptr));
        }
        // Only now may a vanished window be skipped: its property replies have been collected
        // above. Its attributes stay empty, which is how callers see that it is gone.
        if (!attributes || !geometry)
            continue;
        // Made from a value, not from nothing: clang decides whether a nested type with member
        // initialisers can be made from nothing before the enclosing class is complete, and says no.
        Attributes& described = read.attributes.emplace(Attributes{});
        described.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        described.inputOnly = attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
        described.overrideRedirect = attributes->override_redirect != 0;
        described.width = geometry->width;
        described.height = geometry->height;
        // A failed translation leaves the position empty but keeps the other attributes.
        if (position && position->same_screen)
            described.position = std::pair<int, int>(position->dst_x, position->dst_y);
    }
    if (owners) {
        xcb_generic_error_t* error = nullptr;
        const auto reply = owned(xcb_res_query_client_ids_reply(xcb, *owners, &error));
        std::free(error);
        // When the query fails, each serverPID just stays empty and the rest of the batch remains
        // usable.
        if (reply) {
            const std::unordered_map<std::uint32_t, std::int32_t> processes = processesOf(reply.get());
            // Windows of one client share a base, so one entry in the map can serve several of
            // them.
            for (std::size_t index = 0; index < windows.size(); ++index)
                if (const auto found = processes.find(static_cast<std::uint32_t>(windows[index]) & ~idMask);
                    found != processes.end())
                    windows_[index].serverPID = found->second;
        }
    }
}

// Null when the request failed. The reply stays owned by the batch, so the pointer must not be
// freed or outlive it. The index is not checked.
const xcb_get_property_reply_t* X11WindowBatch::reply(std::size_t index, Property property) const {
    return windows_[index].properties[static_cast<std::size_t>(property)].get();
}

std::optional<std::vector<unsigned long>> X11WindowBatch::cardinals(std::size_t index, Property property) const {
    return cardinalsOf(reply(index, property),
                       typeOf(kBatchedProperties[static_cast<std::size_t>(property)], connection_.atoms()));
}

std::optional<std::vector<unsigned long>> X11WindowBatch::cardinalsOf(const xcb_get_property_reply_t* read, Atom type) {
    // A property the window lacks answers with type None and format 0, and one of another type
    // names that type, so both end here.
    if (!read || read->type != type || read->format != 32)
        return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(read));
    // The length is in bytes: 12 bytes are 3 items. The items are packed 32-bit values, which the
    // vector's constructor widens to unsigned long one by one.
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(read)) / 4;
    return std::vector<unsigned long>(values, values + count);
}

std::optional<unsigned long> X11WindowBatch::cardinal(std::size_t index, Property property) const {
    const auto values = cardinals(index, property);
    // A property may exist with no items in it: cardinals() then gives an empty list, which counts
    // as no value here.
    if (!values || values->empty())
        return std::nullopt;
    return values->front();
}

std::optional<std::string> X11WindowBatch::text(std::size_t index, Property property) const {
    const xcb_get_property_reply_t* read = reply(index, property);
    if (!read)
        return std::nullopt;
    // The type goes along because it tells the encoding, the request having accepted any type.
    const std::optional<std::string> decoded =
        connection_.decodedText(read->type, read->format, static_cast<const unsigned char*>(xcb_get_property_value(read)),
                                static_cast<std::size_t>(xcb_get_property_value_length(read)));
    if (!decoded)
        return std::nullopt;
    // Cut after decoding, since the limit is meant for the UTF-8 handed on and not for the bytes
    // read.
    return cutText(*decoded);
}

std::string X11WindowBatch::cutText(std::string_view text) {
    // A text of exactly 1024 bytes still passes whole. One within the limit is copied as it is,
    // while a longer one goes through repairedUTF8 before it is cut.
    if (text.size() <= kTextBytes)
        return std::string(text);
    return UnicodeText::prefixFittingUTF8Bytes(UnicodeText::repairedUTF8(text), kTextBytes);
}

std::optional<std::string> X11WindowBatch::applicationName(std::size_t index) const {
    const xcb_get_property_reply_t* read = reply(index, Property::wmClass);
    // The class is fetched as XA_STRING in 8-bit units. A missing property or one of another type
    // fails this test.
    if (!read || read->type != XA_STRING || read->format != 8)
        return std::nullopt;
    // Two NUL-terminated strings: the instance name, then the class.
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(read));
    const std::string value(bytes, static_cast<std::size_t>(xcb_get_property_value_length(read)));
    const std::size_t end = value.find('\0');
    // With no NUL at all, `end` is npos and the whole value is the instance name.
    const std::string instance = value.substr(0, end);
    // For "xterm", NUL, "XTerm", NUL, `end` is 5 and the next NUL is at 11, so 11 - 5 - 1 = 5
    // characters are taken from position 6. Without a closing NUL the length comes out huge, and
    // substr stops at the end of the value.
    const std::string windowClass =
        end == std::string::npos ? std::string() : value.substr(end + 1, value.find('\0', end + 1) - end - 1);
    if (!windowClass.empty())
        return cutText(windowClass);
    if (!instance.empty())
        return cutText(instance);
    return std::nullopt;
}

} // namespace skarvo
