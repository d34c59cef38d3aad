// Base64URL.cpp
#include "StreamCore/Identity/Base64URL.hpp"

#include <array>

namespace skarvo {

namespace {

// One table built at compile time stands in for a set of the 64 characters. Any byte of a
// multi-byte UTF-8 sequence is above 0x7F and so outside the alphabet, like the scalar it is part of.
constexpr std::array<bool, 256> kAlphabet = [] {
    std::array<bool, 256> table{};
    for (char c = 'A'; c <= 'Z'; ++c)
        table[static_cast<unsigned char>(c)] = true;
    for (char c = 'a'; c <= 'z'; ++c)
        table[static_cast<unsigned char>(c)] = true;
    for (char c = '0'; c <= '9'; ++c)
        table[static_cast<unsigned char>(c)] = true;
    table['-'] = true;
    table['_'] = true;
    return table;
}();

} // namespace

std::string Base64URL::encode(ByteView bytes) {
    std::string text = base64Encode(bytes);
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

std::optional<Bytes> Base64URL::decode(std::string_view text) {
    for (char c : text)
        if (!kAlphabet[static_cast<unsigned char>(c)])
            return std::nullopt;
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    standard.append((4 - standard.size() % 4) % 4, '=');
    std::optional<Bytes> bytes = base64Decode(standard);
    if (!bytes)
        return std::nullopt;
    // Re-encoding refuses a last character with set leftover bits: such a text decodes to the
    // same bytes as the canonical one and would give an identifier two spellings.
    if (encode(*bytes) != text)
        return std::nullopt;
    return bytes;
}

} // namespace skarvo
