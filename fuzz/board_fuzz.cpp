// The board's memories and buses with arbitrary arguments, in arbitrary
// order, against the in-process model: the controller's SRAM and EEPROM, the
// factory serial number on every board (the slot driver's, or board 5's
// 1-Wire chip), the I2C EEPROMs and their write protection, the SPI
// memories, the microsecond waits and the time-of-day clock and deadlines.
//
// Checks besides the sanitizers': every byte read from a memory is the byte
// the model holds; every byte written is in the model afterwards (where the
// memory takes it: EEPROM write enable, write protection, a chip awake and
// not protected); Fetch_ID and plat5_Fetch_ID give the model's serial number
// (or zeros, 0xAA bytes or nothing, as the board and its faults call for);
// write protection follows eeprom_enable_wp/eeprom_disable_wp; no call
// touches a port without the I/O privilege (DS2502_DAT on its own raises it;
// without it, it touches no port); a slot or spidev device is refused as an
// I2C adapter; eeprom_close never closes
// descriptor 0; a wait of n microseconds takes n; the clocks read the model's
// time and a deadline falls due exactly when its delay has passed.
//
// The calls that end the process on purpose (pabort, spinor_init with a
// setting the driver refuses, eeprom_open on an adapter that lacks an SMBus
// function) run in a forked child, at most once per input; the child must
// end with a failure status.
//
// Input: a set-up (board, faults, serial numbers, chips), then calls: a byte
// picks the call, the bytes after it its arguments.
#include "process_state.h"
#include "sim/inproc/inproc.h"
#include "sim/model/controller_device.h"
#include "sim/model/ds2502.h"
#include "slot/platform.h"
#include "slot/request.h"
#include "support/files.h"
#include "support/fuzz_input.h"
#include "support/seam_budget.h"

#include "os/os.h"
#include "slotio.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c.h>
#include <memory>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace slotio_test;

namespace {

constexpr int max_calls = 200;
constexpr size_t request_budget = 200'000;

using Bytes = std::array<unsigned char, 8>;

struct BoardChoice {
    const char *cpuinfo; // example file, or nullptr for a board nobody knows
    bool pci_device;
};
constexpr BoardChoice boards[] = {
    {"geode", false}, {"z520", false},  {"r3600", true},  {"e38", false},
    {"r3600", false}, {"r3600", false}, {nullptr, false},
};

// Paths an I2C EEPROM may be opened on: adapter 0 with the chips, adapter 1
// with none, adapter 2 that lacks a function (only in a child: the process
// ends), a path of no adapter, a slot device, a spidev device.
const char *const i2c_paths[] = {"/dev/i2c-0", "/dev/i2c-1",     "/dev/i2c-5",
                                 "/dev/slot1", "/dev/spidev0.0", nullptr};
constexpr int i2c_addresses[] = {0x50, 0x51, 0x52, 0x80, -1};

struct Run {
    pacsim::Controller controller;
    std::unique_ptr<pacsim::InProcess> sim;
    pacsim::ControllerDevice *device = nullptr;
    pacsim::SpiMemory *mram = nullptr, *nor = nullptr;
    int mram_fd = -1, nor_fd = -1;
    EepromHandle handle{};
    int handle_path = -1; // index into i2c_paths of the open handle, -1 none
    bool forked = false;

    bool slot0() const
    {
        return slotio::slot_fd[0] != slotio::not_open && controller.present(0) && !failing0;
    }
    bool failing0 = false;

