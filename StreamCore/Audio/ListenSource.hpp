// ListenSource.hpp
//
// What the phone is hearing: one app's sound (while that app's window is streamed) or
// everything the Host plays.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <string>
#include <variant>

namespace skarvo {

// One app; the name is the app's name as the Host shows it.
struct ListenSourceApp {
    std::string name;
    // Names compare as canonically equivalent text, as every text of the protocol does.
    bool operator==(const ListenSourceApp& other) const;
};

// Everything the Host plays.
struct ListenSourceWholeHost {
    bool operator==(const ListenSourceWholeHost&) const = default;
};

struct ListenSource {
    using App = ListenSourceApp;
    using WholeHost = ListenSourceWholeHost;
    enum class Kind { app, wholeMac };

    std::variant<App, WholeHost> value;

    static ListenSource app(std::string name) { return ListenSource{App{std::move(name)}}; }
    static ListenSource wholeMac() { return ListenSource{WholeHost{}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // The app's name, or nothing for the whole Host.
    const std::string* appName() const;

    bool operator==(const ListenSource&) const = default;
};

// One member named after the case: {"app":{"name":"…"}} or {"wholeMac":{}}.
void toJson(JsonOut& out, const ListenSource& source);
void fromJson(const JsonIn& in, ListenSource& source);

} // namespace skarvo
