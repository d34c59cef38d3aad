// PermissionAuthority.hpp
//
// The system's answer to whether the host may capture windows and drive other applications
// (read and move their windows, post input). Where the system asks the user, the request
// operations show its prompt; where it does not, they answer what the system allows.
#pragma once

namespace skarvo {

class PermissionAuthority {
public:
    enum class Prompt { Never, WhenMissing };

    virtual ~PermissionAuthority() = default;

    // Whether window capture is allowed; never prompts.
    virtual bool screenRecordingAllowed() = 0;

    // Asks for window capture (prompting the user where the system does) and answers the result.
    virtual bool requestScreenRecording() = 0;

    // Whether the host may read and move other applications' windows and post input events;
    // with `Prompt::WhenMissing` the system may ask the user first.
    virtual bool accessibilityTrusted(Prompt prompt) = 0;
};

} // namespace skarvo
