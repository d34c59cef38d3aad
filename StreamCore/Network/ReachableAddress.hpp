// ReachableAddress.hpp
//
// One address the host offers the phone, with how the phone can reach it.
#pragma once

#include "StreamCore/Network/AddressKind.hpp"
#include "StreamCore/Network/IPAddress.hpp"

namespace skarvo {

struct ReachableAddress {
    IPAddress address;
    AddressKind kind = AddressKind::local;

    bool operator==(const ReachableAddress&) const = default;
};

// {"address": text form, "kind": raw value}; both members required.
void toJson(JsonOut& out, const ReachableAddress& value);
void fromJson(const JsonIn& in, ReachableAddress& value);

} // namespace skarvo

template <> struct std::hash<skarvo::ReachableAddress> {
    std::size_t operator()(const skarvo::ReachableAddress& value) const noexcept;
};
