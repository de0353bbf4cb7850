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
#include "sim/driver/driver.h"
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

    // How long devices of a connection that ended wait for the close that
    // names them while their process lives on, in milliseconds.
    static constexpr int hangup_grace_ms = 2000;

  private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd = -1; // -1 once the connection has ended
        uint64_t id = 0;
        int pid = 0;
        size_t handle_limit = max_handles;
        int io_level = 0; // iopl: the process's I/O privilege level
        // Added to the program's own time to stamp its port accesses: set at
        // its first timed access, a second after the last access stamped.
        std::optional<int64_t> time_base;
        // The connection ended while it held devices: they wait for the close
        // that names them until the process has ended or the grace is over.
        std::optional<Clock::time_point> hung_up;
        bool gone = false; // to be dropped
    };

    void accept_client();
    static size_t handle_limit_of(int fd);
    bool serve(Client &client); // false when the client has gone
    void hello(Client &client, wire::Message &m, size_t got, size_t &reply);
    void open_slot(Client &client, wire::Message &m, size_t &reply);
    Client *client_of(uint64_t id);
    // The driver, its trace lines told as `client`'s.
    Driver &driver_for(const Client &client);
    // The close of a descriptor of `handle` that `client` asks for: the
    // device goes when no other descriptor holds it.
    void close_file(Client &client, wire::Message &m, Driver::Kind kind);
    void client_gone(Client &client);
    void settle_hung_up(); // drops the connections that ended and may go
    bool any_hung_up() const;
    bool slot_request(Client &client, wire::Message &m, size_t got, size_t &reply);
    void port_access(Client &client, wire::Message &m, size_t got);
    void watchdog_request(Client &client, wire::Message &m, size_t got, size_t &reply);
    void i2c_request(Client &client, wire::Message &m, size_t got, size_t &reply);
    void spi_request(Client &client, wire::Message &m, size_t got, size_t &reply);
    // An op_spi_message frame of `got` bytes: answers it from the model into
    // `m`'s header and spi_rx_; the reply's length.
    size_t spi_message(Client &client, wire::Message &m, size_t got);
    // A `pacsim set`/`show` command: answers it into `m`; the reply's length.
    size_t control_request(const Client &client, wire::Message &m, size_t got);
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
    std::vector<size_t> polled_; // the clients looked at in this round, by poll entry
    // Open devices are the driver's; a connection is the owner of those
    // opened on it (Client::id).
    Driver driver_;
    uint64_t next_client_ = 1;
    uint32_t instance_; // this pacsim among all: devices of another are not ours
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
