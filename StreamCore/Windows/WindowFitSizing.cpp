// WindowFitSizing.cpp
#include "StreamCore/Windows/WindowFitSizing.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace skarvo {
namespace {

// Works out window sizes and frames by plain arithmetic, keeping no state between calls. A first
// size comes from the device's area and the screen; if the window takes another, a second is
// derived from the size it got, and a chosen size is then placed on the screen. Sameness and
// tiling tests share this inclusive distance check, with a wider margin for tiling.
bool within(double a, double b, double limit) { return std::fabs(a - b) <= limit; }

struct Span {
    double start;
    double end;
    bool isFull;
};

} // namespace

double WindowFitSizing::hostPointsPerPoint(FitDevice device) {
    switch (device) {
    case FitDevice::phone: return phoneMacPointsPerPoint;
    case FitDevice::pad: return padMacPointsPerPoint;
    }
    return phoneMacPointsPerPoint;
}

PlaneSize WindowFitSizing::size(const FitArea& area, const PlaneSize& screen) {
    const double factor = hostPointsPerPoint(area.device);
    // A phone area of 400 by 800 becomes 600 by 1200 at factor 1.5; on a 1440 by 900 screen the
    // scale is min(1, 2.4, 0.75) = 0.75, giving 450 by 900.
    const double scale = std::min(std::min(1.0, screen.width / (factor * area.width)),
                                  screen.height / (factor * area.height));
    return {std::round(factor * area.width * scale), std::round(factor * area.height * scale)};
}

std::optional<PlaneSize> WindowFitSizing::retry(const PlaneSize& wanted, const PlaneSize& got, double aspect,
                                                const PlaneSize& screen) {
    const bool widthDiffers = !within(wanted.width, got.width, tolerance);
    const bool heightDiffers = !within(wanted.height, got.height, tolerance);
    PlaneSize next;
    if (!widthDiffers && !heightDiffers)
        return std::nullopt;
    // With aspect 0.5, wanted 450 by 900 and got 450 by 800, the next try is 400 by 800.
    if (!widthDiffers) {
        // The window kept the width but not the height: keep its height, fix the width.
        next = {std::min(screen.width, aspect * got.height), got.height};
    } else if (!heightDiffers) {
        next = {got.width, std::min(screen.height, got.width / aspect)};
    } else {
        // A minimum size made the window larger both ways: grow the wanted size uniformly to it.
        // When it shrank either way there is no shape-keeping size to try.
        if (!(got.width > wanted.width && got.height > wanted.height))
            return std::nullopt;
        // The larger ratio keeps both sides at or above what the window took, before the screen
        // caps. Wanted 450 by 900 and got 500 by 950 gives k = 1.11 and a try of 500 by 1000 on a
        // large enough screen.
        const double k = std::max(got.width / wanted.width, got.height / wanted.height);
        next = {std::min(screen.width, k * wanted.width), std::min(screen.height, k * wanted.height)};
    }
    next = {std::round(next.width), std::round(next.height)};
    // Rounding and the screen caps can lead back to the size the window already has, and asking
    // for that again would gain nothing.
    if (isSame(next, got))
        return std::nullopt;
    return next;
}

PlaneRect WindowFitSizing::frame(const PlaneSize& size, const PlaneRect& around, const PlaneRect& screen) {
    double x = screen.minX();
    // A window at least as wide as the screen stays at the left edge; otherwise the clamps below
    // have a valid range. On a screen from 0 to 1440, a width of 600 centred on 1400 starts at
    // 1100 and is pulled back to 840.
    if (screen.width > size.width) {
        x = std::round(around.midX() - size.width / 2);
        x = std::max(x, screen.minX());
        x = std::min(x, screen.maxX() - size.width);
    }
    double y = screen.minY();
    if (screen.height > size.height) {
        y = std::max(around.y, screen.minY());
        y = std::min(y, screen.maxY() - size.height);
    }
    return {x, y, size.width, size.height};
}

bool WindowFitSizing::hasShape(const PlaneSize& size, double aspect) {
    // Checked before dividing by either value; the negated form also turns NaN away.
    if (!(size.height > 0 && aspect > 0))
        return false;
    return std::fabs(size.width / size.height - aspect) / aspect <= shapeTolerance;
}

bool WindowFitSizing::isTiled(const PlaneRect& frame, const PlaneRect& screen) {
    const std::array<Span, 3> horizontal{Span{screen.minX(), screen.maxX(), true},
                                         Span{screen.minX(), screen.midX(), false},
                                         Span{screen.midX(), screen.maxX(), false}};
    const std::array<Span, 3> vertical{Span{screen.minY(), screen.maxY(), true},
                                       Span{screen.minY(), screen.midY(), false},
                                       Span{screen.midY(), screen.maxY(), false}};
    for (const Span& across : horizontal) {
        if (!within(across.start, frame.minX(), tileTolerance) || !within(across.end, frame.maxX(), tileTolerance))
            continue;
        for (const Span& down : vertical) {
            if (!within(down.start, frame.minY(), tileTolerance) || !within(down.end, frame.maxY(), tileTolerance))
                continue;
            // Full both ways is the whole screen. Full one way and half the other is a half, and
            // two half spans make a quarter.
            if (across.isFull && down.isFull)
                continue;
            return true;
        }
    }
    return false;
}

bool WindowFitSizing::isSame(const PlaneSize& a, const PlaneSize& b) {
    return within(a.width, b.width, tolerance) && within(a.height, b.height, tolerance);
}

bool WindowFitSizing::isSame(const PlaneRect& a, const PlaneRect& b) {
    return within(a.x, b.x, tolerance) && within(a.y, b.y, tolerance) && within(a.width, b.width, tolerance) &&
           within(a.height, b.height, tolerance);
}

} // namespace skarvo
