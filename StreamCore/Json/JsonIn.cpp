// JsonIn.cpp
#include "StreamCore/Json/JsonIn.hpp"

namespace skarvo {

// Supplies the non-template side of JSON decoding: naming a value's kind, rebuilding the path to a
// position, and raising errors. Each check ends in fail, which walks the parent chain only at that
// moment, so a successful decode builds no path. The helpers rely on fail and typeMismatch never
// returning, so the code after a check can assume it held.
const char* jsonKindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "a dictionary";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::binary:
    case Json::value_t::discarded: return "unsupported value";
    }
    return "unsupported value";
}

std::vector<std::string> JsonIn::codingPath() const {
    std::vector<std::string> path;
    // Parents are plain pointers, so every ancestor position must still be alive here. The root
    // has no parent and adds nothing. The walk runs from leaf to root, hence the reversed copy:
    // "windows", then element 2, then "name" gives {"windows", "Index 2", "name"}.
    for (const JsonIn* at = this; at && at->parent_; at = at->parent_)
        path.push_back(at->isIndex_ ? "Index " + std::to_string(at->index_) : std::string(at->key_));
    return {path.rbegin(), path.rend()};
}

void JsonIn::fail(DecodingError::Category category, std::string description,
                  std::optional<std::string_view> extraKey) const {
    std::vector<std::string> path = codingPath();
    // A missing member has no position of its own, so its key is appended by hand.
    if (extraKey)
        path.emplace_back(*extraKey);
    throw DecodingError(category, std::move(path), std::move(description));
}

void JsonIn::typeMismatch(const char* expected) const {
    fail(DecodingError::Category::TypeMismatch,
         std::string("Expected to decode ") + expected + " but found " + jsonKindName(value_) + " instead.");
}

const Json& JsonIn::objectValue() const {
    // Null is tested first so that it is reported as a missing value, not as a type mismatch.
    if (value_.is_null())
        fail(DecodingError::Category::ValueNotFound, "Expected Dictionary value but found null instead.");
    if (!value_.is_object())
        typeMismatch("Dictionary");
    return value_;
}

double JsonIn::asDouble() const {
    // Integers pass too, so 3 decodes as 3.0.
    if (!value_.is_number())
        typeMismatch("Double");
    return value_.get<double>();
}

std::size_t JsonIn::rawString(std::span<const std::string_view> names, std::string_view typeName) const {
    if (value_.is_null())
        fail(DecodingError::Category::ValueNotFound, "Expected String value but found null instead.");
    if (!value_.is_string())
        typeMismatch("String");
    const std::string& text = value_.get_ref<const std::string&>();
    // The match is byte for byte, and the index is what callers cast to an enumerator.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text)
            return i;
    fail(DecodingError::Category::DataCorrupted,
         "Cannot initialize " + std::string(typeName) + " from invalid String value " + text);
}

} // namespace skarvo
