// pacsim's socket server on arbitrary messages from its clients: a server on
// a controller with a module of each kind, board 5's ports and 1-Wire chip,
// its watchdog device, an I2C EEPROM and an SPI memory, two clients that send what the
// input says (any op, slot, code, contents and length, truncated or too
// long), hang up and come back, and never read a reply. Afterwards a client
// that keeps to the protocol must still get every answer right.
//
// Input: a list of actions, each starting with a byte whose low two bits say
// what it is:
//   0, 1  a message from client 0 or 1, then: op (a byte below 0xf0 is op
//         byte % 25, which reaches every op of the protocol, 0, 19 and 24
//         being unknown ops; otherwise the next four bytes), slot (a byte
//         below 0xc0 is byte % 12; otherwise the next four bytes), code (a
//         byte below 0xe0 picks one of the codes the op takes: request codes,
//         open flags, ports, I/O privilege levels, watchdog, I2C and spidev
//         requests, SMBus transfers; otherwise the next four bytes), the
//         result field (a byte below 0xc0 is byte % 8, a small handle: pacsim
//         numbers its handles from 1; up to 0xdf this process's pid;
//         otherwise the next four bytes), the contents (a length byte scaled
//         to 0..1100, then the bytes; a length byte of 0xfc to 0xff instead
//         gives a device path or an I/O privilege word, see canned_contents),
//         and a length byte: 0 sends the whole message, n cuts it to 5n bytes;
//   2     client 0 hangs up and connects again;
//   3     the server serves what has arrived.
#include "sim/common/protocol.h"
#include "sim/model/sim_root.h"
#include "sim/pacsim/server.h"
#include "support/files.h"
#include "support/fuzz_input.h"
#include "support/module_set.h"
#include "support/temp_dir.h"

#include "slotio.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <linux/watchdog.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace slotio_test;
using pacsim::wire::Message;

namespace {

constexpr uint32_t request_codes[] = {
    SLOT_GET_STATUS,      SLOT_SET_SIGNAL,       SLOT_READ_REG,
    SLOT_WRITE_REG,       SLOT_SELECT,           SLOT_READ_EEP,
    SLOT_WRITE_EEP,       SLOT_EEP_WRITE_ENABLE, SLOT_EEP_WRITE_DISABLE,
    SLOT_FETCH_ID,        SLOT_READ_SRAM,        SLOT_WRITE_SRAM,
    SLOT_WDT_ENABLE,      SLOT_WDT_DISABLE,      SLOT_WDT_GET_EVENT,
    SLOT_WDT_CLEAR_EVENT, SLOT_TIMER_ENABLE,     SLOT_TIMER_DISABLE,
    SLOT_READBACK_DO,     SLOT_SET_LED,          SLOT_GET_ATOM_ROTARY,
    SLOT_SET_ATOM_LED,    SLOT_READ_REG16,       SLOT_WRITE_REG16,
};

constexpr uint32_t open_flags[] = {O_RDWR, O_RDONLY, O_WRONLY, O_RDWR | O_NONBLOCK, 3};
constexpr uint32_t ports[] = {0x7C, 0x9C, 0xB8, 0x96, 0xB9, 0x97, 0xA8,
                              0xA9, 0xAA, 0xAB, 0xAC, 0xAE, 0x80};
constexpr uint32_t watchdog_requests[] = {WDIOC_SETTIMEOUT, WDIOC_GETTIMEOUT, WDIOC_KEEPALIVE,
                                          WDIOC_SETOPTIONS, WDIOC_GETSUPPORT, WDIOC_GETSTATUS};
constexpr uint32_t i2c_requests[] = {I2C_SLAVE, I2C_SLAVE_FORCE, I2C_FUNCS, I2C_TENBIT, I2C_RDWR};
constexpr uint32_t spi_settings[] = {SPI_IOC_WR_MODE,          SPI_IOC_RD_MODE,
                                     SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_RD_BITS_PER_WORD,
                                     SPI_IOC_WR_MAX_SPEED_HZ,  SPI_IOC_RD_MAX_SPEED_HZ,
                                     SPI_IOC_WR_MODE32,        SPI_IOC_RD_LSB_FIRST};
constexpr uint32_t spi_messages[] = {SPI_IOC_MESSAGE(1), SPI_IOC_MESSAGE(2), SPI_IOC_MESSAGE(0),
                                     SPI_IOC_MESSAGE(511)};

// A code the op takes, picked by `b`.
uint32_t code_for(uint32_t op, uint8_t b)
{
    using namespace pacsim::wire;
    const auto pick = [b](const auto &table) { return table[b % std::size(table)]; };
    switch (op) {
    case op_open:
    case op_watchdog_open:
    case op_i2c_open:
    case op_spi_open: return pick(open_flags);
    case op_iopl: return b % 5;
    case op_port_in:
    case op_port_out: return pick(ports);
    case op_watchdog_ioctl: return pick(watchdog_requests);
    case op_i2c_ioctl: return pick(i2c_requests);
    case op_i2c_smbus: return b % 5;
    case op_spi_setting: return pick(spi_settings);
    case op_spi_message: return pick(spi_messages);
    default: return pick(request_codes);
    }
}

constexpr size_t max_contents = 1100; // past the end of a Message

class Harness {
  public:
    explicit Harness(const TempDir &dir)
        : root_(controller_.board), server_(controller_, root_, trace_file())
    {
        install_module_set(controller_);
        // Board 5: its ports are decoded and its 1-Wire chip answers.
        controller_.board.cpuinfo =
            read_file(std::string(SLOTIO_EXAMPLES_DIR) + "/cpuinfo/r3600.txt");
        controller_.i2c().add_chip(0, 0x50, pacsim::EepromChip::Type::c24c02);
        controller_.add_spi_memory(0, 0, pacsim::SpiMemory::Kind::mram, 4096);
        socket_ = dir / "pacsim.sock";
        server_.listen(socket_);
        for (int &fd : clients_)
            fd = connect_to_server();
    }
    ~Harness()
    {
        for (int fd : clients_)
            close(fd);
    }
    Harness(const Harness &) = delete;
    Harness &operator=(const Harness &) = delete;

