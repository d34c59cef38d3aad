// pairing_invitation.cpp
//
// Fuzzes the invitation parser, which the phone runs on whatever text a QR code holds. Besides
// not crashing or throwing anything but its own error, every text it accepts must give an
// invitation whose canonical URL is 126 characters and parses back to the same invitation.
// Nothing here prints an input: a failing input may be a real invitation with its secret.
#include "StreamCore/Pairing/PairingInvitation.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "pairing invitation: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using skarvo::PairingInvitation;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<PairingInvitation> invitation;
    try {
        invitation = PairingInvitation::fromURL(text);
    } catch (const PairingInvitation::ParseError& error) {
        if (error.kind() == PairingInvitation::ParseError::Kind::notAPairingURL && !error.payload().empty())
            fail("a refusal of form carries a payload");
        return 0;
    }
    if (invitation->secret().size() != PairingInvitation::secretByteCount)
        fail("accepted a secret of the wrong length");
    const std::string url = invitation->url();
    if (url.size() != 126)
        fail("the canonical URL is not 126 characters");
    try {
        if (!(PairingInvitation::fromURL(url) == *invitation))
            fail("the canonical URL reads back as another invitation");
    } catch (const PairingInvitation::ParseError&) {
        fail("the canonical URL of an accepted invitation is refused");
    }
    return 0;
}
