// JsonOut.hpp
//
// One position in a JSON value being encoded. Payload types encode themselves with a free
// function found by argument-dependent lookup:
//
//     void toJson(JsonOut& out, const StreamRequest& value) {
//         out.encode("windowID", value.windowID);
//         out.encodeIfPresent("maxPixels", value.maxPixels);
//     }
//
// An enumeration with payloads writes one member named after its case with `enumCase`, whose
// body holds the labelled values, "_0" for one unlabelled value, or nothing.
// Only a non-finite double fails, with an EncodingError naming where it was.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Common/Date.hpp"
#include "StreamCore/Json/DecodingError.hpp"
#include "StreamCore/Json/JsonTraits.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string_view>

namespace skarvo {

using Json = nlohmann::json;

class JsonOut {
public:
    explicit JsonOut(Json& target) : target_(target) {}
    JsonOut(Json& target, const JsonOut& parent, std::string_view key) : target_(target), parent_(&parent), key_(key) {}
    JsonOut(Json& target, const JsonOut& parent, std::size_t index)
        : target_(target), parent_(&parent), index_(index), isIndex_(true) {}

    Json& value() { return target_; }
    std::vector<std::string> codingPath() const;

    // Writes the value at this position.
    template <class T> void set(const T& value);

    // A member of this object (the position becomes an object if it was not one).
    template <class T> void encode(std::string_view key, const T& value) {
        Json& member = memberSlot(key);
        JsonOut(member, *this, key).set(value);
    }

    // Left out when empty.
    template <class T> void encodeIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value)
            encode(key, *value);
    }

    // Writes {"name": {}} here and returns the position of the inner object, to be filled
    // with the case's values (or left empty for a case without payload).
    JsonOut enumCase(std::string_view name) {
        target_ = Json::object();
        Json& body = memberSlot(name);
        body = Json::object();
        return JsonOut(body, *this, name);
    }

    // An empty object at this position (a record without fields).
    void emptyObject() { target_ = Json::object(); }

    [[noreturn]] void fail(std::string description) const { throw EncodingError(codingPath(), std::move(description)); }

private:
    Json& memberSlot(std::string_view key) {
        if (!target_.is_object())
            target_ = Json::object();
        return target_[std::string(key)];
    }

    Json& target_;
    const JsonOut* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool isIndex_ = false;
};

template <class T> void JsonOut::set(const T& value) {
    using json_detail::IsOptional;
    using json_detail::IsStringMap;
    using json_detail::IsVector;
    if constexpr (IsOptional<T>::value) {
        if (value)
            set(*value);
        else
            target_ = nullptr;
    } else if constexpr (std::is_same_v<T, bool>) {
        target_ = value;
    } else if constexpr (json_detail::isInteger<T>) {
        if constexpr (std::is_unsigned_v<T>)
            target_ = static_cast<std::uint64_t>(value);
        else
            target_ = static_cast<std::int64_t>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value))
            fail(std::string("Unable to encode Double.") + (std::isnan(value) ? "nan" : value > 0 ? "infinity" : "-infinity") +
                 " directly in JSON.");
        target_ = static_cast<double>(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        target_ = value;
    } else if constexpr (json_detail::isBytes<T>) {
        target_ = base64Encode(value);
    } else if constexpr (std::is_same_v<T, Date>) {
        set(value.secondsSinceReferenceDate);
    } else if constexpr (IsVector<T>::value) {
        target_ = Json::array();
        auto& array = target_.get_ref<Json::array_t&>();
        array.resize(value.size());
        for (std::size_t i = 0; i < value.size(); ++i)
            JsonOut(array[i], *this, i).set(value[i]);
    } else if constexpr (IsStringMap<T>::value) {
        target_ = Json::object();
        for (const auto& [name, element] : value)
            encode(name, element);
    } else {
        toJson(*this, value);
    }
}

} // namespace skarvo
