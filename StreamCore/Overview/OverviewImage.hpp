// OverviewImage.hpp
//
// A window thumbnail or an app icon on its way to the phone, one per image frame; pictures
// never travel inside JSON. The frame payload is big-endian without padding:
//
//   offset  size   field
//   0       1      subject kind: 1 window, 2 app
//   1       1      format: 1 JPEG, 2 PNG
//   2       2      pixel width, clamped to 0…65535
//   4       2      pixel height, clamped the same way
//   6       8      capturedNanos
//   14      4      captureMicros
//   18      4      encodeMicros
//   22      4      window: the window id
//   22      1 + n  app: n, then the n bytes of the bundle identifier's UTF-8 form, n ≤ 255
//   then    4      L, the image byte count
//   then    L      the image file
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Wire/Frame.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace skarvo {

// A window's thumbnail; the id is the window's OverviewWindow id.
struct OverviewImageSubjectWindow {
    std::uint32_t id = 0;
    bool operator==(const OverviewImageSubjectWindow&) const = default;
};

// An app's icon.
struct OverviewImageSubjectApp {
    std::string bundleID;
    // Canonically equivalent identifiers are the same app; hashing agrees (it hashes the NFC form).
    bool operator==(const OverviewImageSubjectApp& other) const;
};

struct OverviewImage {
    struct Subject {
        using Window = OverviewImageSubjectWindow;
        using App = OverviewImageSubjectApp;
        enum class Kind { window, app };

        std::variant<Window, App> value;

        static Subject window(std::uint32_t id) { return Subject{Window{id}}; }
        static Subject app(std::string bundleID) { return Subject{App{std::move(bundleID)}}; }
        Kind kind() const { return static_cast<Kind>(value.index()); }

        bool operator==(const Subject&) const = default;
    };

    enum class Format : std::uint8_t { jpeg = 1, png = 2 };

    // The most bundle-identifier bytes a frame carries.
    static constexpr std::size_t maxBundleIDBytes = 255;

    Subject subject;
    Format format = Format::jpeg;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::uint64_t capturedNanos = 0; // when the picture was taken, the Host's uptime clock
    std::uint32_t captureMicros = 0; // how long taking it took
    std::uint32_t encodeMicros = 0;  // how long encoding it took
    Bytes data;                      // the complete JPEG or PNG file

    // The image frame. Never fails. A bundle identifier longer than 255 bytes is cut to its
    // longest prefix of whole scalars within 255 bytes, so the phone can always read it back;
    // malformed UTF-8 in it is sent repaired, for the same reason.
    Frame frame() const;

    // Reads an image frame's payload, front to back. Errors, in the order they can arise:
    // truncated (nothing there); unknownImageFormat(byte) or truncated (the second byte); truncated
    // (a fixed field up to offset 22); unknownImageSubject(byte), only once all 22 fixed bytes are
    // there; truncated (window id, identifier length or bytes); invalidText (identifier bytes not
    // UTF-8); truncated (image count or bytes). Bytes after the image are ignored.
    static OverviewImage fromPayload(ByteView payload);

    bool operator==(const OverviewImage&) const = default;
};

constexpr std::uint8_t rawValue(OverviewImage::Format format) noexcept { return static_cast<std::uint8_t>(format); }

// The format of a raw byte: 1 JPEG, 2 PNG, nothing otherwise.
constexpr std::optional<OverviewImage::Format> overviewImageFormatFromRawValue(std::uint8_t raw) noexcept {
    if (raw == rawValue(OverviewImage::Format::jpeg))
        return OverviewImage::Format::jpeg;
    if (raw == rawValue(OverviewImage::Format::png))
        return OverviewImage::Format::png;
    return std::nullopt;
}

} // namespace skarvo

template <> struct std::hash<skarvo::OverviewImage::Subject> {
    std::size_t operator()(const skarvo::OverviewImage::Subject& subject) const;
};
