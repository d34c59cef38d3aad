// TestAppFiles.hpp
//
// Files of a desktop's app folders for the app tests: desktop entries and square PNG icons,
// written under a test's temporary folders.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace skarvo::test {

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// An application entry with the given name and Exec line, and further lines.
inline std::string desktopEntry(const std::string& name, const std::string& exec, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

// A square PNG of the given side, opaque red.
inline void writePNG(const std::filesystem::path& path, std::uint32_t side) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 0);
    for (std::size_t at = 0; at < rgba.size(); at += 4) {
        rgba[at] = 200;
        rgba[at + 3] = 255;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = side;
    image.height = side;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr));
}

} // namespace skarvo::test
