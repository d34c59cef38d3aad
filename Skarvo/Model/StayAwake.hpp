// StayAwake.hpp
//
// Keeping the machine from sleeping on its own while it may be reached from away.
#pragma once

namespace skarvo {

class StayAwake {
public:
    enum class Wanted { off, on };

    virtual ~StayAwake() = default;
    virtual void setEnabled(Wanted wanted) = 0;
};

} // namespace skarvo
