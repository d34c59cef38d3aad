// SystemPlaces.hpp
//
// The system places the onboarding sends the user to. X11 desktops have no settings pane for
// the host's grants, so opening one does nothing; the application's executable is shown in the
// file manager when the session bus offers one that can.
#pragma once

#include <string_view>

namespace skarvo {

// Does nothing: no desktop settings pane governs the X server's capture and input.
void openSecuritySettings(std::string_view anchor);

// Asks org.freedesktop.FileManager1 on the session bus to show the executable; nothing when no
// session bus or file manager answers.
void revealAppInFinder();

} // namespace skarvo
