// payload_json.cpp
//
// Fuzzes the JSON readers of the payloads a peer sends or a store holds: arbitrary bytes are
// parsed and decoded as each payload type. Besides not crashing, every value that decodes must
// encode again (unless it holds a non-finite number) and decode to an equal value, through the
// text form as well, so what the host writes is always what it would read.
#include "StreamCore/Identity/KeyPin.hpp"
#include "StreamCore/Identity/PeerID.hpp"
#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Messages/HostError.hpp"
#include "StreamCore/Messages/InputEvent.hpp"
#include "StreamCore/Messages/PairingRequest.hpp"
#include "StreamCore/Messages/StreamEnd.hpp"
#include "StreamCore/Messages/StreamInfo.hpp"
#include "StreamCore/Messages/StreamRequest.hpp"
#include "StreamCore/Messages/WindowInfo.hpp"
#include "StreamCore/Shortcuts/KeyCombo.hpp"
#include "StreamCore/Shortcuts/ShortcutLibrary.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace skarvo;

[[noreturn]] void mismatch(const char* type, const std::string& text) {
    std::fprintf(stderr, "%s did not survive a round trip: %s\n", type, text.c_str());
    std::abort();
}

// Values the readers hand on are exercised the way their receivers use them.
void use(const KeyCombo& combo) {
    (void)combo.isWellFormed();
    (void)combo.symbols();
    (void)std::hash<KeyCombo>{}(combo);
}
void use(const InputEvent& event) {
    if (event.kind() == InputEvent::Kind::shortcut)
        use(std::get<InputEvent::Shortcut>(event.value).combo);
}
void use(const std::vector<KeyCombo>& combos) {
    for (const KeyCombo& combo : combos)
        use(combo);
}
void use(const ShortcutLibrary& library) {
    (void)library.keyCombos();
    if (!library.appSets.empty() && !library.appSets.front().bundleIDs.empty())
        (void)library.shortcuts(library.appSets.front().bundleIDs.front());
}
template <class T> void use(const T&) {}

template <class T> void roundTrip(const Json& json, const char* type) {
    T value;
    try {
        value = decodeJsonValue<T>(json);
    } catch (const DecodingError&) {
        return;
    }
    use(value);
    std::string text;
    try {
        text = encodeJsonText(value);
    } catch (const EncodingError&) {
        return; // a number too large for a double reads as infinity, which JSON cannot write
    }
    if (!(value == value))
        return; // a NaN equals nothing, itself included
    try {
        if (!(decodeJsonValue<T>(encodeJsonValue(value)) == value) || !(decodeJsonText<T>(text) == value))
            mismatch(type, text);
    } catch (const DecodingError&) {
        mismatch(type, text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Json json;
    try {
        json = parseJson(ByteView(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    roundTrip<StreamRequest>(json, "StreamRequest");
    roundTrip<StreamInfo>(json, "StreamInfo");
    roundTrip<WindowInfo>(json, "WindowInfo");
    roundTrip<std::vector<WindowInfo>>(json, "[WindowInfo]");
    roundTrip<StreamEnd>(json, "StreamEnd");
    roundTrip<InputEvent>(json, "InputEvent");
    roundTrip<KeyCombo>(json, "KeyCombo");
    roundTrip<std::vector<KeyCombo>>(json, "[KeyCombo]");
    roundTrip<Shortcut>(json, "Shortcut");
    roundTrip<ShortcutLibrary>(json, "ShortcutLibrary");
    roundTrip<HostError>(json, "HostError");
    roundTrip<PairingFailure>(json, "PairingFailure");
    roundTrip<PairingRequest>(json, "PairingRequest");
    roundTrip<PeerID>(json, "PeerID");
    roundTrip<KeyPin>(json, "KeyPin");
    return 0;
}
