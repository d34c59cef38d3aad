// QrDrawGeometry.hpp
//
// Where a QR code of n modules goes in a canvas: whole-pixel modules (a scanner reads sharp edges
// best), a white quiet zone of four modules on every side, the square centred.
#pragma once

namespace skarvo {

struct QrDrawGeometry {
    int module = 0; // edge of one module
    int side = 0;   // edge of the white square, quiet zone included
    int x0 = 0;     // top-left corner of the white square
    int y0 = 0;

    bool operator==(const QrDrawGeometry&) const = default;
};

// `modules` per side without quiet zone, in a canvas `width` × `height`.
QrDrawGeometry qrDrawGeometry(int modules, double width, double height);

} // namespace skarvo
