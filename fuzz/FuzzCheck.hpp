// FuzzCheck.hpp
//
// The one assertion the fuzz targets use: a broken invariant aborts, which libFuzzer reports
// with the input that broke it. It stays on in every build type, unlike assert().
#pragma once

#include <cstdlib>

namespace skarvo::fuzz {

inline void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace skarvo::fuzz
