// ViewportLayout.hpp
//
// Where the phone shows the streamed picture, and the geometry of zooming and panning it: the
// picture fitted into an area of the screen, scaled by the viewport's zoom and shifted so that
// the viewport's centre lies at the area's middle. Every operation is a small pure function
// that allocates nothing, so the view can call it on every touch and every display frame.
//
// Degenerate layouts (an area or picture without positive extent) have a fit size of zero;
// then there is no picture point under a touch, zooming and panning change nothing and the
// centre stays at 0.5 on both axes. Nothing here fails.
#pragma once

#include "StreamCore/Viewing/CenterRange.hpp"
#include "StreamCore/Viewing/Viewport.hpp"
#include "StreamCore/Windows/PlanePoint.hpp"
#include "StreamCore/Windows/PlaneRect.hpp"
#include "StreamCore/Windows/PlaneSize.hpp"

#include <optional>

namespace skarvo {

struct ViewportLayout {
    PlaneRect area;         // the part of the phone's screen that shows the picture, in screen points
    PlaneSize pictureSize;  // only its aspect ratio matters
    double maxZoom = 1;     // set directly, any value is kept as it is

    // Keeps at least 1 as the largest zoom: a layout that cannot even show the fit is no use.
    ViewportLayout(PlaneRect area, PlaneSize pictureSize, double maxZoom);

    // The picture fitted into the area and centred in it; all zero for a degenerate layout.
    PlaneRect fitRect() const;

    // Where the picture is drawn for a view, in screen points.
    PlaneRect pictureRect(const Viewport& view) const;

    // The picture point under a point of the screen, clamped to the picture's edges; nothing
    // when the shown picture has no extent.
    std::optional<PlanePoint> normalized(PlanePoint screenPoint, const Viewport& view) const;

    // The screen point showing a normalised picture point; not clamped.
    PlanePoint point(PlanePoint normalizedPoint, const Viewport& view) const;

    // A picture not larger than the area stays centred on that axis; a larger one may move
    // until its edge meets the area's edge.
    CenterRange centerRange(double zoom) const;

    // Zoom within 1...maxZoom and the centre within its range at that zoom.
    Viewport clamped(const Viewport& view) const;

    // Lets a gesture overshoot the bounds with growing resistance: zoom in logarithmic measure
    // (never below 1/1.5 or above 1.5 * maxZoom), the centre in screen points with the area's
    // extent as the limit. A view within bounds comes back unchanged.
    Viewport rubberBanded(const Viewport& view) const;

    // Scales the zoom by `factor` keeping the picture point under `anchor` (screen points)
    // under it. Not bounded: the caller clamps or rubber-bands. A factor that is not positive,
    // or a picture without extent, leaves the view unchanged.
    Viewport zooming(const Viewport& view, double factor, PlanePoint anchor) const;

    // Moves the picture with a finger's translation in screen points. Not bounded.
    Viewport panning(const Viewport& view, PlanePoint translation) const;

    // A finger's velocity (screen points per second) as the centre's velocity (normalised
    // units per second), the input of a glide; zero for a picture without extent.
    PlanePoint centerVelocity(PlanePoint fingerVelocity, const Viewport& view) const;

    // A view in which the picture point lies inside the area at least `margin` from its edges
    // (at most half the area); the view itself when the point is there already, else the
    // panned view, clamped.
    Viewport revealing(PlanePoint normalizedPoint, const Viewport& view, double margin) const;

    // A pan speed for a point dragged near the area's edges: `maxSpeed` at an edge, falling to
    // zero at `margin` inside it, signed like a `panning` translation that brings the hidden
    // part beyond that edge into view. Zero outside the area or for a margin that is not positive.
    PlanePoint edgePanVelocity(PlanePoint screenPoint, double margin, double maxSpeed) const;

    // The view for this layout that keeps the picture's scale on screen from the previous
    // layout (a turned phone, a resized window); a view at fit stays at fit.
    Viewport carrying(const Viewport& view, const ViewportLayout& previous) const;

    bool operator==(const ViewportLayout&) const = default;

private:
    PlaneSize fitSize() const;
    PlaneSize shownSize(double zoom) const;
    PlanePoint pictureOrigin(const Viewport& view) const;
};

} // namespace skarvo
