// JsonOut.cpp
#include "StreamCore/Json/JsonOut.hpp"

namespace skarvo {

// Rebuilds the path from the root to an encoding position, so that an EncodingError can name the
// spot.
std::vector<std::string> JsonOut::codingPath() const {
    std::vector<std::string> path;
    for (const JsonOut* at = this; at && at->parent_; at = at->parent_)
        path.push_back(at->isIndex_ ? "Index " + std::to_string(at->index_) : std::string(at->key_));
    return {path.rbegin(), path.rend()};
}

} // namespace skarvo
