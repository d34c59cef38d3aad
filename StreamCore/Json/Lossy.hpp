// Lossy.hpp
//
// Reads a value leniently: when the value cannot be read, for whatever reason (null, the wrong
// type, a missing member, a text the reader does not know), it is absent instead of failing the
// whole document. Lists from a peer use it so that one entry the reader does not understand
// (a newer kind, a malformed address) costs only that entry.
#pragma once

#include "StreamCore/Json/JsonIn.hpp"

#include <optional>

namespace skarvo {

template <class T> struct Lossy {
    std::optional<T> value;

    // Read only: a Lossy is never written.
    static Lossy read(const JsonIn& in) {
        try {
            return Lossy{in.as<T>()};
        } catch (const DecodingError&) {
            return Lossy{};
        }
    }

    bool operator==(const Lossy&) const = default;
};

template <class T> void fromJson(const JsonIn& in, Lossy<T>& lossy) { lossy = Lossy<T>::read(in); }

} // namespace skarvo
