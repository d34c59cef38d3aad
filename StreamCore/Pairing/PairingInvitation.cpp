// PairingInvitation.cpp
#include "StreamCore/Pairing/PairingInvitation.hpp"

#include "StreamCore/Identity/Base64URL.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace skarvo {
namespace {

using ParseError = PairingInvitation::ParseError;

constexpr std::array<std::string_view, 4> kFieldNames{"v", "id", "pin", "secret"};
enum Field : std::size_t { kVersionField, kIDField, kPinField, kSecretField };

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
int percentDigit(char c) {
    if (isDigit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return c - 'a' + 10;
}

bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

// RFC 3986 character classes of the parts read here. A host name is a reg-name, so a user
// ("@"), a port (":") or an IP literal ("[") never passes as "pair".
enum class Part { host, path, query };

bool isAllowed(char c, Part part) {
    if (isUnreserved(c) || isSubDelim(c))
        return true;
    switch (part) {
    case Part::host: return false;
    case Part::path: return c == ':' || c == '@' || c == '/';
    case Part::query: return c == ':' || c == '@' || c == '/' || c == '?';
    }
    return false;
}

// The text with its percent-escapes decoded, or nothing when it holds a character its part does
// not allow or a "%" that is not followed by two hexadecimal digits.
std::optional<std::string> decodePart(std::string_view text, Part part) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return std::nullopt;
            decoded.push_back(static_cast<char>(percentDigit(text[i + 1]) * 16 + percentDigit(text[i + 2])));
            i += 2;
            continue;
        }
        if (!isAllowed(c, part))
            return std::nullopt;
        decoded.push_back(c);
    }
    return decoded;
}

std::string lowercasedASCII(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

struct QueryItem {
    std::string name;
    std::string value; // empty also for an item without "="
};

// Checks everything about the URL but its query items and gives those items, percent-decoded,
// in the order they appear. Every fault of form is the one refusal notAPairingURL.
std::vector<QueryItem> queryItemsOfPairingURL(std::string_view text) {
    // scheme ":" — a letter, then letters, digits, "+", "-" or ".".
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0]))
        throw ParseError::notAPairingURL();
    for (char c : text.substr(0, colon))
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            throw ParseError::notAPairingURL();
    if (lowercasedASCII(text.substr(0, colon)) != PairingInvitation::scheme)
        throw ParseError::notAPairingURL();

    // "//" authority: no authority means no host.
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//"))
        throw ParseError::notAPairingURL();
    rest.remove_prefix(2);

    // A fragment of any kind, even an empty one, is refused.
    if (rest.find('#') != std::string_view::npos)
        throw ParseError::notAPairingURL();

    const std::size_t question = rest.find('?');
    const std::string_view beforeQuery = rest.substr(0, question);
    const std::optional<std::string_view> query =
        question == std::string_view::npos ? std::nullopt : std::optional(rest.substr(question + 1));

    const std::size_t slash = beforeQuery.find('/');
    const std::string_view authority = beforeQuery.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : beforeQuery.substr(slash);

    const std::optional<std::string> host = decodePart(authority, Part::host);
    if (!host || *host != "pair")
        throw ParseError::notAPairingURL();
    const std::optional<std::string> decodedPath = decodePart(path, Part::path);
    if (!decodedPath || (!decodedPath->empty() && *decodedPath != "/"))
        throw ParseError::notAPairingURL();

    std::vector<QueryItem> items;
    if (!query)
        return items;
    // The query must be well formed as a whole before any item is looked at.
    if (!decodePart(*query, Part::query))
        throw ParseError::notAPairingURL();
    if (query->empty())
        return items;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = query->find('&', start);
        const std::string_view piece = query->substr(start, end == std::string_view::npos ? end : end - start);
        const std::size_t equals = piece.find('=');
        QueryItem item;
        item.name = *decodePart(piece.substr(0, equals), Part::query);
        if (equals != std::string_view::npos)
            item.value = *decodePart(piece.substr(equals + 1), Part::query);
        items.push_back(std::move(item));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return items;
}

template <class Identifier> Identifier decodeIdentifier(const std::string& text, Field field) {
    const std::optional<Identifier> value = Identifier::fromBase64URL(text);
    if (!value)
        throw ParseError::invalidField(std::string(kFieldNames[field]));
    return *value;
}

