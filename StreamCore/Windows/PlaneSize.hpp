// PlaneSize.hpp
//
// A width and a height in a plane, without unit; a negative extent is kept as it is.
#pragma once

#include "StreamCore/Windows/PlaneHashing.hpp"

#include <functional>

namespace skarvo {

struct PlaneSize {
    double width = 0;
    double height = 0;

    bool operator==(const PlaneSize&) const = default;
};

} // namespace skarvo

template <> struct std::hash<skarvo::PlaneSize> {
    std::size_t operator()(const skarvo::PlaneSize& size) const noexcept {
        return skarvo::plane_detail::hashComponents({size.width, size.height});
    }
};
