// QrMatrix.cpp

#include "Skarvo/App/Views/QrMatrix.hpp"

#include <qrencode.h>

#include <memory>

namespace skarvo {

std::optional<QrMatrix> QrMatrix::encode(std::string_view message) {
    // QRcode_encodeData takes the bytes with their length, so a text holding a zero byte is
    // neither cut short nor read past its end.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(message.size()), reinterpret_cast<const unsigned char*>(message.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width < 1) {
        return std::nullopt;
    }
    QrMatrix matrix;
    matrix.size = code->width;
    const std::size_t count = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    matrix.modules.resize(count);
    // libqrencode sets bit 0 of each byte for a dark module; the other bits describe the module's
    // role in the symbol.
    for (std::size_t index = 0; index < count; ++index) {
        matrix.modules[index] = (code->data[index] & 1) != 0;
    }
    return matrix;
}

} // namespace skarvo