    // The server handles everything that has arrived, then returns.
    void serve()
    {
        static const volatile bool never = false;
        server_.run(-1, never, 0, [] { return true; });
    }

    void send_from(int client, const std::string &bytes)
    {
        const int fd = clients_[client];
        for (int tries = 0; tries < 2; ++tries) {
            if (send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
                return;
            if (errno != EAGAIN)
                return; // hung up on by the server, or a message no socket takes
            serve();
        }
    }

    void reconnect(int client)
    {
        close(clients_[client]);
        clients_[client] = connect_to_server();
    }

    // A client that keeps to the protocol: hello, open, read the ID byte of
    // the output module, close.
    void check_good_client()
    {
        const int fd = connect_to_server();
        const Message hello =
            exchange(fd, wire_message(pacsim::wire::op_hello, 0, 0), sizeof(Message), "hello");
        if (hello.error != 0 || std::strncmp(hello.text, root_.path().c_str(), sizeof hello.text))
            fuzz_fail("hello answered " + std::to_string(hello.error) + " \"" +
                      std::string(hello.text, strnlen(hello.text, sizeof hello.text)) + "\"");
        const Message open = exchange(fd, wire_message(pacsim::wire::op_open, output_slot, O_RDWR),
                                      pacsim::wire::header_size, "open");
        if (open.error != 0 || open.words[0] != hello.code)
            fuzz_fail("open of slot " + std::to_string(output_slot) + " answered " +
                      std::to_string(open.error) + " from instance " +
                      std::to_string(open.words[0]) + ", hello from " + std::to_string(hello.code));
        Message read = wire_message(pacsim::wire::op_request, output_slot, SLOT_READ_REG);
        read.handle = static_cast<int32_t>(open.opened);
        read.words[6] = 0; // register 0: the ID byte
        const Message id = exchange(fd, read, pacsim::wire::request_size, "register read");
        if (id.error != 0 || id.words[1] != 0x0f)
            fuzz_fail("register 0 of slot " + std::to_string(output_slot) + " answered result " +
                      std::to_string(id.error) + " value " + std::to_string(id.words[1]));
        close(fd);
    }

  private:
    // A new client; while the server's queue of connections is full, the
    // server is let to accept first.
    int connect_to_server()
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
        for (int tries = 0; tries < 100; ++tries) {
            const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                break;
            if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                return fd;
            }
            const int err = errno;
            close(fd);
            if (err != EAGAIN)
                fuzz_fail("cannot connect to the server: " + std::string(std::strerror(err)));
            serve();
        }
        fuzz_fail("the server accepts no connection");
    }

