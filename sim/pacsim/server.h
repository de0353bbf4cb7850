// pacsim's socket server: any number of client processes, one request at a
// time, each answered from the controller model; and the COM ports'
// terminals, whose remote modules answer when their replies fall due.
//
// No client can hold up another: replies go out without waiting, and a
// client that lets its socket's send buffer fill (it sends requests and never
// reads the answers) is disconnected. When no descriptor is left for a new
// connection, it waits in the socket's queue until a client leaves.
#pragma once

#include "sim/common/protocol.h"
#include "sim/model/controller.h"
#include "sim/model/sim_root.h"
#include "sim/pacsim/com_ports.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pacsim {

class Server {
  public:
    Server(Controller &controller, const SimRoot &root, std::FILE *trace);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Listens on a Unix socket path; throws std::runtime_error.
    void listen(const std::string &socket_path);

    // Serves the COM ports' terminals too, from now on.
    void serve_com_ports(ComPorts &ports) { com_ = &ports; }

    // Serves until `watch_fd` becomes readable (a child's pidfd; -1 for
    // none) or `stop` turns true. `idle` is called when nothing happened for
    // `idle_ms` milliseconds.
    void run(int watch_fd, const volatile bool &stop, int idle_ms = -1, bool (*idle)() = nullptr);

    // Bytes of replies a client may leave unread before it is disconnected
    // (the kernel's accounting of its socket's send buffer).
    static constexpr int reply_buffer_bytes = 64 * 1024;
    // Slot devices one client may hold open at once: as many descriptors as
    // its process may have (its hard RLIMIT_NOFILE), and never more than a
    // Linux process can have (fs.nr_open's default).
    static constexpr size_t max_handles = 1 << 20;
    // How often a running watchdog is looked at, in milliseconds.
    static constexpr int watchdog_look_ms = 10;

  private:
    // An open slot device of a client, as the driver knows an open file.
    struct SlotHandle {
        int slot;
        int flags; // as passed to open
    };
    // An open I2C adapter of a client, and the slave selected on it.
    struct I2cHandle {
        int adapter;
        unsigned long slave = 0;
    };
    struct Client {
        int fd;
        int pid;
        std::unordered_map<uint32_t, SlotHandle> handles;
        uint32_t next_handle = 1;
        size_t handle_limit = max_handles;
        int io_level = 0;            // iopl: the connection's I/O privilege level
        bool holds_watchdog = false; // has /dev/watchdog open
        // Open spidev devices: the device path by handle.
        std::unordered_map<uint32_t, std::string> spi_handles;
        // Added to the program's own time to stamp its port accesses: set at
        // its first timed access, a second after the last access stamped.
        std::optional<int64_t> time_base;
        // Open I2C adapters, by the handle pacsim gave them.
        std::unordered_map<uint32_t, I2cHandle> i2c = {};
        uint32_t next_i2c = 1;
    };
    using Clock = std::chrono::steady_clock;

    void accept_client();
    static size_t handle_limit_of(int fd);
    bool serve(Client &client); // false when the client has gone
    void open_slot(Client &client, wire::Message &m);
    void close_slot(Client &client, wire::Message &m);
    bool slot_request(Client &client, wire::Message &m, size_t got, size_t &reply);
    void port_access(Client &client, wire::Message &m, size_t got);
    void watchdog_request(Client &client, wire::Message &m, size_t got, size_t &reply);
    void release_watchdog(Client &client); // the client has gone
    void i2c_request(Client &client, wire::Message &m, size_t got, size_t &reply);
    void spi_request(Client &client, wire::Message &m, size_t got);
    // An op_spi_message frame of `got` bytes: answers it from the model into
    // `m`'s header and spi_rx_; the reply's length.
    size_t spi_message(Client &client, wire::Message &m, size_t got);
    bool send_reply(Client &client, const wire::Message &m, size_t reply);
    void look_at_watchdogs();
    void write_uptime() const;
    void trace_line(const Client &client, const std::string &line);
    void trace_note(const std::string &line);

    Controller &controller_;
    int64_t last_port_time_ = 0; // the latest time a port access was stamped with
    const SimRoot &root_;
    std::FILE *trace_;
    int listen_fd_ = -1;
    std::string socket_path_;
    std::vector<Client> clients_;
    ComPorts *com_ = nullptr;
    int current_pid_ = 0; // the client being served
    // What a frame longer than a Message brings beyond it (an SPI message),
    // the frame put together, and the bytes its reply carries back.
    std::vector<uint8_t> spi_overflow_ =
        std::vector<uint8_t>(wire::spi_frame_max - sizeof(wire::Message));
    std::vector<uint8_t> spi_frame_;
    std::vector<uint8_t> spi_rx_;
    // Out of descriptors: the listening socket rests until a client leaves
    // or, for descriptors freed elsewhere, until this time.
    bool accept_paused_ = false;
    bool told_out_of_descriptors_ = false; // until a client is taken again
    Clock::time_point accept_retry_{};
    Clock::time_point started_ = Clock::now(); // /proc/uptime counts from here
};

} // namespace pacsim
