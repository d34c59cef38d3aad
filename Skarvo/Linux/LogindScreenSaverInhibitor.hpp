// LogindScreenSaverInhibitor.hpp
//
// Keeps the machine awake two ways, each where it is offered: a logind "sleep:idle" block
// inhibitor on the system bus (held as the file descriptor logind hands out; closing it lets
// go), and the X server's screen saver suspended through MIT-SCREEN-SAVER (on a connection of
// the hold's own, closed when it lets go). A hold exists when at least one of them worked.
#pragma once

#include "Skarvo/Model/SleepInhibitor.hpp"

#include <string>

namespace skarvo {

class LogindScreenSaverInhibitor final : public SleepInhibitor {
public:
    // `who` is the name logind lists for the hold; `displayName` as for XOpenDisplay (empty:
    // DISPLAY).
    explicit LogindScreenSaverInhibitor(std::string who, std::string displayName = {});

    // Owner's thread; the hold is let go on the same thread.
    std::unique_ptr<Hold> acquire(std::string_view reason) override;

private:
    std::string who_;
    std::string displayName_;
};

} // namespace skarvo
