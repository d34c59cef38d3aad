// SysfsPowerSupply.cpp
#include "Skarvo/Linux/SysfsPowerSupply.hpp"

#include <fstream>
#include <string>
#include <system_error>
#include <utility>

namespace skarvo {

namespace {

// Works out what powers the machine by reading one-line attribute files afresh on each call.
// providingSource() walks the supplies and lets an online mains or USB supply outweigh a battery;
// a file that cannot be read gives an empty line, which matches no type.
std::string firstLine(const std::filesystem::path& file) {
    std::ifstream input(file);
    std::string line;
    std::getline(input, line);
    return line;
}

} // namespace

SysfsPowerSupply::SysfsPowerSupply(std::filesystem::path root) : root_(std::move(root)) {}

PowerSupply::Source SysfsPowerSupply::providingSource() {
    bool mainsOnline = false;
    bool stored = false; // a battery or UPS of the system (not of a mouse or phone)
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty walk, and so `unknown`.
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        const std::string type = firstLine(entry.path() / "type");
        if (type == "Mains" || type.starts_with("USB")) {
            mainsOnline = mainsOnline || firstLine(entry.path() / "online") == "1";
        } else if (type == "Battery" || type == "UPS") {
            // A battery without a scope file reads as empty and counts as the system's own.
            stored = stored || firstLine(entry.path() / "scope") != "Device";
        }
    }
    if (mainsOnline)
        return Source::mains;
    return stored ? Source::battery : Source::unknown;
}

bool SysfsPowerSupply::watch(Changed) { return false; }

void SysfsPowerSupply::stopWatching() {}

} // namespace skarvo
