// FileManagerReveal.hpp
//
// Shows the application's executable in the desktop's file manager, for the onboarding's note
// about a grant that may belong to an older copy: org.freedesktop.FileManager1 on the session
// bus, when a session bus and a file manager that can answer are there.
#pragma once

namespace skarvo {

// Asks org.freedesktop.FileManager1 to show the executable; nothing when no session bus or file
// manager answers.
void revealAppInFileManager();

} // namespace skarvo
