// PictureFit.hpp
//
// Where a window's pixels go in a stream picture of fixed size. A picture is the window's size
// rounded down to even sides (4:2:0), so an odd-sized window is one column or row wider than
// its picture: that last column or row is left out (cropped), not scaled away, and the content
// rectangle says so exactly (it reaches past the picture's far edge by that pixel), so that a
// point the phone gives maps back to the very pixel it showed. Any other difference (a window
// resized and not yet given pictures of its new size) is letterboxed: scaled with its aspect
// kept, with bars.
#pragma once

#include "StreamCore/Video/PictureSize.hpp"

namespace skarvo {

struct PictureFit {
    Letterbox box;      // the area of the picture the window's pixels fill, and the content rectangle
    bool scales = false; // false: the window's pixels go in one to one (the area's size is read from them)
};

PictureFit pictureFit(PictureSize window, PictureSize picture);

} // namespace skarvo