// The outside text an error names (an unknown field's name, the version found), quoted when it is
// no longer than the longest field name, else only its length: a mangled URL can turn the secret
// into a name or run it into the version, and error messages end up in logs.
std::string quotedForMessage(const std::string& text) {
    constexpr std::size_t kMaxShown = 6;
    if (text.size() <= kMaxShown)
        return "\"" + text + "\"";
    return "of " + std::to_string(text.size()) + " characters";
}

} // namespace

PairingInvitation::ParseError::ParseError(Kind kind, std::string payload, const std::string& message)
    : std::runtime_error(message), kind_(kind), payload_(std::move(payload)) {}

PairingInvitation::ParseError PairingInvitation::ParseError::unsupportedVersion(std::string found) {
    const std::string message = "pairing invitation of unsupported version " + quotedForMessage(found);
    return ParseError(Kind::unsupportedVersion, std::move(found), message);
}

PairingInvitation::ParseError PairingInvitation::ParseError::missingField(std::string field) {
    const std::string message = "pairing invitation lacks the field \"" + field + "\"";
    return ParseError(Kind::missingField, std::move(field), message);
}

PairingInvitation::ParseError PairingInvitation::ParseError::repeatedField(std::string field) {
    const std::string message = "pairing invitation has the field \"" + field + "\" more than once";
    return ParseError(Kind::repeatedField, std::move(field), message);
}

PairingInvitation::ParseError PairingInvitation::ParseError::unknownField(std::string field) {
    const std::string message = "pairing invitation has an unknown field " + quotedForMessage(field);
    return ParseError(Kind::unknownField, std::move(field), message);
}

PairingInvitation::ParseError PairingInvitation::ParseError::invalidField(std::string field) {
    // The value is left out on purpose: the field may be the secret.
    const std::string message = "pairing invitation field \"" + field + "\" is not canonical base64url of the right length";
    return ParseError(Kind::invalidField, std::move(field), message);
}

PairingInvitation::ParseError PairingInvitation::ParseError::notAPairingURL() {
    return ParseError(Kind::notAPairingURL, {}, "not a pairing invitation URL");
}

PairingInvitation::PairingInvitation(PeerID hostID, KeyPin hostPin, Bytes secret)
    : hostID_(std::move(hostID)), hostPin_(std::move(hostPin)), secret_(std::move(secret)) {
    if (secret_.size() != secretByteCount)
        throw std::invalid_argument("a pairing secret needs " + std::to_string(secretByteCount) + " bytes, got " +
                                    std::to_string(secret_.size()));
}

PairingInvitation PairingInvitation::fromURL(std::string_view text) {
    const std::string trimmed = UnicodeText::trimmingScalars(text, UnicodeText::isWhitespace);
    const std::vector<QueryItem> items = queryItemsOfPairingURL(trimmed);

    std::array<std::optional<std::string>, kFieldNames.size()> values;
    for (const QueryItem& item : items) {
        std::size_t field = 0;
        while (field < kFieldNames.size() && kFieldNames[field] != item.name)
            ++field;
        if (field == kFieldNames.size())
            throw ParseError::unknownField(item.name);
        if (values[field])
            throw ParseError::repeatedField(item.name);
        values[field] = item.value;
    }

    // Presence of every field first, then content, so a missing field is named even when an
    // earlier one is also malformed.
    if (!values[kVersionField])
        throw ParseError::missingField("v");
    if (*values[kVersionField] != std::to_string(version))
        throw ParseError::unsupportedVersion(*values[kVersionField]);
    for (Field field : {kIDField, kPinField, kSecretField})
        if (!values[field])
            throw ParseError::missingField(std::string(kFieldNames[field]));

    PeerID hostID = decodeIdentifier<PeerID>(*values[kIDField], kIDField);
    KeyPin hostPin = decodeIdentifier<KeyPin>(*values[kPinField], kPinField);
    std::optional<Bytes> secret = Base64URL::decode(*values[kSecretField]);
    if (!secret || secret->size() != secretByteCount)
        throw ParseError::invalidField("secret");
    return PairingInvitation(std::move(hostID), std::move(hostPin), std::move(*secret));
}

std::string PairingInvitation::url() const {
    std::string text;
    text.reserve(126);
    text += scheme;
    text += "://pair?v=";
    text += std::to_string(version);
    text += "&id=";
    text += hostID_.description();
    text += "&pin=";
    text += hostPin_.description();
    text += "&secret=";
    text += Base64URL::encode(secret_);
    return text;
}

} // namespace skarvo
