// MuteNotes.hpp
//
// Crash-safe notes of the outputs this host muted for a listening phone, as an output backend
// keeps them: a note is written before an output is muted and removed once it is unmuted, so a
// host that dies in between leaves the note behind, and a later start unmutes the output when
// the process that wrote it no longer runs. A note of a dead process stays until its output was
// found unmuted, however long the output or the sound server takes to come back.
//
// Calls wait on a file lock and a disk sync: the backend makes them on a worker of its own,
// never on a session strand. Any thread may call.
#pragma once

#include <string>
#include <vector>

namespace skarvo {

class MuteNotes {
public:
    virtual ~MuteNotes() = default;

    // Notes that this process is about to mute `outputUID`. False when the note could not be
    // written: the output must then be left as it is.
    virtual bool add(const std::string& outputUID) = 0;
    // Removes this process's note for `outputUID`, once it is unmuted.
    virtual void remove(const std::string& outputUID) = 0;
    // The outputs named by notes of processes that no longer run. The notes stay.
    virtual std::vector<std::string> stale() = 0;
    // Removes the notes of processes that no longer run for `outputUID`, once it is unmuted.
    virtual void settle(const std::string& outputUID) = 0;
};

} // namespace skarvo
