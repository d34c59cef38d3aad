// ControlMessage.cpp
#include "StreamCore/Messages/ControlMessage.hpp"

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace skarvo {
namespace {

using Kind = ControlMessage::Kind;

// Translates control messages to and from JSON of the form {"kind":{...}}, where the inner object
// holds labelled values, a single "_0", or nothing. Encoding takes the name from this table and
// picks an encodeBody overload by the active variant alternative; decoding finds the name's index
// here, casts it to Kind and switches in decodeBody. The table must therefore list names in the
// exact order of the Kind enumerators, and each encodeBody must use the same member names as its
// decodeBody case. A separate path peeks at the kind of an input event without decoding the
// message.
constexpr std::array<std::string_view, ControlMessage::kindCount> kKindNames{
    "hello", "pairRequest", "welcome", "listWindows", "windowList", "startStream", "streamStarted", "stopStream",
    "requestKeyframe", "ping", "pong", "input", "error", "overviewRequest", "overview", "overviewChanges",
    "thumbnailRequest", "appIconRequest", "activateWindow", "windowActivated", "windowCommand",
    "windowCommandResult", "streamEnded", "shortcutCheck", "shortcutsUnavailable", "streamWindowChanged",
    "appListRequest", "appList", "launchApp", "appLaunched", "clipboardSettings", "clipboard", "clipboardRequest",
    "clipboardResult", "macControl", "macAudio", "listen", "listenState", "fitWindow", "windowFitState",
    "reachability", "remotePeer", "streamProfile",
};

// Reads a JSON text only as far as the first member names of its outer objects, one level into
// the next, `depth` levels down, then stops the parser.
class FirstMemberNames final : public nlohmann::json_sax<nlohmann::json> {
public:
    // The depth counts names to collect, one per nested object; it has to be at least 1, as the
    // first name is stored before the count is checked.
    explicit FirstMemberNames(std::size_t depth) : depth_(depth) {}

    // Outermost name first. It holds fewer than the requested number when the text ends, breaks or
    // turns into something other than an object too early.
    std::vector<std::string> names;

    // Returning false from a handler stops the parser. A scalar in place of the next object means
    // there are no deeper names to find, so all the scalar handlers do this.
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool string(string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return true; } // its first member's name comes next
    // Only the first name of each object is seen: after it comes that member's value, which either
    // opens the next object or stops the parse. With depth 3, the first two names return true and
    // the third returns false, so the value behind the third is never delivered.
    bool key(string_t& key) override {
        names.push_back(std::move(key));
        return names.size() < depth_;
    }
    // Reached only for an empty object, since any member would already have led deeper or stopped
    // the parse.
    bool end_object() override { return false; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    // Malformed text just ends the reading; nothing is thrown, and the names gathered so far stay.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::size_t depth_;
};

// Two spellings of the same text compare equal, for example "é" as one code point or as "e"
// followed by a combining accent.
bool sameText(const std::string& a, const std::string& b) {
    // Byte-equal texts are the common case and need no normalisation.
    return a == b || UnicodeText::isCanonicallyEquivalent(a, b);
}

// The inner object of each kind. Kinds without payload write nothing into it.
void encodeBody(JsonOut& body, const ControlMessage::Hello& m) {
    // Produces {"hello":{"name":...,"protocolVersion":...}}. The order of the calls does not show
    // in the text, because nlohmann::json keeps object members sorted by name.
    body.encode("protocolVersion", m.protocolVersion);
    body.encode("name", m.name);
}
// The lone value goes under "_0", giving {"pairRequest":{"_0":...}}, which single reads back.
void encodeBody(JsonOut& body, const ControlMessage::PairRequest& m) { body.encode("_0", m.request); }
void encodeBody(JsonOut& body, const ControlMessage::Welcome& m) {
    body.encode("protocolVersion", m.protocolVersion);
    body.encode("name", m.name);
}
// enumCase has already written the empty object, so the text is {"listWindows":{}}. That object
// must be there, because oneCase rejects a body of any other type.
void encodeBody(JsonOut&, const ControlMessage::ListWindows&) {}
void encodeBody(JsonOut& body, const ControlMessage::WindowList& m) { body.encode("_0", m.windows); }
void encodeBody(JsonOut& body, const ControlMessage::StartStream& m) { body.encode("_0", m.request); }
void encodeBody(JsonOut& body, const ControlMessage::StreamStarted& m) { body.encode("_0", m.info); }
void encodeBody(JsonOut&, const ControlMessage::StopStream&) {}
void encodeBody(JsonOut&, const ControlMessage::RequestKeyframe&) {}
void encodeBody(JsonOut& body, const ControlMessage::Ping& m) {
    body.encode("id", m.id);
    body.encode("clientNanos", m.clientNanos);
}
void encodeBody(JsonOut& body, const ControlMessage::Pong& m) {
    body.encode("id", m.id);
    body.encode("clientNanos", m.clientNanos);
    body.encode("hostNanos", m.hostNanos);
}
void encodeBody(JsonOut& body, const ControlMessage::Input& m) { body.encode("_0", m.event); }
void encodeBody(JsonOut& body, const ControlMessage::Error& m) { body.encode("_0", m.error); }
void encodeBody(JsonOut& body, const ControlMessage::OverviewRequest& m) { body.encode("_0", m.request); }
void encodeBody(JsonOut& body, const ControlMessage::Overview& m) { body.encode("_0", m.list); }
void encodeBody(JsonOut& body, const ControlMessage::OverviewChanges& m) { body.encode("_0", m.changes); }
void encodeBody(JsonOut& body, const ControlMessage::ThumbnailRequest& m) { body.encode("_0", m.request); }
void encodeBody(JsonOut& body, const ControlMessage::AppIconRequest& m) { body.encode("_0", m.bundleIDs); }
void encodeBody(JsonOut& body, const ControlMessage::ActivateWindow& m) { body.encode("windowID", m.windowID); }
void encodeBody(JsonOut& body, const ControlMessage::WindowActivated& m) { body.encode("_0", m.activation); }
void encodeBody(JsonOut& body, const ControlMessage::WindowCommand& m) { body.encode("_0", m.command); }
void encodeBody(JsonOut& body, const ControlMessage::WindowCommandResult& m) { body.encode("_0", m.result); }
void encodeBody(JsonOut& body, const ControlMessage::StreamEnded& m) { body.encode("_0", m.reason); }
void encodeBody(JsonOut& body, const ControlMessage::ShortcutCheck& m) { body.encode("_0", m.combos); }
void encodeBody(JsonOut& body, const ControlMessage::ShortcutsUnavailable& m) { body.encode("_0", m.combos); }
void encodeBody(JsonOut& body, const ControlMessage::StreamWindowChanged& m) { body.encode("_0", m.window); }
void encodeBody(JsonOut&, const ControlMessage::AppListRequest&) {}
void encodeBody(JsonOut& body, const ControlMessage::AppList& m) { body.encode("_0", m.list); }
void encodeBody(JsonOut& body, const ControlMessage::LaunchApp& m) { body.encode("bundleID", m.bundleID); }
void encodeBody(JsonOut& body, const ControlMessage::AppLaunched& m) { body.encode("_0", m.launch); }
void encodeBody(JsonOut& body, const ControlMessage::ClipboardSettings& m) { body.encode("_0", m.settings); }
void encodeBody(JsonOut& body, const ControlMessage::Clipboard& m) { body.encode("_0", m.transfer); }
void encodeBody(JsonOut& body, const ControlMessage::ClipboardRequest& m) {
    body.encode("includeConcealed", m.includeConcealed);
}
void encodeBody(JsonOut& body, const ControlMessage::ClipboardResult& m) { body.encode("_0", m.result); }
// The member name on the wire is "macControl": it comes from kKindNames, not from the struct's
// name.
void encodeBody(JsonOut& body, const ControlMessage::HostControl& m) { body.encode("_0", m.control); }
void encodeBody(JsonOut& body, const ControlMessage::HostAudio& m) { body.encode("_0", m.state); }
void encodeBody(JsonOut& body, const ControlMessage::Listen& m) { body.encode("_0", m.request); }
void encodeBody(JsonOut& body, const ControlMessage::ListenState& m) { body.encode("_0", m.state); }
void encodeBody(JsonOut& body, const ControlMessage::FitWindow& m) { body.encode("_0", m.request); }
void encodeBody(JsonOut& body, const ControlMessage::WindowFitState& m) { body.encode("_0", m.state); }
void encodeBody(JsonOut& body, const ControlMessage::Reachability& m) { body.encode("_0", m.reachability); }
void encodeBody(JsonOut& body, const ControlMessage::RemotePeer& m) { body.encode("_0", m.peer); }
void encodeBody(JsonOut& body, const ControlMessage::StreamProfile& m) { body.encode("_0", m.profile); }

// The single unlabelled value of a kind.
template <class T> T single(const JsonIn& body) { return body.decode<T>("_0"); }

// Mirror of the encodeBody overloads. A missing, null or mistyped member throws a DecodingError
// whose path starts with the kind's name, so no partly filled message is ever returned.
ControlMessage decodeBody(Kind kind, const JsonIn& body) {
    using M = ControlMessage;
    // There is no default label, so compilers that warn about unhandled enumerators point out a
    // Kind added without a case.
    switch (kind) {
    case Kind::hello:
        // Braced initialisers are evaluated left to right, so if both members are missing,
        // protocolVersion is the one reported. An integral float such as 2.0 is accepted as a
        // version, while 2.5 is refused.
        return {M::Hello{body.decode<std::int64_t>("protocolVersion"), body.decode<std::string>("name")}};
    case Kind::pairRequest: return {M::PairRequest{single<PairingRequest>(body)}};
    case Kind::welcome:
        return {M::Welcome{body.decode<std::int64_t>("protocolVersion"), body.decode<std::string>("name")}};
    // Kinds without payload never look into the body, so extra members there are ignored.
    case Kind::listWindows: return {M::ListWindows{}};
    // The elements are read strictly: one entry that fails to decode fails the whole message.
    case Kind::windowList: return {M::WindowList{single<std::vector<WindowInfo>>(body)}};
    case Kind::startStream: return {M::StartStream{single<StreamRequest>(body)}};
    case Kind::streamStarted: return {M::StreamStarted{single<StreamInfo>(body)}};
    case Kind::stopStream: return {M::StopStream{}};
    case Kind::requestKeyframe: return {M::RequestKeyframe{}};
    case Kind::ping:
        // The id must fit 32 bits: 4294967295 is accepted and 4294967296 is refused as corrupted
        // data. The time is read as a 64-bit integer, so a value written as an integer above 2^53
        // loses no digits to a double.
        return {M::Ping{body.decode<std::uint32_t>("id"), body.decode<std::uint64_t>("clientNanos")}};
    case Kind::pong:
        return {M::Pong{body.decode<std::uint32_t>("id"), body.decode<std::uint64_t>("clientNanos"),
                        body.decode<std::uint64_t>("hostNanos")}};
    case Kind::input: return {M::Input{single<InputEvent>(body)}};
    case Kind::error: return {M::Error{single<HostError>(body)}};
    // The skarvo:: prefix marks the payload type, as opposed to the message struct of the same
    // name that wraps it.
    case Kind::overviewRequest: return {M::OverviewRequest{single<skarvo::OverviewRequest>(body)}};
    case Kind::overview: return {M::Overview{single<OverviewList>(body)}};
    case Kind::overviewChanges: return {M::OverviewChanges{single<skarvo::OverviewChanges>(body)}};
    case Kind::thumbnailRequest: return {M::ThumbnailRequest{single<skarvo::ThumbnailRequest>(body)}};
    case Kind::appIconRequest: return {M::AppIconRequest{single<std::vector<std::string>>(body)}};
    case Kind::activateWindow: return {M::ActivateWindow{body.decode<std::uint32_t>("windowID")}};
    case Kind::windowActivated: return {M::WindowActivated{single<WindowActivation>(body)}};
    case Kind::windowCommand: return {M::WindowCommand{single<skarvo::WindowCommand>(body)}};
    case Kind::windowCommandResult: return {M::WindowCommandResult{single<skarvo::WindowCommandResult>(body)}};
    case Kind::streamEnded: return {M::StreamEnded{single<StreamEnd>(body)}};
    case Kind::shortcutCheck: return {M::ShortcutCheck{single<std::vector<KeyCombo>>(body)}};
    case Kind::shortcutsUnavailable: return {M::ShortcutsUnavailable{single<std::vector<KeyCombo>>(body)}};
    case Kind::streamWindowChanged: return {M::StreamWindowChanged{single<OverviewWindow>(body)}};
    case Kind::appListRequest: return {M::AppListRequest{}};
    case Kind::appList: return {M::AppList{single<skarvo::AppList>(body)}};
    case Kind::launchApp: return {M::LaunchApp{body.decode<std::string>("bundleID")}};
    case Kind::appLaunched: return {M::AppLaunched{single<AppLaunch>(body)}};
    case Kind::clipboardSettings: return {M::ClipboardSettings{single<skarvo::ClipboardSettings>(body)}};
    case Kind::clipboard: return {M::Clipboard{single<ClipboardTransfer>(body)}};
    // Only JSON true or false will do; 0 and 1 are type mismatches.
    case Kind::clipboardRequest: return {M::ClipboardRequest{body.decode<bool>("includeConcealed")}};
    case Kind::clipboardResult: return {M::ClipboardResult{single<skarvo::ClipboardResult>(body)}};
    case Kind::macControl: return {M::HostControl{single<skarvo::HostControl>(body)}};
    case Kind::macAudio: return {M::HostAudio{single<HostAudioState>(body)}};
    case Kind::listen: return {M::Listen{single<ListenRequest>(body)}};
    case Kind::listenState: return {M::ListenState{single<skarvo::ListenState>(body)}};
    case Kind::fitWindow: return {M::FitWindow{single<WindowFitRequest>(body)}};
    case Kind::windowFitState: return {M::WindowFitState{single<skarvo::WindowFitState>(body)}};
    case Kind::reachability: return {M::Reachability{single<HostReachability>(body)}};
    case Kind::remotePeer: return {M::RemotePeer{single<skarvo::RemotePeer>(body)}};
    case Kind::streamProfile: return {M::StreamProfile{single<skarvo::StreamProfile>(body)}};
    }
    // Unreachable: oneCase hands over only indices of kKindNames.
    body.fail(DecodingError::Category::DataCorrupted, "Unknown control message kind.");
}

} // namespace

bool ControlMessageHello::operator==(const ControlMessageHello& other) const {
    // The cheap number comparison runs first, so names are compared only when the versions agree.
    return protocolVersion == other.protocolVersion && sameText(name, other.name);
}

bool ControlMessageWelcome::operator==(const ControlMessageWelcome& other) const {
    return protocolVersion == other.protocolVersion && sameText(name, other.name);
}

bool ControlMessageAppIconRequest::operator==(const ControlMessageAppIconRequest& other) const {
    // The four-iterator form also compares lengths, so a list never equals a longer one that
    // merely starts with it. Order matters as well.
    return std::equal(bundleIDs.begin(), bundleIDs.end(), other.bundleIDs.begin(), other.bundleIDs.end(), sameText);
}

bool ControlMessageLaunchApp::operator==(const ControlMessageLaunchApp& other) const {
    return sameText(bundleID, other.bundleID);
}

// Encoding runs through toJson below and throws an EncodingError if a payload holds a non-finite
// double.
Frame ControlMessage::frame() const { return Frame{FrameKind::Control, encodeJsonBytes(*this)}; }

// Takes the JSON bytes alone, without the frame kind. Malformed text, an unknown kind and a bad
// body all surface as a DecodingError.
ControlMessage ControlMessage::decode(ByteView payload) { return decodeJsonBytes<ControlMessage>(payload); }

// Reads three names and stops: {"input":{"_0":{"k":... yields "input", "_0" and "k". It is
// stricter than decode about position, since "input" must be the first member; with an unknown
// member ahead of it this returns nothing, although decode would skip that member.
std::optional<InputEvent::Kind> ControlMessage::inputKindOf(ByteView payload) {
    FirstMemberNames reader(3);
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    // The final false turns off the demand that the input end after the value. The result is
    // ignored because the reader stops the parser on purpose even on success; the number of names
    // tells the outcome.
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, false);
    // The size test must come first, as it guards the indexing. Passing does not prove the payload
    // valid: text after the third name has not been checked, so decode can still fail on it.
    if (reader.names.size() != 3 || reader.names[0] != toString(Kind::input) || reader.names[1] != "_0")
        return std::nullopt;
    return InputEvent::kindNamed(reader.names[2]);
}

// The view refers to a string literal and stays valid for the whole run. A value outside the table
// makes at() throw std::out_of_range.
std::string_view toString(ControlMessage::Kind kind) { return kKindNames.at(static_cast<std::size_t>(kind)); }

std::ostream& operator<<(std::ostream& stream, ControlMessage::Kind kind) { return stream << toString(kind); }

void toJson(JsonOut& out, const ControlMessage& message) {
    // body refers back to out for its coding path and into out's JSON value, so out must not be
    // reassigned while body is being filled.
    JsonOut body = out.enumCase(toString(message.kind()));
    // The variant's active alternative selects the overload at compile time, so an alternative
    // without a matching encodeBody does not build.
    std::visit([&](const auto& payload) { encodeBody(body, payload); }, message.value);
}

void fromJson(const JsonIn& in, ControlMessage& message) {
    // An object naming no known kind, or two of them, is refused before the callback runs.
    in.oneCase(kKindNames, [&](std::size_t index, const JsonIn& body) {
        // The assignment happens only after decodeBody has returned, so a failed decode leaves
        // message as it was.
        message = decodeBody(static_cast<Kind>(index), body);
    });
}

} // namespace skarvo
