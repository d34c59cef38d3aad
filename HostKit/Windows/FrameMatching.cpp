// FrameMatching.cpp
#include "HostKit/Windows/FrameMatching.hpp"

#include <cmath>

namespace skarvo {
namespace {

// Compares position and size one value at a time under a strict bound: 100 and 101.9 match, 100
// and 102 do not.
constexpr double kTolerance = 2;

bool near(double a, double b) { return std::fabs(a - b) < kTolerance; }

} // namespace

bool framesMatch(const PlaneRect& a, const PlaneRect& b) {
    return near(a.minX(), b.minX()) && near(a.minY(), b.minY()) && near(a.width, b.width) &&
           near(a.height, b.height);
}

} // namespace skarvo
