#include "sim/model/controller.h"

#include "sim/model/backplane_device.h"
#include "sim/model/controller_device.h"

#include "slotio.h"

#include <cerrno>
#include <csignal>

namespace pacsim {

Controller::Controller() : send_signal([](int pid, int signo) { ::kill(pid, signo); })
{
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
        for (std::string which; !(which = c->watchdog_run_out()).empty();) {
            const Countdown &w = which == "system" ? c->system_watchdog() : c->second_watchdog();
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
    devices_.at(slot) = std::move(device);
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
    if (code != SLOT_GET_STATUS && words.size() < 8)
        return EINVAL;
    SlotRequest r{};
    auto load = [&] { std::copy_n(words.begin(), 8, reinterpret_cast<uint32_t *>(&r)); };
    auto store = [&] { std::copy_n(reinterpret_cast<const uint32_t *>(&r), 8, words.begin()); };
    Device &dev = *devices_[slot];
    const bool wide = code == SLOT_READ_REG16 || code == SLOT_WRITE_REG16;
    const bool register_request =
        wide || code == SLOT_READ_REG || code == SLOT_WRITE_REG || code == SLOT_READBACK_DO;
    // The driver refuses a register outside the slot's window.
    if (register_request && !Device::in_window(words[word_reg], wide ? 2 : 1))
        return EINVAL;
    if (register_request && dev.register_fails(words[word_reg]))
        return EIO;
    switch (code) {
    case SLOT_SET_SIGNAL:
        load();
        signals_[slot] = {static_cast<int>(r.value), static_cast<int>(r.signo)};
        return 0;
    case SLOT_READ_REG:
        load();
        r.value = dev.read(r.reg);
        store();
        return 0;
    case SLOT_WRITE_REG:
        load();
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
    default: return dev.other_request(code, words) == 0 ? 0 : EINVAL;
    }
}

bool Controller::raise_interrupt(int slot)
{
    if (!valid(slot) || signals_[slot].pid <= 0)
        return false;
    send_signal(signals_[slot].pid, signals_[slot].signo);
    return true;
}

} // namespace pacsim