    static std::FILE *trace_file()
    {
        // The trace is written (its lines are built) but kept nowhere.
        static std::FILE *null = std::fopen("/dev/null", "w");
        return null;
    }

    Message wire_message(uint32_t op, int32_t slot, uint32_t code) const
    {
        Message m;
        std::memset(&m, 0, sizeof m);
        m.op = op;
        m.slot = slot;
        m.code = code;
        m.pid = static_cast<int32_t>(getpid());
        return m;
    }

    Message exchange(int fd, const Message &request, size_t size, const char *what)
    {
        if (send(fd, &request, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
            fuzz_fail(std::string("the server took no ") + what + " request");
        serve();
        Message reply;
        std::memset(&reply, 0, sizeof reply);
        const ssize_t got = recv(fd, &reply, sizeof reply, MSG_DONTWAIT);
        if (got < static_cast<ssize_t>(pacsim::wire::header_size))
            fuzz_fail(std::string("no answer to a well-formed ") + what + " request");
        return reply;
    }

    pacsim::Controller controller_;
    const pacsim::SimRoot root_;
    pacsim::Server server_;
    std::string socket_;
    std::array<int, 2> clients_{-1, -1};
};

// A message's contents: bytes from the input, or (length bytes 0xfc to
// 0xff) a spidev path, a path of no spidev, an I/O privilege level 3 with an
// instance no pacsim has, or the watchdog's magic close character.
std::string contents_of(FuzzInput &in)
{
    static const std::string canned[] = {
        std::string("/dev/spidev0.0", 15),
        std::string("/dev/spidev9.9", 15),
        std::string("\x03\0\0\0\x01\0\0\0", 8),
        std::string("V"),
    };
    const uint8_t length = in.u8();
    if (length >= 0xfc)
        return canned[length - 0xfc];
    std::string out;
    const size_t n = std::min(static_cast<size_t>(length) * max_contents / 255, in.left());
    for (size_t i = 0; i < n; ++i)
        out += static_cast<char>(in.u8());
    return out;
}

// One message as the input describes it.
std::string message_of(FuzzInput &in)
{
    Message m;
    std::memset(&m, 0, sizeof m);
    const uint8_t op = in.u8();
    m.op = op < 0xf0 ? op % 25 : in.u32();
    const uint8_t slot = in.u8();
    m.slot = slot < 0xc0 ? slot % 12 : in.i32();
    const uint8_t code = in.u8();
    m.code = code < 0xe0 ? code_for(m.op, code) : in.u32();
    // A handle or a pid: one field of the message.
    const uint8_t who = in.u8();
    m.handle = who < 0xc0 ? who % 8 : who < 0xe0 ? getpid() : in.i32();
    const std::string contents = contents_of(in);
    std::string bytes(reinterpret_cast<const char *>(&m), pacsim::wire::header_size);
    bytes += contents;
    if (const uint8_t cut = in.u8(); cut != 0 && 5u * cut < bytes.size())
        bytes.resize(5u * cut);
    return bytes;
}

// A control message that would write outside the server's directory.
bool writes_outside(const std::string &bytes)
{
    if (bytes.size() <= pacsim::wire::header_size)
        return false;
    uint32_t op = 0;
    std::memcpy(&op, bytes.data(), sizeof op);
    const std::string text = bytes.substr(pacsim::wire::header_size);
    return op == pacsim::wire::op_control && writes_outside_cwd(text.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // "svg SLOT FILE" writes into this directory; the socket lives there.
    static const TempDir dir;
    const InDir in_dir(dir.path());

    FuzzInput in(data, size);
    {
        Harness h(dir);
        while (!in.empty()) {
            const uint8_t action = in.u8() & 3;
            if (action <= 1) {
                const std::string bytes = message_of(in);
                if (!writes_outside(bytes))
                    h.send_from(action, bytes);
            } else if (action == 2) {
                h.reconnect(0);
            } else {
                h.serve();
            }
        }
        h.serve();
        h.check_good_client();
    }
    dir.clear();
    return 0;
}
