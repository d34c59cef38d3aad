// ViewportLayout.cpp
#include "StreamCore/Viewing/ViewportLayout.hpp"

#include "StreamCore/Viewing/ViewportTuning.hpp"

#include <algorithm>
#include <cmath>

namespace skarvo {

namespace {

// The smallest zoom the logarithmic rubber band takes, so that 0 or a negative zoom still
// gives a finite result.
constexpr double kLeastRubberBandZoom = 0.0001;

// How far an overshoot x shows when the most it may ever show is `limit`: grows with x and
// never reaches the limit.
double rubberBand(double overshoot, double limit) {
    // The negated comparisons also turn NaN into 0, and they keep a zero limit out of the
    // division.
    if (!(limit > 0) || !(overshoot > 0))
        return 0;
    // Once the overshoot times the coefficient equals the limit, half the limit shows; at three
    // times the limit, three quarters shows.
    return (1 - 1 / (overshoot * ViewportTuning::rubberBandCoefficient / limit + 1)) * limit;
}

// One centre coordinate with its overshoot beyond `range` damped in screen points.
double rubberBandedCoordinate(double value, const ClosedInterval& range, double shown, double areaExtent) {
    if (!(shown > 0))
        return value;
    // The overshoot is turned into screen points for the damping and back afterwards, so the same
    // finger travel feels equally stiff at every zoom.
    if (value < range.lower)
        return range.lower - rubberBand((range.lower - value) * shown, areaExtent) / shown;
    if (value > range.upper)
        return range.upper + rubberBand((value - range.upper) * shown, areaExtent) / shown;
    return value;
}

// At either end of the interval an edge of the picture meets the edge of the area. With 800 points
// shown in an area of 400, half is 0.25 and the centre may lie from 0.25 to 0.75.
ClosedInterval centerInterval(double shown, double areaExtent) {
    if (shown > 0 && shown > areaExtent) {
        const double half = areaExtent / (2 * shown);
        return {half, 1 - half};
    }
    return {0.5, 0.5};
}

// The distance a point must move to lie between the margins on one axis, or 0.
double revealShift(double position, double areaStart, double areaExtent, double margin) {
    // A positive result moves the picture towards larger coordinates, as panning() expects.
    // revealing() caps the margin at half the extent, so the two zones don't overlap.
    if (position < areaStart + margin)
        return (areaStart + margin) - position;
    if (position > areaStart + areaExtent - margin)
        return (areaStart + areaExtent - margin) - position;
    return 0;
}

// The speed rises linearly from 0 at the margin's inner border to maxSpeed at the area's edge:
// with a margin of 40, a point 10 inside the start edge gets three quarters of maxSpeed. The sign
// is positive near the start edge and negative near the far one. Where a large margin makes the
// zones overlap, the start edge wins.
double edgeSpeed(double position, double areaStart, double areaExtent, double margin, double maxSpeed) {
    if (position < areaStart + margin)
        return maxSpeed * (1 - (position - areaStart) / margin);
    if (position > areaStart + areaExtent - margin)
        return -maxSpeed * (1 - (areaStart + areaExtent - position) / margin);
    return 0;
}

} // namespace

// Raising maxZoom to at least 1 keeps the range from 1 to maxZoom from being empty in clamped().
ViewportLayout::ViewportLayout(PlaneRect area, PlaneSize pictureSize, double maxZoom)
    : area(area), pictureSize(pictureSize), maxZoom(std::max(1.0, maxZoom)) {}

PlaneSize ViewportLayout::fitSize() const {
    if (!(pictureSize.width > 0 && pictureSize.height > 0 && area.width > 0 && area.height > 0))
        return {0, 0};
    // The smaller ratio makes both sides fit: a 1600 × 900 picture in a 400 × 800 area takes 0.25
    // and becomes 400 × 225. An empty picture or area gave a zero size above, which the methods
    // that divide by the shown size test for.
    const double scale = std::min(area.width / pictureSize.width, area.height / pictureSize.height);
    return {pictureSize.width * scale, pictureSize.height * scale};
}

PlaneSize ViewportLayout::shownSize(double zoom) const {
    const PlaneSize fit = fitSize();
    return {fit.width * zoom, fit.height * zoom};
}

PlanePoint ViewportLayout::pictureOrigin(const Viewport& view) const {
    const PlaneSize shown = shownSize(view.zoom);
    // The view's centre lands on the middle of the area, so the origin lies that fraction of the
    // shown size before the middle.
    return {area.midX() - view.center.x * shown.width, area.midY() - view.center.y * shown.height};
}

PlaneRect ViewportLayout::fitRect() const {
    const PlaneSize fit = fitSize();
    if (fit.width == 0 && fit.height == 0)
        return PlaneRect::zero;
    return {area.midX() - fit.width * 0.5, area.midY() - fit.height * 0.5, fit.width, fit.height};
}

PlaneRect ViewportLayout::pictureRect(const Viewport& view) const {
    const PlanePoint origin = pictureOrigin(view);
    const PlaneSize shown = shownSize(view.zoom);
    return {origin.x, origin.y, shown.width, shown.height};
}

std::optional<PlanePoint> ViewportLayout::normalized(PlanePoint screenPoint, const Viewport& view) const {
    const PlaneSize shown = shownSize(view.zoom);
    if (!(shown.width > 0 && shown.height > 0))
        return std::nullopt;
    const PlanePoint origin = pictureOrigin(view);
    // A point on the bars or outside the picture maps to the nearest picture edge.
    return PlanePoint{std::clamp((screenPoint.x - origin.x) / shown.width, 0.0, 1.0),
                      std::clamp((screenPoint.y - origin.y) / shown.height, 0.0, 1.0)};
}

// The inverse of normalized() for points on the picture. Nothing is clamped here, so the result
// may lie outside the area, which revealing() relies on to find how far to move.
PlanePoint ViewportLayout::point(PlanePoint normalizedPoint, const Viewport& view) const {
    const PlanePoint origin = pictureOrigin(view);
    const PlaneSize shown = shownSize(view.zoom);
    return {origin.x + normalizedPoint.x * shown.width, origin.y + normalizedPoint.y * shown.height};
}

CenterRange ViewportLayout::centerRange(double zoom) const {
    const PlaneSize shown = shownSize(zoom);
    return {centerInterval(shown.width, area.width), centerInterval(shown.height, area.height)};
}

Viewport ViewportLayout::clamped(const Viewport& view) const {
    // The zoom is limited first because the range allowed for the centre depends on it.
    const double zoom = std::min(maxZoom, std::max(1.0, view.zoom));
    const CenterRange range = centerRange(zoom);
    return {zoom, {range.x.clamp(view.center.x), range.y.clamp(view.center.y)}};
}

Viewport ViewportLayout::rubberBanded(const Viewport& view) const {
    // Zoom is damped as a logarithm, so overshoot counts as a ratio and stretches alike at both
    // ends: the result stays within a factor of zoomStretch below 1 or above maxZoom.
    const double stretch = std::log(ViewportTuning::zoomStretch);
    double zoom = view.zoom;
    if (view.zoom < 1)
        zoom = std::exp(-rubberBand(std::log(1 / std::max(view.zoom, kLeastRubberBandZoom)), stretch));
    else if (view.zoom > maxZoom)
        zoom = maxZoom * std::exp(rubberBand(std::log(view.zoom / maxZoom), stretch));
    // The centre is damped against the range at the already damped zoom, the one that will be
    // shown.
    const CenterRange range = centerRange(zoom);
    const PlaneSize shown = shownSize(zoom);
    return {zoom,
            {rubberBandedCoordinate(view.center.x, range.x, shown.width, area.width),
             rubberBandedCoordinate(view.center.y, range.y, shown.height, area.height)}};
}

Viewport ViewportLayout::zooming(const Viewport& view, double factor, PlanePoint anchor) const {
    const PlaneSize shown = shownSize(view.zoom);
    if (!(shown.width > 0 && shown.height > 0 && factor > 0))
        return view;
    const PlanePoint origin = pictureOrigin(view);
    // The picture point under the anchor stays under it. It is not clamped as in normalized(),
    // since a clamped value would make the picture jump when the anchor lies off it. On an axis
    // from 0 to 400 with 400 shown, anchor 100 and factor 2, the point is 0.25, the new origin
    // -100 and the new centre 0.375.
    const PlanePoint underAnchor{(anchor.x - origin.x) / shown.width, (anchor.y - origin.y) / shown.height};
    const double zoom = view.zoom * factor;
    const PlaneSize scaled = shownSize(zoom);
    const PlanePoint scaledOrigin{anchor.x - underAnchor.x * scaled.width, anchor.y - underAnchor.y * scaled.height};
    // Neither zoom nor centre is limited here, so the result may need clamped() or rubberBanded().
    return {zoom, {(area.midX() - scaledOrigin.x) / scaled.width, (area.midY() - scaledOrigin.y) / scaled.height}};
}

Viewport ViewportLayout::panning(const Viewport& view, PlanePoint translation) const {
    const PlaneSize shown = shownSize(view.zoom);
    if (!(shown.width > 0 && shown.height > 0))
        return view;
    // The centre moves against the finger: dragging 80 points to the right with 800 shown takes it
    // from 0.5 to 0.4.
    return {view.zoom, {view.center.x - translation.x / shown.width, view.center.y - translation.y / shown.height}};
}

PlanePoint ViewportLayout::centerVelocity(PlanePoint fingerVelocity, const Viewport& view) const {
    const PlaneSize shown = shownSize(view.zoom);
    if (!(shown.width > 0 && shown.height > 0))
        return PlanePoint::zero;
    return {-fingerVelocity.x / shown.width, -fingerVelocity.y / shown.height};
}

Viewport ViewportLayout::revealing(PlanePoint normalizedPoint, const Viewport& view, double margin) const {
    const PlanePoint shownAt = point(normalizedPoint, view);
    const double marginX = std::min(area.width * 0.5, margin);
    const double marginY = std::min(area.height * 0.5, margin);
    const PlanePoint shift{revealShift(shownAt.x, area.x, area.width, marginX),
                           revealShift(shownAt.y, area.y, area.height, marginY)};
    // A point already between the margins returns the view untouched, not even clamped.
    if (shift.x == 0 && shift.y == 0)
        return view;
    // Clamping comes last, so a point close to the picture's edge may end up nearer to the area's
    // edge than the margin asks.
    return clamped(panning(view, shift));
}

PlanePoint ViewportLayout::edgePanVelocity(PlanePoint screenPoint, double margin, double maxSpeed) const {
    // The margin is a divisor in edgeSpeed(), so it must be above 0.
    if (!(margin > 0) || !area.contains(screenPoint))
        return PlanePoint::zero;
    return {edgeSpeed(screenPoint.x, area.x, area.width, margin, maxSpeed),
            edgeSpeed(screenPoint.y, area.y, area.height, margin, maxSpeed)};
}

Viewport ViewportLayout::carrying(const Viewport& view, const ViewportLayout& previous) const {
    double zoom = 1;
    if (!view.isFit()) {
        const double previousWidth = previous.fitRect().width;
        const double width = fitRect().width;
        // Keeps the picture's width on screen across the change: zoom 3 at a fit width of 400
        // becomes 1.5 at 800. A view at fit goes to exactly 1, as does one where either layout has
        // no fit width.
        if (previousWidth > 0 && width > 0)
            zoom = std::max(1.0, view.zoom * previousWidth / width);
    }
    zoom = std::min(maxZoom, zoom);
    const CenterRange range = centerRange(zoom);
    return {zoom, {range.x.clamp(view.center.x), range.y.clamp(view.center.y)}};
}

} // namespace skarvo
