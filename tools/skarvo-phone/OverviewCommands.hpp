// OverviewCommands.hpp
//
// The phone's overview commands over a connected client, built on the shared planners as the
// phone app uses them: the list by section (kept up to date from the host's changes while
// watching), thumbnails asked for by the thumbnail planner, icons in the icon planner's batches,
// and bringing a window forward. Every control message that arrives goes to `print`; notes for
// people go to `note`. Pictures are written only under file names the phone makes itself.
#pragma once

#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Overview/OverviewList.hpp"
#include "tools/skarvo-phone/OverviewArguments.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"

#include <chrono>
#include <functional>
#include <string>

namespace skarvo {

class OverviewCommands {
public:
    using Print = std::function<void(const ControlMessage&)>;
    using Note = std::function<void(const std::string&)>;

    // The sections of the list, one line per window: "<section> <id> <placement> <app>: <title>".
    static std::string describe(const OverviewList& list);
    // A file name for an app's icon: the bundle ID when it is made of letters, digits, '.', '-'
    // and '_' only and does not begin with '.', else none (the host chose the text).
    static std::optional<std::string> iconFileName(const std::string& bundleID);

    // 0 once the list arrived (and, with --watch, until the wait passed).
    static int overview(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                        const Print& print, const Note& note);
    // 0 when every asked-for thumbnail arrived as a JPEG within the wait.
    static int thumbs(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                      const Print& print, const Note& note);
    // 0 once the icons that came within the wait were written.
    static int icons(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                     const Print& print, const Note& note);
    // 0 when the host answered with windowActivated.
    static int activate(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                        const Print& print);
};

} // namespace skarvo
