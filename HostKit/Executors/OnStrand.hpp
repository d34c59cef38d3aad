// OnStrand.hpp
//
// For functions that must run on one strand (a session's, the server's main context): a fault
// in debug builds when one is called elsewhere, where it would race with the strand's own work.
#pragma once

#include <cassert>

namespace skarvo {

template <class Strand>
void assertOnStrand([[maybe_unused]] const Strand& strand) {
    assert(strand.running_in_this_thread() && "called off its strand");
}

} // namespace skarvo
