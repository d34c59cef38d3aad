// PeerName.hpp
//
// The cleaning of names shown to people: phone and host names, and the names of sound outputs.
// A name comes from another device and ends up in the panel and in stored records, so control,
// separator and bidirectional-control characters are taken out (a right-to-left override could
// make a name read as something else) and the name is cut to a byte limit on whole characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace skarvo {

class PeerName {
public:
    PeerName() = delete;

    // Device and host names.
    static constexpr std::size_t maxBytes = 128;

    static std::string sanitized(std::string_view name, std::size_t maxBytes);
};

} // namespace skarvo
