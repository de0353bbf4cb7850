// The library's seam with some of its calls replaced for one test, on top of
// whatever table is installed (the in-process simulator's, usually): a call
// that the model cannot be made to answer (a missing /proc/uptime, a port
// reading an exact byte) is answered here, the rest go on underneath.
#pragma once

#include "os/os.h"

#include <functional>

namespace slotio_test {

class ReplacedOps {
  public:
    // `change` replaces the calls it wants in a copy of the installed table;
    // `inner()` is the table underneath, for the calls that pass through.
    explicit ReplacedOps(const std::function<void(slotio::os::Ops &)> &change)
        : previous_(slotio::os::current), ops_(*previous_)
    {
        inner_ = previous_;
        change(ops_);
        slotio::os::install(&ops_);
    }
    ~ReplacedOps()
    {
        slotio::os::install(previous_);
        inner_ = nullptr;
    }
    ReplacedOps(const ReplacedOps &) = delete;
    ReplacedOps &operator=(const ReplacedOps &) = delete;

    static const slotio::os::Ops &inner() { return *inner_; }

  private:
    static inline const slotio::os::Ops *inner_ = nullptr;
    const slotio::os::Ops *previous_;
    slotio::os::Ops ops_;
};

} // namespace slotio_test
