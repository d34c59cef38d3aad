// InputEvent.cpp
#include "StreamCore/Messages/InputEvent.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

#include <array>

namespace skarvo {
namespace {

// Converts input events to and from JSON and compares typed text. The position in this table links
// a case's JSON name to its InputEvent::Kind, which is in turn the variant's index, so the three
// orders must match: "scroll" is entry 4, Kind::scroll and the fifth alternative. Writing goes
// from the variant to the name and then the labelled values, reading goes from the name's index to
// a payload struct that is then stored in the event. Neither direction clamps anything; that is
// left to sanitized().
constexpr std::array<std::string_view, 8> kInputEventCases{"mouseMove", "mouseDown", "mouseDrag", "mouseUp",
                                                 "scroll",    "key",       "text",      "shortcut"};

// Shared by the five pointer cases, so x and y come first and in the same order in each; fromJson
// reads them in that order too.
void encodePoint(JsonOut& body, double x, double y) {
    body.encode("x", x);
    body.encode("y", y);
}

} // namespace

// Compares by Unicode canonical equivalence instead of bytes: "é" as the single scalar U+00E9
// equals "e" followed by the combining accent U+0301. The defaulted comparison of InputEvent uses
// this for its text case.
bool InputEventText::operator==(const InputEventText& other) const {
    return UnicodeText::isCanonicallyEquivalent(text, other.text);
}

// Looks the name up in the same table that toJson and fromJson use, so it accepts the names they
// do, without needing a payload.
std::optional<InputEvent::Kind> InputEvent::kindNamed(std::string_view name) {
    return enumFromRawValue<Kind>(kInputEventCases, name);
}

void toJson(JsonOut& out, const InputEvent& event) {
    using Kind = InputEvent::Kind;
    // This index is unchecked, unlike the at() in HostError's caseName, so the table must have an
    // entry for each Kind.
    const std::string_view name = kInputEventCases[static_cast<std::size_t>(event.kind())];
    switch (event.kind()) {
    case Kind::mouseMove: {
        const auto& e = std::get<InputEvent::MouseMove>(event.value);
        JsonOut body = out.enumCase(name);
        encodePoint(body, e.x, e.y);
        return;
    }
    case Kind::mouseDown: {
        const auto& e = std::get<InputEvent::MouseDown>(event.value);
        JsonOut body = out.enumCase(name);
        encodePoint(body, e.x, e.y);
        // Button and click count follow the point; fromJson looks them up by these same labels, so
        // a label changed here must change there as well.
        body.encode("button", e.button);
        body.encode("clickCount", e.clickCount);
        return;
    }
    case Kind::mouseDrag: {
        const auto& e = std::get<InputEvent::MouseDrag>(event.value);
        JsonOut body = out.enumCase(name);
        encodePoint(body, e.x, e.y);
        body.encode("button", e.button);
        return;
    }
    case Kind::mouseUp: {
        const auto& e = std::get<InputEvent::MouseUp>(event.value);
        JsonOut body = out.enumCase(name);
        encodePoint(body, e.x, e.y);
        body.encode("button", e.button);
        return;
    }
    case Kind::scroll: {
        const auto& e = std::get<InputEvent::Scroll>(event.value);
        JsonOut body = out.enumCase(name);
        encodePoint(body, e.x, e.y);
        body.encode("dx", e.dx);
        body.encode("dy", e.dy);
        return;
    }
    case Kind::key: {
        const auto& e = std::get<InputEvent::Key>(event.value);
        JsonOut body = out.enumCase(name);
        body.encode("usage", e.usage);
        body.encode("down", e.down);
        body.encode("modifiers", e.modifiers);
        return;
    }
    // An unlabelled value goes under "_0", so typing hi is written as {"text":{"_0":"hi"}}.
    case Kind::text: out.enumCase(name).encode("_0", std::get<InputEvent::Text>(event.value).text); return;
    case Kind::shortcut: out.enumCase(name).encode("_0", std::get<InputEvent::Shortcut>(event.value).combo); return;
    }
}

void fromJson(const JsonIn& in, InputEvent& event) {
    // Members are read one statement at a time, in the order they are listed, so the first
    // missing or malformed one is the one reported whatever the compiler's argument order.
    in.oneCase(kInputEventCases, [&](std::size_t index, const JsonIn& body) {
        using Kind = InputEvent::Kind;
        // Each branch fills a local payload and assigns event last, so a member that fails to
        // decode leaves event as it was, never half filled. A Kind without a branch here would
        // leave event unchanged and report nothing.
        switch (static_cast<Kind>(index)) {
        case Kind::mouseMove: {
            InputEvent::MouseMove e;
            // Positions are taken as sent: an x of 1.5 decodes to 1.5 and only becomes 1 in
            // sanitized().
            e.x = body.decode<double>("x");
            e.y = body.decode<double>("y");
            event = {e};
            return;
        }
        case Kind::mouseDown: {
            InputEvent::MouseDown e;
            e.x = body.decode<double>("x");
            e.y = body.decode<double>("y");
            e.button = body.decode<MouseButton>("button");
            // The struct's default of 1 does not stand in for a missing clickCount, which is an
            // error here. The count is not bounded either; a 7 stays 7 until sanitized() reduces
            // it to 3.
            e.clickCount = body.decode<std::int64_t>("clickCount");
            event = {e};
            return;
        }
        case Kind::mouseDrag: {
            InputEvent::MouseDrag e;
            e.x = body.decode<double>("x");
            e.y = body.decode<double>("y");
            e.button = body.decode<MouseButton>("button");
            event = {e};
            return;
        }
        case Kind::mouseUp: {
            InputEvent::MouseUp e;
            e.x = body.decode<double>("x");
            e.y = body.decode<double>("y");
            e.button = body.decode<MouseButton>("button");
            event = {e};
            return;
        }
        case Kind::scroll: {
            InputEvent::Scroll e;
            e.x = body.decode<double>("x");
            e.y = body.decode<double>("y");
            // Distances are read in full too; limiting them to 10000 either way is left to
            // sanitized().
            e.dx = body.decode<double>("dx");
            e.dy = body.decode<double>("dy");
            event = {e};
            return;
        }
        case Kind::key: {
            InputEvent::Key e;
            e.usage = body.decode<std::uint16_t>("usage");
            e.down = body.decode<bool>("down");
            e.modifiers = body.decode<Modifiers>("modifiers");
            event = {e};
            return;
        }
        // The text keeps its full length here; the cut to 4096 UTF-16 units also belongs to
        // sanitized().
        case Kind::text: event = InputEvent::text(body.decode<std::string>("_0")); return;
        case Kind::shortcut: event = InputEvent::shortcut(body.decode<KeyCombo>("_0")); return;
        }
    });
}

} // namespace skarvo