    pacsim::SpiMemory *chip_of(int fd) const
    {
        return fd == mram_fd && fd >= 0 ? mram : fd == nor_fd && fd >= 0 ? nor : nullptr;
    }
    // The chip an open handle on adapter 0 reaches, or nullptr.
    pacsim::EepromChip *i2c_chip()
    {
        if (handle_path != 0 || handle.descriptor <= 0)
            return nullptr;
        return controller.i2c().chip(0, handle.slave_address);
    }
};

void expect(bool ok, const std::string &what)
{
    if (!ok)
        fuzz_fail(what);
}

std::string hex(const unsigned char *b, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

// An address: mostly inside the memory, sometimes just past it or any int.
int address_arg(FuzzInput &in, int size)
{
    const uint8_t b = in.u8();
    if (b < 0xe0)
        return static_cast<int>(in.u32() % static_cast<uint32_t>(size));
    if (b < 0xf0)
        return size - 2 + (b & 3);
    return in.i32();
}

// A transfer length: mostly short, sometimes across the 16384-byte chunks.
int length_arg(FuzzInput &in)
{
    const uint8_t b = in.u8();
    if (b < 0xe0)
        return b % 40;
    if (b < 0xf8)
        return 16384 * (1 + (b & 1)) - 2 + (in.u8() % 5);
    return b == 0xff ? -1 - (in.u8() & 3) : static_cast<int>(in.u16());
}

int spi_fd_arg(Run &r, FuzzInput &in)
{
    switch (in.u8() % 6) {
    case 0:
    case 1:
    case 2: return r.mram_fd;
    case 3: return r.nor_fd;
    case 4: return slotio::slot_fd[0];
    default: return -1;
    }
}

// The bytes the chip holds from `address` on, as a 24-bit address wrapping
// at its size.
std::vector<uint8_t> chip_bytes(const pacsim::SpiMemory &chip, int address, size_t n)
{
    std::vector<uint8_t> out(n);
    const size_t size = chip.memory().size();
    const size_t start = static_cast<uint32_t>(address) & 0xffffff;
    for (size_t i = 0; i < n; ++i)
        out[i] = chip.memory().get((start + i) % size);
    return out;
}

// A chip select's data took effect: awake, and no block protected.
bool writable(const pacsim::SpiMemory &chip)
{
    return !chip.asleep() && (chip.status() & 0x0C) == 0;
}

// Runs `ending` in a child: it must end the process with a failure status.
template <class F> void in_child(Run &r, const char *what, F ending)
{
    if (r.forked)
        return;
    r.forked = true;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            dup2(null, STDOUT_FILENO);
        }
        // Ends the child at once when the call ends the process with exit,
        // before any handler of the fuzzer's own takes the exit for a
        // failure of the input (the last handler registered runs first).
        std::atexit([] { _exit(1); });
        ending();
        _exit(0); // it came back: the parent reports it
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    expect(WIFEXITED(status) && WEXITSTATUS(status) != 0,
           std::string(what) + " did not end the process with a failure status");
}

void serial_number(Run &r, FuzzInput &in)
{
    const pacsim::Board &board = r.controller.board;
    const int platform = GetPlatform();
    const bool model_agrees = platform == 0 || platform == r.controller.platform();
    expect(model_agrees, "GetPlatform " + std::to_string(platform) + ", the model's board is " +
                             std::to_string(r.controller.platform()));
    const auto &rom = board.serial_rom;
    unsigned sum = 0;
    for (uint8_t b : rom)
        sum += b;
    const bool good_rom = pacsim::Ds2502::crc8(rom.data(), 8) == 0 && (sum & 0xff) != 0;
    const bool line_ok = board.serial_fault == pacsim::OneWireFault::none;
    Bytes serial;
    serial.fill(0x5A);
    const Bytes untouched = serial;
    if (in.flag()) {
        if (in.u8() == 0xff) {
            Fetch_ID(nullptr);
            return;
        }
        Fetch_ID(serial.data());
        Bytes want = untouched;
        if (platform >= 1 && platform <= 4) {
            want.fill(0);
            if (r.slot0())
                want = r.device->serial();
        } else if (platform == 5 && board.port_privilege && line_ok) {
            if (good_rom)
                want = rom;
            else
                want.fill(0xAA);
        } else if (platform == 5) {
            return; // a stuck line or no presence: untouched or refused, both allowed
        }
        expect(serial == want, "Fetch_ID on platform " + std::to_string(platform) + " gave " +
                                   hex(serial.data(), 8) + ", expected " + hex(want.data(), 8));
        return;
    }
    const int got = plat5_Fetch_ID(in.u8() == 0xff ? nullptr : serial.data());
    const bool reads = platform == 5 && board.port_privilege && line_ok && good_rom;
    if (reads) {
        expect(got == 0 && serial == rom, "plat5_Fetch_ID gave " + std::to_string(got) + " " +
                                              hex(serial.data(), 8) + ", the ROM is " +
                                              hex(rom.data(), 8));
    } else {
        Bytes refused;
        refused.fill(0xAA);
        expect(got == -1 && (serial == untouched || serial == refused),
               "plat5_Fetch_ID gave " + std::to_string(got) + " " + hex(serial.data(), 8) +
                   " on platform " + std::to_string(platform));
    }
}

using Call = void (*)(Run &, FuzzInput &);

const Call calls[] = {
    [](Run &, FuzzInput &in) {
        const uint8_t b = in.u8();
        if (b < 0x80)
            Open_Slot(b % 3 == 0 ? 0 : b % 12 - 1);
        else if (b < 0xc0)
            Close_Slot(0);
        else
            Open_SlotAll();
    },
    // The controller's SRAM and EEPROM.
    [](Run &r, FuzzInput &in) {
        pacsim::ControllerDevice &d = *r.device;
        const int op = in.u8() % 6;
        const bool sram = op < 2;
        const int address =
            address_arg(in, sram ? static_cast<int>(d.sram_size) : static_cast<int>(d.eeprom_size));
        const auto value = static_cast<unsigned char>(in.u8());
        const bool valid = r.slot0() && address >= 0 &&
                           static_cast<size_t>(address) < (sram ? d.sram_size : d.eeprom_size);
        const bool enabled = d.eeprom_write_enabled();
        const uint8_t before = valid ? (sram ? d.sram() : d.eeprom()).get(address) : 0;
        switch (op) {
        case 0: {
            const int got = Read_SRAM(address);
            expect(got == before, "Read_SRAM(" + std::to_string(address) + ") gave " +
                                      std::to_string(got) + ", the model holds " +
                                      std::to_string(before));
            break;
        }
        case 1:
            Write_SRAM(address, value);
            if (valid)
                expect(d.sram().get(address) == value, "Write_SRAM did not take");
            break;
        case 2: {
            const int got = Read_EEP(in.i32(), address);
            expect(got == before, "Read_EEP(" + std::to_string(address) + ") gave " +
                                      std::to_string(got) + ", the model holds " +
                                      std::to_string(before));
            break;
        }
        case 3:
            Write_EEP(in.i32(), address, value);
            if (valid)
                expect(d.eeprom().get(address) == (enabled ? value : before),
                       "Write_EEP left the wrong byte (write enable " + std::to_string(enabled) +
                           ")");
            break;
        case 4:
            Enable_EEP();
            if (r.slot0())
                expect(d.eeprom_write_enabled(), "Enable_EEP did not enable");
            break;
        default:
            Disable_EEP();
            if (r.slot0())
                expect(!d.eeprom_write_enabled(), "Disable_EEP did not disable");
            break;
        }
    },
    serial_number,
    // The 1-Wire line's write slot, waits and write protection.
    [](Run &r, FuzzInput &in) {
        const pacsim::Board &board = r.controller.board;
        r.sim->ports.clear();
        switch (in.u8() % 3) {
        case 0:
            DS2502_DAT(in.i32());
            if (!board.port_privilege)
                for (const pacsim::PortEntry &e : r.sim->ports)
                    expect(e.kind == pacsim::PortEntry::iopl,
                           "DS2502_DAT touched a port without the I/O privilege");
            break;
        case 1: {
            const bool enable = in.flag();
            (enable ? eeprom_enable_wp : eeprom_disable_wp)();
            const int platform = r.controller.platform();
            if (board.port_privilege && (platform == 3 || platform == 5))
                expect(r.controller.ports().write_protect_high() == enable,
                       "the write-protect line does not follow eeprom_enable_wp/disable_wp");
            break;
        }
        default: {
            const uint8_t b = in.u8();
            const unsigned count = b < 0xc0 ? b % 12 : in.u32() % 2'000'000;
            const int64_t before = r.sim->clock.now_us();
            delay1us(count);
            expect(r.sim->clock.now_us() - before == count,
                   "delay1us(" + std::to_string(count) + ") waited " +
                       std::to_string(r.sim->clock.now_us() - before) + " us");
            break;
        }
        }
        r.sim->ports.clear();
    },
    // The I2C EEPROM.
    [](Run &r, FuzzInput &in) {
        const int path = static_cast<int>(in.pick(std::size(i2c_paths)));
        if (path == 2)
            return; // the adapter that ends the process: see the child below
        const int address = i2c_addresses[in.pick(std::size(i2c_addresses))];
        const int type = in.u8() % 4, delay = in.u8() % 8;
        const bool stdin_open = fcntl(STDIN_FILENO, F_GETFD) != -1;
        if (r.handle.descriptor > 0)
            eeprom_close(&r.handle);
        const int got = eeprom_open(i2c_paths[path], address, type, delay,
                                    in.u8() == 0xff ? nullptr : &r.handle);
        // A slot device or a spidev device is no I2C adapter: its driver
        // refuses the adapter's requests.
        if (path == 3 || path == 4)
            expect(got == -1, std::string("eeprom_open on ") + i2c_paths[path] + " succeeded");
        if (got == 0) {
            r.handle_path = path;
            expect(r.handle.descriptor > 0, "eeprom_open succeeded with no descriptor");
            return;
        }
        r.handle_path = -1;
        if (i2c_paths[path] && r.handle.descriptor != -1)
            expect(r.handle.descriptor == 0 && !r.handle.device_path && r.handle.slave_address == 0,
                   "a failed eeprom_open left a path, an address or a descriptor in the handle");
        if (in.flag()) {
            eeprom_close(&r.handle);
            expect(!stdin_open || fcntl(STDIN_FILENO, F_GETFD) != -1,
                   "eeprom_close after a failed eeprom_open closed descriptor 0");
        }
    },
    [](Run &r, FuzzInput &in) {
        EepromHandle *h = in.u8() == 0xff ? nullptr : &r.handle;
        pacsim::EepromChip *chip = r.i2c_chip();
        const bool matched =
            chip && r.handle.type == (chip->type() == pacsim::EepromChip::Type::c24c02 ? 1 : 2);
        const auto address = static_cast<uint16_t>(in.u16());
        const auto value = static_cast<unsigned char>(in.u8());
        const size_t at = chip ? (r.handle.type == 1 ? address & 0xff : address) % chip->size() : 0;
        switch (in.u8() % 4) {
        case 0: {
            const int got = eeprom_read_byte(h, address);
            if (h && matched && got >= 0)
                expect(got == chip->memory().get(at),
                       "eeprom_read_byte(" + std::to_string(address) + ") gave " +
                           std::to_string(got) + ", the chip holds " +
                           std::to_string(chip->memory().get(at)));
            break;
        }
        case 1: {
            const size_t pointer = chip ? chip->pointer() : 0;
            const int got = eeprom_read_current_byte(h);
            if (h && chip && got >= 0)
                expect(got == chip->memory().get(pointer),
                       "eeprom_read_current_byte gave " + std::to_string(got) +
                           ", the chip holds " + std::to_string(chip->memory().get(pointer)));
            break;
        }
        case 2: {
            const bool protect = r.controller.i2c().write_protected();
            const uint8_t before = chip ? chip->memory().get(at) : 0;
            const int got = eeprom_write_byte(h, address, value);
            if (h && matched && got == 0)
                expect(chip->memory().get(at) == (protect ? before : value),
                       "eeprom_write_byte(" + std::to_string(address) + ", " +
                           std::to_string(value) + ") left " +
                           std::to_string(chip->memory().get(at)) + " (protected " +
                           std::to_string(protect) + ")");
            break;
        }
        default: {
            const bool stdin_open = fcntl(STDIN_FILENO, F_GETFD) != -1;
            eeprom_close(h);
            r.handle_path = -1;
            expect(!stdin_open || fcntl(STDIN_FILENO, F_GETFD) != -1,
                   "eeprom_close closed descriptor 0");
            break;
        }
        }
    },
    // The SPI memories.
    [](Run &r, FuzzInput &in) {
        const int fd = spi_fd_arg(r, in);
        unsigned char status = 0xEE;
        switch (in.u8() % 7) {
        case 0: {
            // Settings the driver takes: a refused one ends the process.
            if (!r.chip_of(fd))
                break;
            constexpr unsigned char bits[] = {8, 0, 16, 32};
            const auto mode = static_cast<unsigned char>(in.u8() % 4);
            const unsigned char b = bits[in.u8() % 4];
            spinor_init(fd, mode, b, 1 + in.u32() % 50'000'000, in.u16());
            break;
        }
        case 1: {
            const int got = spinor_rdsr(fd, in.u8() == 0xff ? nullptr : &status);
            if (pacsim::SpiMemory *chip = r.chip_of(fd); chip && got >= 0 && !chip->asleep())
                expect(status == chip->status(), "spinor_rdsr gave " + std::to_string(status) +
                                                     ", the chip's status is " +
                                                     std::to_string(chip->status()));
            break;
        }
        case 2: spinor_wrsr(fd, in.u8()); break;
        case 3: spinor_wren(fd); break;
        case 4: spinor_sleep(fd); break;
        case 5: spinor_wake(fd); break;
        default: spinor_wren(fd), spinor_rdsr(fd, &status); break;
        }
    },
    [](Run &r, FuzzInput &in) {
        const int fd = spi_fd_arg(r, in);
        pacsim::SpiMemory *chip = r.chip_of(fd);
        const int address = address_arg(in, 0x10000);
        const int length = length_arg(in);
        const bool null_buffer = in.u8() == 0xff;
        const bool mram_form = in.flag();
        // One byte more than asked for, so that an empty buffer is not NULL.
        std::vector<unsigned char> data(length > 0 ? static_cast<size_t>(length) + 1 : 1);
        unsigned char *buffer = null_buffer ? nullptr : data.data();
        data.pop_back();
        const bool awake = chip && !chip->asleep();
        if (in.flag()) {
            std::vector<uint8_t> before =
                chip ? chip_bytes(*chip, address, data.size()) : std::vector<uint8_t>();
            const int got = mram_form ? mram_spinor_read(fd, address, buffer, length)
                                      : spinor_read(fd, address, buffer, length);
            if (null_buffer || length < 0)
                expect(got == -1, "a read with no buffer or a negative length was not refused");
            else if (awake && got >= 0 && length > 0)
                expect(std::equal(data.begin(), data.end(), before.begin()),
                       "an SPI read gave bytes the chip does not hold at " +
                           std::to_string(address));
            return;
        }
        for (unsigned char &b : data)
            b = in.u8();
        const bool takes =
            awake && writable(*chip) && chip->kind() == pacsim::SpiMemory::Kind::mram;
        const int got = mram_form ? mram_spinor_write(fd, address, buffer, length)
                                  : spinor_write(fd, address, buffer, length);
        if (null_buffer || length < 0) {
            expect(got == -1, "a write with no buffer or a negative length was not refused");
            return;
        }
        if (takes && got >= 0 && length > 0) {
            const std::vector<uint8_t> now = chip_bytes(*chip, address, data.size());
            // A write longer than the chip laps it: only the last lap stays.
            if (data.size() <= chip->memory().size())
                expect(std::equal(data.begin(), data.end(), now.begin()),
                       "an MRAM write did not leave its bytes at " + std::to_string(address));
        }
    },
    // Clocks and deadlines.
    [](Run &r, FuzzInput &in) {
        const int64_t now = r.sim->clock.now_us();
        expect(_time_get_tod() == now, "_time_get_tod is not the clock's time");
        expect(_time_get_todMS() == now / 1000, "_time_get_todMS is not the clock's time");
        const uint8_t b = in.u8();
        uint64_t delay = in.u16();
        if (b >= 0xf0)
            delay *= in.u32();
        if (in.u8() == 0xff) {
            _time_set_deadline(delay, nullptr);
            expect(_time_out(nullptr) == -1, "_time_out of no deadline is not -1");
            return;
        }
        timeval deadline{};
        _time_set_deadline(delay, &deadline);
        expect(_time_out(&deadline) == (delay == 0 ? -1 : 0),
               "a deadline " + std::to_string(delay) + " us away fell due at once");
        if (delay > 0 && delay < 10'000'000) {
            r.sim->clock.advance(static_cast<int64_t>(delay) - 1);
            expect(_time_out(&deadline) == 0, "a deadline fell due a microsecond early");
            r.sim->clock.advance(1);
            expect(_time_out(&deadline) == -1, "a deadline did not fall due on time");
        }
    },
    // Calls that end the process, in a child.
    [](Run &r, FuzzInput &in) {
        switch (in.u8() % 3) {
        case 0: in_child(r, "pabort", [] { pabort("fuzz"); }); break;
        case 1: {
            const int fd = r.mram_fd;
            const auto mode = static_cast<unsigned char>(in.u8() | 4); // 4 and above: refused
            in_child(r, "spinor_init with a refused mode",
                     [fd, mode] { spinor_init(fd, mode, 8, 1000, 0); });
            break;
        }
        default: {
            EepromHandle h{};
            in_child(r, "eeprom_open on an adapter without a function",
                     [&h] { eeprom_open("/dev/i2c-5", 0x50, 1, 0, &h); });
            break;
        }
        }
    },
    // Time passes.
    [](Run &r, FuzzInput &in) { r.sim->clock.advance(int64_t{in.u16()} * 10); },
};

void set_up(Run &run, FuzzInput &in)
{
    static const std::array<std::string, std::size(boards)> cpuinfo = [] {
        std::array<std::string, std::size(boards)> out;
        for (size_t i = 0; i < std::size(boards); ++i)
            out[i] = boards[i].cpuinfo ? read_file(std::string(SLOTIO_EXAMPLES_DIR) + "/cpuinfo/" +
                                                   boards[i].cpuinfo + ".txt")
                                       : "model name\t: Unknown board\n";
        return out;
    }();
    pacsim::Controller &c = run.controller;
    pacsim::Board &board = c.board;
    const size_t which = in.pick(std::size(boards));
    board.cpuinfo = cpuinfo[which];
    if (boards[which].pci_device)
        board.pci = {"01:00.0 0780: 17f3:e159 (rev 01)"};
    const uint8_t options = in.u8();
    board.port_privilege = !(options & 1);
    board.serial_fault = options & 2 ? (options & 4 ? pacsim::OneWireFault::no_presence
                                                    : pacsim::OneWireFault::stuck_low)
                                     : pacsim::OneWireFault::none;
    board.rotary = options >> 4;
    if (options & 8) {
        c.set_failing(0, true);
        run.failing0 = true;
    }
    // The ROM: the board's own, another with its CRC, or any eight bytes.
    const uint8_t rom_kind = in.u8();
    if (rom_kind & 1) {
        std::array<uint8_t, 6> serial{};
        for (uint8_t &b : serial)
            b = in.u8();
        board.serial_rom = pacsim::Ds2502::rom_of(in.u8(), serial);
    } else if (rom_kind & 2) {
        for (uint8_t &b : board.serial_rom)
            b = in.u8();
    }
    // The library's board identification is tested elsewhere; its shell
    // probes would cost most of an input's time. The model's board stands in.
    slotio::Platform_val = c.platform();
    run.device = dynamic_cast<pacsim::ControllerDevice *>(&c.device(0));
    pacsim::ControllerDevice::Serial serial{};
    for (uint8_t &b : serial)
        b = in.u8();
    run.device->set_serial(serial);

    const int64_t cycle = (in.u8() & 1) ? 0 : pacsim::EepromChip::default_write_cycle_us;
    c.i2c().add_chip(0, 0x50, pacsim::EepromChip::Type::c24c02, cycle);
    c.i2c().add_chip(0, 0x51, pacsim::EepromChip::Type::c24c512, cycle);
    c.i2c().add_adapter(1);
    c.i2c().add_adapter(5).functions =
        pacsim::I2cBus::default_functions & ~I2C_FUNC_SMBUS_READ_BYTE;
    c.i2c().add_chip(5, 0x50, pacsim::EepromChip::Type::c24c02, cycle);
    run.mram = &c.add_spi_memory(0, 0, pacsim::SpiMemory::Kind::mram, 0x10000);
    run.nor = &c.add_spi_memory(0, 1, pacsim::SpiMemory::Kind::nor, 0x8000);

    // Descriptor 0 is open, so that closing it by mistake shows.
    if (fcntl(STDIN_FILENO, F_GETFD) == -1)
        open("/dev/null", O_RDONLY);
    run.sim = std::make_unique<pacsim::InProcess>(c);
    run.sim->tracing = false;
    run.mram_fd = slotio::os::open("/dev/spidev0.0", O_RDWR);
    run.nor_fd = slotio::os::open("/dev/spidev0.1", O_RDWR);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    slotio::reset_process_state();
    {
        FuzzInput in(data, size);
        Run run;
        set_up(run, in);
        {
            SeamBudget budget(request_budget);
            try {
                for (int n = 0; n < max_calls && !in.empty(); ++n) {
                    calls[in.pick(std::size(calls))](run, in);
                    run.sim->clear();
                    // A port instruction without the privilege would kill
                    // the process on the controller.
                    expect(run.controller.unprivileged_port_accesses == 0,
                           "a call touched a port without the I/O privilege");
                }
            } catch (const OutOfBudget &) {
                // A call still waiting on its device: the input ends here.
            }
        }
        if (run.handle.descriptor > 0)
            eeprom_close(&run.handle);
        slotio::os::close(run.mram_fd);
        slotio::os::close(run.nor_fd);
    }
    slotio::reset_process_state();
    return 0;
}
