// SessionLog.cpp
#include "HostKit/Server/SessionLog.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "HostKit/Trust/RefusalNotice.hpp"

namespace skarvo::sessionLog {
namespace {

// Turns session events into info lines under one log category. Each event function builds its text
// from a fixed phrase plus the phone's or window's names, and hands it to write(), which drops it
// when the info level is off. Names set outside the host pass through shown() first, so they are
// quoted, kept to one line and bounded in length.
constexpr const char* kCategory = "session";
constexpr std::size_t kLongestShown = 200;

void write(const std::string& text) {
    if (HostLog::isEnabled(LogLevel::info))
        HostLog::write(LogLevel::info, kCategory, text);
}

std::string phone(const std::optional<PairedDevice>& device) {
    return device ? "phone " + shown(device->name) : std::string("a phone");
}

} // namespace

// Bytes from 0x80 up pass unchanged, so UTF-8 text survives, while a line break in a title becomes
// a space and cannot split the log line.
std::string shown(std::string_view text) {
    std::string out;
    std::size_t end = text.size();
    if (end > kLongestShown) {
        // text[end] is the first byte left out; while it is a continuation byte the cut would
        // split a character. A three-byte character starting at byte 199 has a continuation byte
        // at 200, so end moves back to 199 and the whole character is dropped.
        end = kLongestShown;
        // Back to the start of a UTF-8 character.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
    }
    out.reserve(end + 3);
    out.push_back('"');
    for (std::size_t at = 0; at < end; ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        out.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
    }
    if (end < text.size())
        out += "…";
    out.push_back('"');
    return out;
}

void paired(const PairedDevice& device) { write("paired " + phone(device)); }

void connected(const PairedDevice& device, ByteView address) {
    write(phone(device) + " connected from " + refusalAddressText(address));
}

void disconnected(const PairedDevice& device) { write(phone(device) + " disconnected"); }

void streamStarted(const std::optional<PairedDevice>& device, const HostStreamInfo& info) {
    write("stream started for " + phone(device) + ": window " + shown(info.windowTitle) + " of " + shown(info.appName));
}

void streamEnded(const std::optional<PairedDevice>& device) { write("stream ended for " + phone(device)); }

} // namespace skarvo::sessionLog
