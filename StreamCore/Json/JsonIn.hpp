// JsonIn.hpp
//
// One position in a JSON value being decoded. It knows its coding path (through its parent
// chain, built only when an error needs it), decodes the value it stands on, and reads the
// members of an object. Payload types decode themselves with a free function found by
// argument-dependent lookup:
//
//     void fromJson(const JsonIn& in, StreamRequest& value) {
//         value.windowID = in.decode<std::uint32_t>("windowID");
//         value.scale = in.decodeIfPresent<StreamScale>("scale").value_or(StreamScale::full);
//     }
//
// Rules: members not asked for are ignored; a missing required member is "key not found", a
// null one "value not found"; an optional member that is missing or null is absent; integers
// must be integral and within their type's range; a byte buffer is padded standard Base64.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Common/Date.hpp"
#include "StreamCore/Json/DecodingError.hpp"
#include "StreamCore/Json/JsonTraits.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <span>
#include <string_view>

namespace skarvo {

using Json = nlohmann::json;

class JsonIn {
public:
    explicit JsonIn(const Json& value) : value_(value) {}
    JsonIn(const Json& value, const JsonIn& parent, std::string_view key)
        : value_(value), parent_(&parent), key_(key) {}
    JsonIn(const Json& value, const JsonIn& parent, std::size_t index)
        : value_(value), parent_(&parent), index_(index), isIndex_(true) {}

    const Json& value() const { return value_; }
    std::vector<std::string> codingPath() const;

    // Decodes the value at this position.
    template <class T> T as() const;

    // A required member of this object.
    template <class T> T decode(std::string_view key) const {
        const Json& object = objectValue();
        auto found = object.find(key);
        if (found == object.end())
            fail(DecodingError::Category::KeyNotFound, "No value associated with key \"" + std::string(key) + "\".",
                 key);
        JsonIn member(*found, *this, key);
        if constexpr (!json_detail::IsOptional<T>::value) {
            if (found->is_null())
                member.fail(DecodingError::Category::ValueNotFound,
                            std::string("Expected ") + json_detail::typeName<T>() + " value but found null instead.");
        }
        return member.as<T>();
    }

    // An optional member: absent when missing or null.
    template <class T> std::optional<T> decodeIfPresent(std::string_view key) const {
        const Json& object = objectValue();
        auto found = object.find(key);
        if (found == object.end() || found->is_null())
            return std::nullopt;
        return JsonIn(*found, *this, key).as<T>();
    }

    bool contains(std::string_view key) const { return objectValue().contains(key); }

    // For an enumeration with payloads: the object must hold exactly one member whose name is
    // one of caseNames (others are ignored). Returns that name's index; the member's value,
    // which must be an object, is handed to caseBody.
    template <class Body> void oneCase(std::span<const std::string_view> caseNames, Body&& caseBody) const {
        const Json& object = objectValue();
        const Json* chosenValue = nullptr;
        std::size_t chosen = 0;
        std::string_view chosenName;
        for (const auto& [name, member] : object.items()) {
            for (std::size_t i = 0; i < caseNames.size(); ++i) {
                if (caseNames[i] != name)
                    continue;
                if (chosenValue)
                    fail(DecodingError::Category::TypeMismatch, DecodingError::kInvalidNumberOfKeys);
                chosenValue = &member;
                chosen = i;
                chosenName = caseNames[i];
            }
        }
        if (!chosenValue)
            fail(DecodingError::Category::TypeMismatch, DecodingError::kInvalidNumberOfKeys);
        JsonIn body(*chosenValue, *this, chosenName);
        body.objectValue();
        caseBody(chosen, body);
    }

    // The value as a text that must be one of names; returns its index (data corrupted otherwise).
    std::size_t rawString(std::span<const std::string_view> names, std::string_view typeName) const;

    // The object this position stands on, or a type mismatch.
    const Json& objectValue() const;

    [[noreturn]] void fail(DecodingError::Category category, std::string description,
                           std::optional<std::string_view> extraKey = std::nullopt) const;
    [[noreturn]] void typeMismatch(const char* expected) const;

private:
    template <class T> T asInteger() const;
    double asDouble() const;

    const Json& value_;
    const JsonIn* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool isIndex_ = false;
};

// A nlohmann value's kind in words, for type-mismatch descriptions.
const char* jsonKindName(const Json& value);

template <class T> T JsonIn::asInteger() const {
    using Limits = std::numeric_limits<T>;
    auto outOfRange = [&]() {
        fail(DecodingError::Category::DataCorrupted,
             "Parsed JSON number <" + value_.dump() + "> does not fit in " + json_detail::typeName<T>() + ".");
    };
    if (value_.is_number_unsigned()) {
        const auto v = value_.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(Limits::max()))
            outOfRange();
        return static_cast<T>(v);
    }
    if (value_.is_number_integer()) {
        const auto v = value_.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (v < 0 || static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(Limits::max()))
                outOfRange();
        } else {
            if (v < static_cast<std::int64_t>(Limits::min()) || v > static_cast<std::int64_t>(Limits::max()))
                outOfRange();
        }
        return static_cast<T>(v);
    }
    if (value_.is_number_float()) {
        // An integral float (1.0, 2e3) is accepted when it lies in range; anything else is not.
        const double v = value_.get<double>();
        if (!std::isfinite(v) || std::trunc(v) != v || v < static_cast<double>(Limits::min()) ||
            v >= std::ldexp(1.0, Limits::digits))
            outOfRange();
        return static_cast<T>(v);
    }
    typeMismatch(json_detail::typeName<T>());
}

template <class T> T JsonIn::as() const {
    using json_detail::IsOptional;
    using json_detail::IsStringMap;
    using json_detail::IsVector;
    if constexpr (IsOptional<T>::value) {
        if (value_.is_null())
            return std::nullopt;
        return as<typename T::value_type>();
    } else {
        if (value_.is_null())
            fail(DecodingError::Category::ValueNotFound,
                 std::string("Expected ") + json_detail::typeName<T>() + " value but found null instead.");
        if constexpr (std::is_same_v<T, bool>) {
            if (!value_.is_boolean())
                typeMismatch("Bool");
            return value_.get<bool>();
        } else if constexpr (json_detail::isInteger<T>) {
            return asInteger<T>();
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(asDouble());
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!value_.is_string())
                typeMismatch("String");
            return value_.get_ref<const std::string&>();
        } else if constexpr (json_detail::isBytes<T>) {
            if (!value_.is_string())
                typeMismatch("String");
            auto decoded = base64Decode(value_.get_ref<const std::string&>());
            if (!decoded)
                fail(DecodingError::Category::DataCorrupted, "Encountered Data is not valid Base64.");
            return std::move(*decoded);
        } else if constexpr (std::is_same_v<T, Date>) {
            return Date{asDouble()};
        } else if constexpr (IsVector<T>::value) {
            if (!value_.is_array())
                typeMismatch("Array");
            T out;
            out.reserve(value_.size());
            for (std::size_t i = 0; i < value_.size(); ++i)
                out.push_back(JsonIn(value_[i], *this, i).as<typename T::value_type>());
            return out;
        } else if constexpr (IsStringMap<T>::value) {
            objectValue();
            T out;
            for (const auto& [name, member] : value_.items())
                out.emplace(name, JsonIn(member, *this, std::string_view(name)).as<typename T::mapped_type>());
            return out;
        } else {
            T out{};
            fromJson(*this, out);
            return out;
        }
    }
}

} // namespace skarvo
