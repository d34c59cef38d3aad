// OverviewArguments.hpp
//
// The command line of the phone's overview commands:
//   overview [--watch]             the host's windows by section; --watch keeps them up to date
//   thumbs [--size N] [--dir DIR]  thumbnails of the windows, as the phone's planner asks, as JPEG files
//   icons [--dir DIR] [bundleIDs]  the apps' icons, in the planner's batches (or the given
//                                  apps, in one request), as PNG files
//   activate <windowID>            bring a window forward
//   apps [--search TEXT]           the launchable apps, or the best matches of the text
//   launch <bundleID>              launch an app
#pragma once

#include "tools/skarvo-phone/ShortcutArguments.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

struct OverviewArguments {
    static constexpr std::int64_t kDefaultSize = 480;

    bool watch = false;
    std::int64_t maxPixelSize = kDefaultSize;
    std::optional<std::filesystem::path> directory;
    std::uint32_t windowID = 0;
    std::vector<std::string> bundleIDs; // icons: the apps asked for, as given (empty: the listed windows' apps)
    std::optional<std::string> search;  // apps
    std::string bundleID;               // launch

    static bool isCommand(std::string_view command);
    static bool isOption(std::string_view name);
    static bool optionTakesValue(std::string_view name);
    // Throws PhoneError (Usage).
    static OverviewArguments parse(std::string_view command, const std::vector<std::string>& rest,
                                   const std::vector<ShortcutArguments::Option>& options);
};

} // namespace skarvo
