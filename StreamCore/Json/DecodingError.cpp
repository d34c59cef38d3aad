// DecodingError.cpp
#include "StreamCore/Json/DecodingError.hpp"

namespace skarvo {

// Builds the messages of decoding and encoding errors from the failing path and a description, and
// keeps those parts for separate reading. Both constructors and pathString join the path through
// the same function.
std::string joinCodingPath(const std::vector<std::string>& path) {
    std::string joined;
    for (const std::string& component : path) {
        // The path "items", "Index 2" becomes "items.Index 2", and an empty path gives an empty
        // text.
        if (!joined.empty())
            joined += '.';
        joined += component;
    }
    return joined;
}

const char* toString(DecodingError::Category category) {
    switch (category) {
    case DecodingError::Category::TypeMismatch: return "type mismatch";
    case DecodingError::Category::KeyNotFound: return "key not found";
    case DecodingError::Category::ValueNotFound: return "value not found";
    case DecodingError::Category::DataCorrupted: return "data corrupted";
    }
    return "unknown";
}

// The base class is initialized before the members, so the message reads the path and description
// while they are whole; only then are they moved.
DecodingError::DecodingError(Category category, std::vector<std::string> codingPath, std::string description)
    : std::runtime_error(std::string(toString(category)) + " at '" + joinCodingPath(codingPath) + "': " + description),
      category_(category), codingPath_(std::move(codingPath)), description_(std::move(description)) {}

std::string DecodingError::pathString() const { return joinCodingPath(codingPath_); }

EncodingError::EncodingError(std::vector<std::string> codingPath, std::string description)
    : std::runtime_error("cannot encode at '" + joinCodingPath(codingPath) + "': " + description),
      codingPath_(std::move(codingPath)), description_(std::move(description)) {}

} // namespace skarvo
