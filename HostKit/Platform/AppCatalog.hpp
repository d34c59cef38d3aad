// AppCatalog.hpp
//
// The apps the phone may launch, as the host lists them: sorted by display name, with which of
// them run and the apps the user keeps in the launcher's dock. One instance per process, shared
// by every session's overview. list() may walk the file system: it blocks, is called from the
// task pool only, and is safe to call from several threads at once.
#pragma once

#include "StreamCore/Overview/AppList.hpp"

namespace skarvo {

class AppCatalog {
public:
    virtual ~AppCatalog() = default;
    virtual AppList list() = 0;
};

} // namespace skarvo
