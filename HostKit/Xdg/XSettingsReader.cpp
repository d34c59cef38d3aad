// XSettingsReader.cpp
#include "HostKit/Xdg/XSettingsReader.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace skarvo {
namespace {

// Looks up one string setting by name in the binary blob that the desktop's settings manager keeps
// on the X server. read() opens a connection, interns two atoms, finds the window owning the
// selection, fetches its property and hands the bytes to stringIn(), which walks the settings in
// order through an XSettingsBlobReader. The reader's methods share one position, so they must be
// called in the exact order of the blob's layout, and a failed call ends the parse. Replies and
// the connection sit in owning pointers, so every early return releases them.
struct XSettingsReplyFree {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using XSettingsReply = std::unique_ptr<Reply, XSettingsReplyFree>;

struct XSettingsDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

constexpr std::uint8_t kXSettingsString = 1;

// Reads the blob's numbers in the byte order it declares, never past its end.
class XSettingsBlobReader {
public:
    // Keeps a view, not a copy: the blob must outlive the reader and the texts that padded()
    // returns.
    XSettingsBlobReader(std::span<const std::uint8_t> blob, bool mostSignificantFirst)
        : blob_(blob), mostSignificantFirst_(mostSignificantFirst) {}

    bool skip(std::size_t count) {
        // at_ never passes the blob's end, so this subtraction cannot wrap, while at_ + count
        // could for a huge count. A refused call leaves the position where it was.
        if (count > blob_.size() - at_)
            return false;
        at_ += count;
        return true;
    }
    std::optional<std::uint32_t> number(std::size_t width) {
        if (width > blob_.size() - at_)
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            // The most significant byte is taken first in either order: bytes 01 02 give 0x0102,
            // or 0x0201 when the blob is least significant first. The result holds 32 bits, so
            // width may be 4 at most.
            const std::uint32_t byte = blob_[at_ + (mostSignificantFirst_ ? i : width - 1 - i)];
            value = value << 8 | byte;
        }
        at_ += width;
        return value;
    }
    // `count` bytes as text, then the padding to a multiple of four.
    std::optional<std::string_view> padded(std::size_t count) {
        // A count of 5 becomes 5 + 3 = 8; the outer % 4 keeps a count of 8 at 8 instead of 12.
        const std::size_t paddedCount = count + (4 - count % 4) % 4;
        // The bare count is tested too, because rounding up can wrap where std::size_t has 32
        // bits: 0xFFFFFFFF + 1 is 0, which would pass the second test alone.
        if (count > blob_.size() - at_ || paddedCount > blob_.size() - at_)
            return std::nullopt;
        const std::string_view text(reinterpret_cast<const char*>(blob_.data() + at_), count);
        at_ += paddedCount;
        return text;
    }

private:
    std::span<const std::uint8_t> blob_;
    bool mostSignificantFirst_;
    std::size_t at_ = 0;
};

// The 1 asks for an existing atom only, so a look-up creates nothing on the server; an unknown
// name and a failed request both come back as XCB_ATOM_NONE.
xcb_atom_t xsettingsAtom(xcb_connection_t* connection, const std::string& name) {
    const XSettingsReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace

std::optional<std::string> XSettingsReader::stringIn(std::span<const std::uint8_t> blob, std::string_view name) {
    if (blob.empty())
        return std::nullopt;
    XSettingsBlobReader reader(blob, blob[0] == 1);
    if (!reader.skip(4) || !reader.number(4)) // the byte order and padding, the serial
        return std::nullopt;
    const std::optional<std::uint32_t> count = reader.number(4);
    if (!count)
        return std::nullopt;
    // Each setting takes 12 bytes at least, so the blob's size bounds the loop whatever it claims.
    for (std::uint32_t index = 0; index < *count; ++index) {
        const std::optional<std::uint32_t> type = reader.number(1);
        std::optional<std::uint32_t> nameLength;
        if (!type || !reader.skip(1) || !(nameLength = reader.number(2)))
            return std::nullopt;
        const std::optional<std::string_view> settingName = reader.padded(*nameLength);
        if (!settingName || !reader.number(4)) // the serial of its last change
            return std::nullopt;
        switch (*type) {
        case 0: // an integer
            if (!reader.skip(4))
                return std::nullopt;
            continue;
        case kXSettingsString: {
            const std::optional<std::uint32_t> length = reader.number(4);
            const std::optional<std::string_view> value = length ? reader.padded(*length) : std::nullopt;
            if (!value)
                return std::nullopt;
            // Tested for string settings only, so an integer or colour of the same name is passed
            // over, and the first match wins. The value is copied because the view points into the
            // caller's blob.
            if (*settingName == name)
                return std::string(*value);
            continue;
        }
        case 2: // a colour: four 16-bit channels
            if (!reader.skip(8))
                return std::nullopt;
            continue;
        default:
            return std::nullopt; // a type of unknown size: nothing after it can be found
        }
    }
    return std::nullopt;
}

std::optional<std::string> XSettingsReader::read(const std::string& displayName, std::string_view name) {
    // xcb_connect stores the display's screen number here, and the selection's name depends on it:
    // ":0.1" leads to _XSETTINGS_S1.
    int screen = 0;
    const std::unique_ptr<xcb_connection_t, XSettingsDisconnect> connection(
        xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screen));
    // xcb_connect returns a connection object even when it fails, so the error must be asked for,
    // and the object still has to be disconnected.
    if (xcb_connection_has_error(connection.get()))
        return std::nullopt;
    const xcb_atom_t selection = xsettingsAtom(connection.get(), "_XSETTINGS_S" + std::to_string(screen));
    const xcb_atom_t property = xsettingsAtom(connection.get(), "_XSETTINGS_SETTINGS");
    if (selection == XCB_ATOM_NONE || property == XCB_ATOM_NONE)
        return std::nullopt; // never interned: no settings manager ever ran on this server
    const XSettingsReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection.get(), xcb_get_selection_owner(connection.get(), selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // The length is given in 32-bit units: 64 * 1024 / 4 = 16384. A longer property arrives cut
    // off, and a setting beyond the cut counts as absent.
    const XSettingsReply<xcb_get_property_reply_t> settings(xcb_get_property_reply(
        connection.get(),
        xcb_get_property(connection.get(), 0, owner->owner, property, property, 0, kMaxBytes / 4), nullptr));
    // For a property of another type the server answers with the actual type and no bytes; format
    // 8 means the value is plain bytes.
    if (!settings || settings->type != property || settings->format != 8)
        return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(settings.get()));
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(settings.get()));
    return stringIn({bytes, length}, name);
}

} // namespace skarvo
