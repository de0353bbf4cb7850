/*
 * Routes slot-driver requests to the slot devices and turns backplane and fixture interrupts into
 * signals. The constructor gives every slot a plain Device and then puts the controller device in
 * slot 0 and the backplane in slot 9. install() ties each new device to the controller's clock and
 * notes, and it ties the backplane and the test fixtures to the one shared BackplaneLines.
 * run_timer() is polled by its caller, which waits the microseconds it returns before the next
 * call.
 */
#include "sim/model/controller.h"

#include "sim/kinds/test_fixture/test_fixture_module.h"
#include "sim/model/backplane_device.h"
#include "sim/model/controller_device.h"

#include "slotio.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

namespace pacsim {

namespace {

// Only ESRCH counts as the process being gone; a refused kill (such as EPERM) still reports it as
// alive.
bool kill_process(int pid, int signo) { return ::kill(pid, signo) == 0 || errno != ESRCH; }

// The signals pending for a process and for its thread group, as the
// kernel shows them in /proc/PID/status (ShdPnd, SigPnd: hexadecimal masks,
// bit n-1 for signal n).
bool pending_in_proc(int pid, int signo)
{
    // A file that cannot be opened reads no lines, so a vanished process shows nothing pending.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("ShdPnd:") && !line.starts_with("SigPnd:"))
            continue;
        // Both prefixes are seven characters, so the hex mask starts right after the colon.
        // Example: signal 10 is bit 9, mask 0x200.
        const uint64_t mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        if (signo >= 1 && signo <= 64 && (mask >> (signo - 1) & 1))
            return true;
    }
    return false;
}

} // namespace

Controller::Controller() : send_signal(kill_process), signal_pending(pending_in_proc)
{
    // Every slot first gets a plain Device so that no slot is ever empty; slots 0 and 9 are
    // replaced just after.
    for (int slot = 0; slot < slot_count; ++slot)
        install(slot, std::make_unique<Device>());
    install(0, std::make_unique<ControllerDevice>(board));
    install(9, std::make_unique<BackplaneDevice>(board));
    ports_.set_notes([this](const std::string &text) { note(-1, text); });
    linux_watchdog_.set_notes([this](const std::string &text) { note(-1, text); });
    i2c_.set_notes([this](const std::string &text) { note(-1, text); });
}

SpiMemory &Controller::add_spi_memory(int bus, int chip_select, SpiMemory::Kind kind, uint32_t size,
                                      uint32_t bufsiz)
{
    auto memory = std::make_unique<SpiMemory>(bus, chip_select, kind, size, bufsiz);
    memory->set_notes([this](const std::string &text) { note(-1, text); });
    for (auto &m : spi_memories_) {
        // A memory with the same path is replaced in its place, which keeps the order in which
        // paths were first added.
        if (m->path() == memory->path()) {
            m = std::move(memory);
            return *m;
        }
    }
    return *spi_memories_.emplace_back(std::move(memory));
}

SpiMemory *Controller::spi_memory(const std::string &path)
{
    for (auto &m : spi_memories_)
        if (m->path() == path)
            return m.get();
    return nullptr;
}

std::vector<std::string> Controller::run_out_watchdogs()
{
    constexpr const char *reset = ": the controller would reset now";
    std::vector<std::string> out;
    if (auto *c = dynamic_cast<ControllerDevice *>(devices_[0].get())) {
        // The controller device gives the name of one run-out watchdog per call, so the loop
        // drains them until it returns "".
        for (std::string which; !(which = c->watchdog_run_out()).empty();) {
            const Countdown &w = which == "system" ? c->system_watchdog() : c->second_watchdog();
            // Rounded to the nearest millisecond: 7808 µs shows as 8 ms.
            out.push_back(which + " watchdog (slot 0) ran out after " +
                          std::to_string((w.period_us() + 500) / 1000) + " ms" + reset);
        }
    }
    if (ports_.watchdog_run_out())
        out.push_back("system watchdog (ports 0xA8-0xAE) ran out after " +
                      std::to_string((ports_.watchdog().period_us() + 500) / 1000) + " ms" + reset);
    if (linux_watchdog_.run_out())
        out.push_back("/dev/watchdog ran out after " + std::to_string(linux_watchdog_.timeout_s()) +
                      " s" + reset);
    return out;
}

bool Controller::watchdog_running()
{
    constexpr auto running = Countdown::State::running;
    if (ports_.watchdog().state() == running || linux_watchdog_.countdown().state() == running)
        return true;
    const auto *c = dynamic_cast<const ControllerDevice *>(devices_[0].get());
    return c &&
           (c->system_watchdog().state() == running || c->second_watchdog().state() == running);
}

void Controller::install(int slot, std::unique_ptr<Device> device)
{
    device->set_clock(*clock_);
    device->set_notes([this, slot](const std::string &text) { note(slot, text); });
    if (slot >= 1 && slot <= 8) {
        // A module that is taken out drives nothing any more.
        const auto bit = static_cast<uint8_t>(1u << (slot - 1));
        // The slot's interrupt and trigger bits are cleared before the new module is in, so it
        // starts driving neither line.
        lines_.interrupt &= static_cast<uint8_t>(~bit);
        lines_.trigger &= static_cast<uint8_t>(~bit);
    }
    if (auto *b = dynamic_cast<BackplaneDevice *>(device.get()))
        b->attach(lines_);
    devices_.at(slot) = std::move(device);
    // Fixtures are reattached on every install, so a fixture installed before the backplane, or a
    // backplane replaced later, still ends up connected.
    attach_fixtures();
}

