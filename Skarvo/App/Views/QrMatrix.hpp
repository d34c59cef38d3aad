// QrMatrix.hpp
//
// A QR code as a square matrix of modules, without a quiet zone, first row at the top. It is made
// with error correction M from the text's UTF-8 bytes as they are (8-bit mode, case kept), so a
// scanner reads back exactly the text.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace skarvo {

struct QrMatrix {
    int size = 0;              // modules per side
    std::vector<bool> modules; // size × size, row-major from the top row, true for dark

    bool isDark(int row, int column) const { return modules[static_cast<std::size_t>(row * size + column)]; }
    bool operator==(const QrMatrix&) const = default;

    // Nothing when no code can hold the text.
    static std::optional<QrMatrix> encode(std::string_view message);
};

} // namespace skarvo
