// DecodingError.hpp
//
// Why a JSON text could not become a value, in the four categories a peer's decoder also
// reports, with the coding path from the top-level value down to the failing member.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace skarvo {

class DecodingError : public std::runtime_error {
public:
    enum class Category { TypeMismatch, KeyNotFound, ValueNotFound, DataCorrupted };

    // The description of an enumeration object that does not hold exactly one known case.
    static constexpr const char* kInvalidNumberOfKeys = "Invalid number of keys found, expected one.";

    DecodingError(Category category, std::vector<std::string> codingPath, std::string description);

    Category category() const noexcept { return category_; }
    // Member names, and "Index N" for array elements.
    const std::vector<std::string>& codingPath() const noexcept { return codingPath_; }
    const std::string& description() const noexcept { return description_; }
    // The path joined with dots, for messages and tests.
    std::string pathString() const;

    bool operator==(const DecodingError& other) const {
        return category_ == other.category_ && codingPath_ == other.codingPath_ &&
               description_ == other.description_;
    }

private:
    Category category_;
    std::vector<std::string> codingPath_;
    std::string description_;
};

const char* toString(DecodingError::Category category);

// A value that JSON cannot hold (a NaN or an infinite double), with where it was.
class EncodingError : public std::runtime_error {
public:
    EncodingError(std::vector<std::string> codingPath, std::string description);
    const std::vector<std::string>& codingPath() const noexcept { return codingPath_; }
    const std::string& description() const noexcept { return description_; }

private:
    std::vector<std::string> codingPath_;
    std::string description_;
};

std::string joinCodingPath(const std::vector<std::string>& path);

} // namespace skarvo
