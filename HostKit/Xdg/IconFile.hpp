// IconFile.hpp
//
// The bytes of an icon file or a theme's index. An icon path comes from desktop entries and theme
// folders that anyone may have written, so only a regular file is read: it is opened without
// blocking (a named pipe or a device is looked at and refused, never waited on for a writer)
// and read up to a cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

struct IconFile {
    std::vector<std::uint8_t> bytes;
    // The path, size and modification time it was read with (see origin()).
    std::string origin;

    // The file's bytes; none when it is not a regular file, is empty or larger than maxBytes,
    // or cannot be read.
    static std::optional<IconFile> read(const std::filesystem::path& path, std::size_t maxBytes);
    // The path, size and modification time of a regular file as one text, which changes when
    // the file is replaced or rewritten; empty when there is no regular file there.
    static std::string originOf(const std::filesystem::path& path);
    // Whether a regular file is there (following links); no file is opened.
    static bool isRegular(const std::filesystem::path& path);
};

} // namespace skarvo
