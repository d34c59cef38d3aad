// Bytes.cpp
#include "StreamCore/Common/Bytes.hpp"

#include <openssl/evp.h>

namespace skarvo {

// Converts byte buffers to text and back, Base64 through OpenSSL and hexadecimal by hand.
// base64Encode reserves four characters for every started group of three bytes, so 5 bytes give 8;
// EVP_EncodeBlock also writes a NUL, which lands on the string's own terminator. base64Decode
// makes its strict checks before OpenSSL sees the text.
std::string base64Encode(ByteView bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (out.empty())
        return out;
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

namespace {
bool isBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
} // namespace

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // Counts two '=' at most; a third, as in "A===", is left to the letter check below and refused
    // there.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (!isBase64Letter(text[i]))
            return std::nullopt;
    if (text.empty())
        return Bytes{};
    // EVP_DecodeBlock writes whole groups of three: "TQ==" fills 3 bytes, and taking off its
    // padding of 2 leaves 1.
    Bytes out(text.size() / 4 * 3);
    const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

std::string hexString(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High half first, so 0x2F becomes "2f".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

} // namespace skarvo
