// PictureFit.cpp
#include "HostKit/Video/PictureFit.hpp"

namespace skarvo {
namespace {

// The window is the picture plus at most the one column and row that rounding to even took.
bool onlyRoundedDown(std::int64_t window, std::int64_t picture) { return window == picture || window == picture + 1; }

} // namespace

PictureFit pictureFit(PictureSize window, PictureSize picture) {
    if (window.width <= 0 || window.height <= 0 || picture.width <= 0 || picture.height <= 0)
        return PictureFit{letterbox(window, picture), false};
    if (!onlyRoundedDown(window.width, picture.width) || !onlyRoundedDown(window.height, picture.height)) {
        const Letterbox box = letterbox(window, picture);
        return PictureFit{box, PictureSize{box.area.width, box.area.height} != window};
    }
    PictureFit fit;
    fit.box.area = PictureArea{0, 0, picture.width, picture.height};
    fit.box.content = PlaneRect{0, 0, static_cast<double>(window.width) / static_cast<double>(picture.width),
                                static_cast<double>(window.height) / static_cast<double>(picture.height)};
    return fit;
}

} // namespace skarvo
