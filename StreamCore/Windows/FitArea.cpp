// FitArea.cpp
#include "StreamCore/Windows/FitArea.hpp"

namespace skarvo {

bool FitArea::isPlausible() const {
    // Written so that every comparison with NaN makes the answer false.
    return width >= 100 && width <= 4000 && height >= 100 && height <= 4000 && pixelScale >= 1 && pixelScale <= 4;
}

void toJson(JsonOut& out, const FitArea& area) {
    out.encode("width", area.width);
    out.encode("height", area.height);
    out.encode("pixelScale", area.pixelScale);
    out.encode("device", area.device);
}

void fromJson(const JsonIn& in, FitArea& area) {
    area.width = in.decode<double>("width");
    area.height = in.decode<double>("height");
    area.pixelScale = in.decode<double>("pixelScale");
    area.device = in.decode<FitDevice>("device");
}

} // namespace skarvo
