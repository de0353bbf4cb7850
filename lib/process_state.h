// The library's process-wide state: tests and fuzz targets run many cases in
// one process and put the state back to a fresh process's between them.
// Each subsystem that keeps state registers its own reset beside that state,
// with a StateReset object of static storage; no file needs to know them all.
#pragma once

namespace slotio {

class StateReset {
  public:
    // Registered for the life of the program: constructed once, never freed.
    explicit StateReset(void (*reset)()) noexcept : reset_(reset), next_(first_) { first_ = this; }
    StateReset(const StateReset &) = delete;
    StateReset &operator=(const StateReset &) = delete;

    // Every registered reset, the last registered first.
    static void run_all()
    {
        for (const StateReset *r = first_; r; r = r->next_)
            r->reset_();
    }

  private:
    void (*reset_)();
    const StateReset *next_;
    static inline constinit const StateReset *first_ = nullptr;
};

// Puts back every subsystem's state as a fresh process has it: closes the
// serial ports the library opened and forgets the slots it opened, the board
// it found, the watchdog device it holds, whether a refused iopl was
// reported, the 1-Wire port bytes, the card table, the motion and analog
// drivers' globals and the COM port table.
void reset_process_state();

} // namespace slotio
