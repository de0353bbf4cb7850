// A watchdog's countdown: started with a period, reloaded, stopped, and run
// out once when its deadline passes without a reload.
#pragma once

#include <cstdint>

namespace pacsim {

class Countdown {
  public:
    enum class State { stopped, running, expired };

    void start(int64_t now_us, int64_t period_us)
    {
        period_us_ = period_us;
        reload(now_us);
    }
    void reload(int64_t now_us)
    {
        state_ = State::running;
        deadline_us_ = now_us + period_us_;
    }
    void stop() { state_ = State::stopped; }

    // True exactly once: on the first look after the deadline has passed.
    bool run_out(int64_t now_us)
    {
        if (state_ != State::running || now_us < deadline_us_)
            return false;
        state_ = State::expired;
        return true;
    }

    State state() const { return state_; }
    int64_t period_us() const { return period_us_; }
    // Time left while running (0 once the deadline has passed).
    int64_t left_us(int64_t now_us) const
    {
        return deadline_us_ > now_us ? deadline_us_ - now_us : 0;
    }

  private:
    State state_ = State::stopped;
    int64_t period_us_ = 0;
    int64_t deadline_us_ = 0;
};

} // namespace pacsim
