// StrandTimer.hpp
//
// A session's timers: owned timers on the session's strand, ticking only while the session (or
// the part of it that owns the timer) exists.
#pragma once

#include "HostKit/Executors/OwnedTimer.hpp"

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

namespace skarvo {

// Used only on its strand.
class StrandTimer : public OwnedTimer {
public:
    using Strand = asio::strand<asio::io_context::executor_type>;

    StrandTimer(Strand strand, std::weak_ptr<void> owner) : OwnedTimer(std::move(strand), std::move(owner)) {}
};

} // namespace skarvo
