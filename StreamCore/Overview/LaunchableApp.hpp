// LaunchableApp.hpp
//
// One app the phone may launch, with every name a person might search it by.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <string>
#include <vector>

namespace skarvo {

struct LaunchableApp {
    std::string bundleID;                // 1 to 255 UTF-8 bytes when it comes from the host's catalogue
    std::string displayName;             // the name a file manager shows, without extension
    std::vector<std::string> otherNames; // further names, without repeats and without the display name
    bool isRunning = false;              // a regular app with this identifier was running

    // All four fields; texts compare as canonically equivalent Unicode.
    bool operator==(const LaunchableApp& other) const;
};

void toJson(JsonOut& out, const LaunchableApp& app);
void fromJson(const JsonIn& in, LaunchableApp& app);

} // namespace skarvo
