// A budget on the library's contact with the machine, for fuzz targets that
// run arbitrary calls on an in-process simulator: some calls wait without a
// time limit for a module, as they do on the controller (I4053_WAIT_X behind
// a continuous move, a FIFO behind a move of two billion pulses). Installed
// over the simulator's seam table, it counts every slot request and every
// read, and ends the input by throwing OutOfBudget when the count runs out.
// A hook may also act just before a read (the far end of a terminal sending
// its reply).
#pragma once

#include "os/os.h"

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace slotio_test {

struct OutOfBudget {};

class SeamBudget {
  public:
    // Wraps the table in use; install it after the simulator.
    explicit SeamBudget(size_t budget) : left_(budget)
    {
        if (active_)
            throw std::logic_error("one seam budget at a time");
        wrapped_ = slotio::os::current;
        ops_ = *wrapped_;
        ops_.ioctl = [](int fd, unsigned long code, void *arg) {
            active_->spend();
            return active_->wrapped_->ioctl(fd, code, arg);
        };
        ops_.read = [](int fd, void *buffer, unsigned long size) {
            active_->spend();
            if (active_->before_read)
                active_->before_read(fd);
            return active_->wrapped_->read(fd, buffer, size);
        };
        active_ = this;
        slotio::os::install(&ops_);
    }
    ~SeamBudget()
    {
        slotio::os::install(wrapped_);
        active_ = nullptr;
    }
    SeamBudget(const SeamBudget &) = delete;
    SeamBudget &operator=(const SeamBudget &) = delete;

    std::function<void(int fd)> before_read;

  private:
    void spend()
    {
        if (left_ == 0)
            throw OutOfBudget{};
        --left_;
    }

    static inline SeamBudget *active_ = nullptr;
    const slotio::os::Ops *wrapped_;
    slotio::os::Ops ops_;
    size_t left_;
};

} // namespace slotio_test
