// AppCommands.hpp
//
// The phone's app commands over a connected client: the app list (searched as the phone app
// searches it), launching an app, and the icons of given apps in one request. Every control
// message that arrives goes to `print`; the results go to `line` (one app per line) or `note`.
#pragma once

#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Overview/AppList.hpp"
#include "tools/skarvo-phone/OverviewArguments.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace skarvo {

class AppCommands {
public:
    using Print = std::function<void(const ControlMessage&)>;
    using Line = std::function<void(const std::string&)>;

    // The most matches `apps --search` prints.
    static constexpr std::int64_t kSearchLimit = 50;

    // One line per app: "<bundle ID> <running|-> <display name> [<other names, '; '-separated>]".
    static std::string describe(const LaunchableApp& app);
    // The list the host answers an appListRequest with; none within the wait.
    static std::optional<AppList> requestList(PhoneClient& client, PhoneClient::Clock::time_point deadline,
                                              const Print& print);

    // 0 once the list arrived; with a search, the lines are the matches, best first.
    static int apps(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                    const Print& print, const Line& line);
    // The sentence for a launch that did not open the app; none when it opened (with or without
    // a window).
    static std::optional<std::string> launchRefusal(const AppLaunch& launch);
    // 0 when the host answered that the app opened; 1 with a sentence to `note` when it answered
    // otherwise or not within the wait. The answer is printed either way.
    static int launch(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                      const Print& print, const Line& note);
    // Asks for the given apps' icons in one appIconRequest; 0 once the icons that came within
    // the wait were written (with --dir).
    static int icons(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                     const Print& print, const Line& note);
};

} // namespace skarvo