void Controller::attach_fixtures()
{
    const auto *backplane = dynamic_cast<const BackplaneDevice *>(devices_[9].get());
    if (!backplane)
        return;
    // Each fixture's callback raises the interrupt of its own slot.
    for (int slot = 1; slot <= 8; ++slot)
        if (auto *f = dynamic_cast<TestFixture *>(devices_[slot].get()))
            f->attach(*backplane, lines_, slot, [this, slot] { return raise_interrupt(slot); });
}

void Controller::set_clock(const Clock &clock)
{
    clock_ = &clock;
    for (auto &d : devices_)
        d->set_clock(clock);
}

int Controller::open(int slot) const { return present(slot) ? 0 : ENOENT; }

int Controller::request(int slot, uint32_t code, std::span<uint32_t> words)
{
    if (!present(slot))
        return ENODEV;
    if (faults_[slot].failing)
        return EIO;
    // Every request except SLOT_GET_STATUS reads a full 8-word record, so a shorter span is
    // refused before any word is touched.
    if (code != SLOT_GET_STATUS && words.size() < 8)
        return EINVAL;
    SlotRequest r{};
    // The 8 words are copied into the SlotRequest as a block, so the record's word layout must
    // match the struct's field order.
    auto load = [&] { std::copy_n(words.begin(), 8, reinterpret_cast<uint32_t *>(&r)); };
    auto store = [&] { std::copy_n(reinterpret_cast<const uint32_t *>(&r), 8, words.begin()); };
    Device &dev = *devices_[slot];
    const bool wide = code == SLOT_READ_REG16 || code == SLOT_WRITE_REG16;
    const bool register_request =
        wide || code == SLOT_READ_REG || code == SLOT_WRITE_REG || code == SLOT_READBACK_DO;
    // The driver refuses a register outside the slot's window.
    if (register_request && !Device::in_window(words[word_reg], wide ? 2 : 1))
        return EINVAL;
    // The checks run in this order: missing gives ENODEV, failing gives EIO, a short record or a
    // register outside the window gives EINVAL, and a failing register gives EIO.
    if (register_request && dev.register_fails(words[word_reg]))
        return EIO;
    switch (code) {
    case SLOT_SET_SIGNAL:
        load();
        // The record's value field is taken as the pid and signo as the signal; raise_interrupt
        // treats a pid of 0 or less as nobody registered.
        signals_[slot] = {static_cast<int>(r.value), static_cast<int>(r.signo)};
        return 0;
    case SLOT_READ_REG:
        load();
        r.value = dev.read(r.reg);
        store();
        return 0;
    case SLOT_WRITE_REG:
        load();
        // Only the low byte is written: 0x1234 stores 0x34.
        dev.write(r.reg, r.value & 0xff);
        return 0;
    case SLOT_READ_REG16:
        load();
        r.value = dev.read16(r.reg);
        store();
        return 0;
    case SLOT_WRITE_REG16:
        load();
        dev.write16(r.reg, r.value & 0xffff);
        return 0;
    case SLOT_SELECT:
        if (slot != 0)
            return EINVAL;
        load();
        selected_ = r.value;
        return 0;
    // Any code the switch does not know goes to the device, and any non-zero answer becomes
    // EINVAL.
    default: return dev.other_request(code, words) == 0 ? 0 : EINVAL;
    }
}

bool Controller::raise_interrupt(int slot)
{
    if (!valid(slot) || signals_[slot].pid <= 0)
        return false;
    if (send_signal(signals_[slot].pid, signals_[slot].signo))
        return true;
    // Clearing the registration makes later raises of this slot return false without calling
    // send_signal again.
    signals_[slot] = {}; // the process is gone
    return false;
}

int64_t Controller::run_timer()
{
    using Outcome = BackplaneDevice::Outcome;
    auto *backplane = dynamic_cast<BackplaneDevice *>(devices_[9].get());
    if (!backplane)
        return -1;
    const int64_t due = backplane->interrupt_due_us();
    if (due < 0)
        return -1;
    const int64_t now = clock_->now_us();
    // Example: due at 5000, now 4200, so the caller is told to wait 800 µs and nothing is sent.
    if (now < due)
        return due - now;
    const Registration r = signals_[10];
    if (!present(10) || r.pid <= 0)
        backplane->interrupt_done(Outcome::unheard);
    else if (signal_pending && signal_pending(r.pid, r.signo))
        backplane->interrupt_done(Outcome::pending);
    else
        backplane->interrupt_done(raise_interrupt(10) ? Outcome::sent : Outcome::unheard);
    // After any outcome the next call is a full period away, because interrupt_done has moved the
    // backplane's due time on.
    return BackplaneDevice::interrupt_period_us;
}

} // namespace pacsim
