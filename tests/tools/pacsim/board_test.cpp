// pacsim run as a program against the board: x86 ports with the I/O
// privilege held per process, the watchdogs and their running out,
// /dev/watchdog's one opener, /proc/uptime, the stand-ins of the
// controller's programs, the board's scenario keys and `set`/`show` lines.
#include "sim/common/protocol.h"
#include "support/files.h"
#include "support/proc_status.h"
#include "support/process.h"
#include "support/raw_client.h"
#include "support/scenario_file.h"
#include "support/served_pacsim.h"
#include "support/temp_dir.h"
#include "support/trace_lines.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace slotio_test;

namespace {

// TEST_BIN_DIR is where the tests' own programs are built; client() puts this path in front as the
// program to run.
const std::string board_client = std::string(TEST_BIN_DIR) + "/board_client";

// The steps are taken by value, so the path can go in front without touching the caller's list.
std::vector<std::string> client(std::vector<std::string> steps)
{
    steps.insert(steps.begin(), board_client);
    return steps;
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// `pacsim show` until it has `part`, for at most 20 s: a watchdog runs out
// in real time. The last answer.
std::string show_until(const ServedPacsim &served, const std::string &part)
{
    std::string out;
    // Asks again after each failed try until `part` appears or the time is up; 20000 is the 20 s
    // limit above.
    wait_until(
        [&] {
            out = served.pacsim({"show"}).out;
            return has(out, part);
        },
        20000, 50);
    // The last answer is returned whether or not `part` appeared, so the caller's has() check
    // fails with that text printed.
    return out;
}

// A scenario of the R3600 board with the PCI device, and what it adds.
std::string r3600(const std::string &more = "")
{
    return "[board]\ncpuinfo = \"" + examples("cpuinfo/r3600.txt") +
           "\"\npci = [\"01:00.0 0780: 17f3:e159 (rev 01)\"]\n" + more;
}

// The board_client started against `served`, run to its end; its pid
// through `pid` so that its trace lines can be picked.
Outcome run_client(const ServedPacsim &served, const std::vector<std::string> &steps, pid_t &pid)
{
    // The pid is taken at start, before the client ends, because lines_of() picks trace lines by
    // it; finish_program waits at most 30000 for the end.
    Running r = served.start(client(steps));
    pid = r.pid;
    return finish_program(r, 30000);
}

TEST(BoardPorts, AccessesWithPrivilegeReachTheModelAndAreTracedAsTheyHappen)
{
    TempDir dir;
    const std::string trace = dir / "trace";
    ServedPacsim served(examples("r3600-pci.toml"), {"--trace", trace}); // rotary 9
    pid_t pid = 0;
    // Takes privilege, then writes to 0x96, 0xb8 (the front LEDs, going by the show check below)
    // and 0x9c, and makes two reads. It then starts the watchdog on 0xa8 without first writing
    // 0xd0 to 0xa9, unlike start_100ms below.
    const Outcome o = run_client(served,
                                 {"iopl", "3", "out", "0x96", "0x83", "out", "0xb8", "0x81", "out",
                                  "0x9c", "0", "in", "0x7c", "in", "0x50", "out", "0xa8", "0x40"},
                                 pid);
    // Only the iopl and in steps print lines; out prints nothing.
    EXPECT_EQ(o.out, "iopl 3: ok\nin 0x7c: 0xbb\nin 0x50: 0xff\n");
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string shown = served.pacsim({"show"}).out;
    EXPECT_TRUE(has(shown, "front LEDs lit: 0 2\n")) << shown; // 0x81: bits 0 and 7
    EXPECT_TRUE(has(shown, "rotary switch: 9\n")) << shown;
    // The one port watchdog write is counted as refused because 0xa9 never took 0xD0; the trace
    // gives that reason.
    EXPECT_TRUE(has(shown, "refused: 0 port accesses without I/O privilege, 1 port watchdog "
                           "writes\n"))
        << shown;
    served.stop();
    // The model's note comes before the access line it explains: the 0x50 note comes before "port
    // 0x50 -> 0xff", and the watchdog refusal comes before "port 0xa8 <- 0x40".
    EXPECT_EQ(lines_of(read_file(trace), pid),
              "iopl 3 -> ok\n"
              "port 0x96 <- 0x83\n"
              "port 0xb8 <- 0x81\n"
              "port 0x9c <- 0x00\n"
              "port 0x7c -> 0xbb\n"
              "board: port 0x50 read: no device decodes it on this board (0xFF)\n"
              "port 0x50 -> 0xff\n"
              "board: watchdog start refused: configuration 0x00 is not 0xD0\n"
              "port 0xa8 <- 0x40\n");
}

TEST(BoardPorts, WithoutPrivilegeNoPortIsTouchedAndEachAccessSaysWhy)
{
    // The privilege is per process: one program's iopl does not carry over
    // to the next; and a board without it refuses iopl itself.
    const std::string refused =
        ": no I/O privilege (iopl 3 first): the process would be killed by SIGSEGV\n";
    // The scenario, the client's steps, its expected output, and the trace lines expected of that
    // client alone.
    struct Case {
        std::string scenario;
        std::vector<std::string> steps;
        std::string out, trace;
    };
    const std::vector<std::string> writes = {"out",  "0x96", "0x83", "out",
                                             "0xb8", "0x83", "in",   "0x7c"};
    std::vector<std::string> refused_iopl = {"iopl", "3"};
    refused_iopl.insert(refused_iopl.end(), writes.begin(), writes.end());
    // In the first case a privileged program runs first and ends, yet the next program's three
    // accesses are still refused. In the second the board refuses iopl itself with EPERM, and the
    // same accesses are refused after it. In both, 0x7c reads 0xff.
    const Case cases[] = {
        {r3600(), writes, "in 0x7c: 0xff\n",
         "port 0x96 <- 0x83" + refused + "port 0xb8 <- 0x83" + refused + "port 0x7c -> 0xff" +
             refused},
        {r3600("port_privilege = false\n"), refused_iopl,
         "iopl 3: Operation not permitted\nin 0x7c: 0xff\n",
         "iopl 3 -> failed (Operation not permitted)\nport 0x96 <- 0x83" + refused +
             "port 0xb8 <- 0x83" + refused + "port 0x7c -> 0xff" + refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        // Each case gets its own directory, scenario and pacsim, so the refusal counts start from
        // zero.
        TempDir dir;
        const std::string trace = dir / "trace";
        const ScenarioFile file(c.scenario);
        ServedPacsim served(file.path(), {"--trace", trace});
        pid_t first = 0, second = 0;
        // Only the first case's step list equals `writes`, so this picks the case with a
        // privileged program before it.
        if (c.steps == writes) { // a program that had the privilege went before
            const Outcome o = run_client(served, {"iopl", "3"}, first);
            EXPECT_EQ(o.out, "iopl 3: ok\n");
        }
        const Outcome o = run_client(served, c.steps, second);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, 0) << o.err;
        const std::string shown = served.pacsim({"show"}).out;
        // No write to 0xb8 reached the model, so no LED is lit and exactly the three accesses are
        // counted.
        EXPECT_TRUE(has(shown, "front LEDs lit: none\n")) << shown;
        EXPECT_TRUE(has(shown, "refused: 3 port accesses without I/O privilege, 0 port watchdog "
                               "writes\n"))
            << shown;
        served.stop();
        // Only the second program's lines are compared; the first program's iopl line is left out
        // by its pid.
        EXPECT_EQ(lines_of(read_file(trace), second), c.trace);
    }
}

TEST(BoardPorts, WithNoPacsimIoplIsRefusedAndPortsFloat)
{
    // With no pacsim socket, iopl is refused and the port read gives 0xff. The status is still 0
    // because board_client understood every argument.
    const Outcome o = run_program(client({"iopl", "3", "out", "0xb8", "0x83", "in", "0x7c"}),
                                  {no_pacsim_socket()});
    EXPECT_EQ(o.out, "iopl 3: Operation not permitted\nin 0x7c: 0xff\n");
    EXPECT_EQ(o.status, 0) << o.err;
}

// 24-bit counts of 30.5 us ticks: 100 ms and 1000 ms.
const std::vector<std::string> start_100ms = {"iopl", "3",    "out", "0xa9", "0xd0", "out",
                                              "0xaa", "0xce", "out", "0xab", "0x0c", "out",
                                              "0xac", "0",    "out", "0xa8", "0x40"};
// Each start writes 0xd0 to 0xa9, then the three count bytes low first to 0xaa to 0xac, then 0x40
// to 0xa8. For 100 ms the count is 0x000cce: 3278 ticks of 30.5 us, about 99.98 ms. Here it is
// 0x008012: 32786 ticks, about 999.97 ms.
const std::vector<std::string> start_1s = {"iopl", "3",    "out", "0xa9", "0xd0", "out",
                                           "0xaa", "0x12", "out", "0xab", "0x80", "out",
                                           "0xac", "0",    "out", "0xa8", "0x40"};

TEST(BoardPorts, MalformedOrOutOfTurnMessagesAreRefused)
{
    ServedPacsim served(examples("r3600-pci.toml"));
    RawClient raw(served.socket());
    ASSERT_TRUE(raw.connected());
    // The request's op and code, the result expected, and the code expected back.
    struct Case {
        uint32_t op, code;
        int result;
        uint32_t answer; // code as answered
    };
    using namespace pacsim::wire;
    // The order matters. The port read before iopl 3 is refused yet answers 0 with 0xFF, and only
    // after iopl does the read of 0x96 succeed. The watchdog requests follow on the same
    // connection, with the device never opened.
    const Case cases[] = {
        {op_iopl, 4, EINVAL, 4},           // levels are 0 to 3
        {op_port_in, 0x7c, 0, 0xFF},       // no privilege yet: refused, reads 0xFF
        {op_port_out, 0xb8, EINVAL, 0xb8}, // no byte in the message
        {op_iopl, 3, 0, 3},
        {op_port_in, 0x10000, EINVAL, 0x10000}, // ports are 0 to 0xffff
        {op_port_in, 0x96, 0, 0x00},
        {op_watchdog_ioctl, 0, EBADF, 0}, // /dev/watchdog is not open here
        {op_watchdog_write, 0, EBADF, 0},
        {op_watchdog_close, 0, EBADF, 0},
        {op_watchdog_open, 0, ENOENT, 0}, // not on this board
    };
    for (const Case &c : cases) {
        // ask() takes the code by reference and leaves the answered code in it.
        uint32_t code = c.code;
        EXPECT_EQ(raw.ask(c.op, code), c.result) << c.op << " " << c.code;
        EXPECT_EQ(code, c.answer) << c.op << " " << c.code;
    }
}

TEST(BoardWatchdogs, APortWatchdogThatIsNotReloadedRunsOutAndPacsimSaysSo)
{
    TempDir dir;
    const std::string trace = dir / "trace";
    ServedPacsim served(examples("r3600-pci.toml"), {"--trace", trace});
    pid_t pid = 0;
    EXPECT_EQ(run_client(served, start_100ms, pid).status, 0);
    // show_until waits in real time for the running out; the trace below states the same period in
    // ms.
    const std::string shown = show_until(served, "ran out");
    EXPECT_TRUE(has(shown, "system watchdog (ports 0xA8-0xAE): ran out after 0.10 s\n")) << shown;
    served.stop();
    EXPECT_TRUE(has(read_file(trace), "pacsim: system watchdog (ports 0xA8-0xAE) ran out after "
                                      "100 ms: the controller would reset now\n"))
        << read_file(trace);
}

TEST(BoardWatchdogs, APortWatchdogKeptReloadedAndStoppedNeverRunsOut)
{
    TempDir dir;
    const std::string trace = dir / "trace";
    ServedPacsim served(examples("r3600-pci.toml"), {"--trace", trace});
    std::vector<std::string> steps = start_1s;
    // Ten reloads 20 ms apart take about 200 ms, well inside the 1 s period; the final 0 to 0xa8
    // then stops the watchdog.
    for (int i = 0; i < 10; ++i)
        steps.insert(steps.end(), {"out", "0xae", "2", "sleep", "20"});
    steps.insert(steps.end(), {"out", "0xa8", "0"});
    pid_t pid = 0;
    EXPECT_EQ(run_client(served, steps, pid).status, 0);
    EXPECT_TRUE(has(served.pacsim({"show"}).out, "system watchdog (ports 0xA8-0xAE): stopped\n"));
    served.stop();
    const std::string lines = read_file(trace);
    EXPECT_FALSE(has(lines, "ran out")) << lines;
    // The reload writes must show in the trace, so an absent "ran out" cannot come from reloads
    // that never happened.
    EXPECT_TRUE(has(lines, "port 0xae <- 0x02\n")) << lines;
}

TEST(BoardWatchdogs, WatchdogDeviceLeftOpenByAnEndedProcessRunsOut)
{
    TempDir dir;
    const std::string trace = dir / "trace";
    ServedPacsim served(examples("e38.toml"), {"--trace", trace});
    pid_t pid = 0;
    // The client sets a 4 s timeout and ends without closing. pacsim closes the device for the
    // ended process, and with no magic "V" the watchdog keeps counting until it runs out within
    // show_until's 20 s.
    const Outcome o = run_client(served, {"open", "timeout", "4"}, pid);
    EXPECT_EQ(o.out, "open: ok\ntimeout: 4\n");
    const std::string shown = show_until(served, "ran out");
    EXPECT_TRUE(has(shown, "/dev/watchdog: closed, ran out after 4.00 s\n")) << shown;
    served.stop();
    const std::string text = read_file(trace);
    EXPECT_EQ(lines_of(text, pid),
              "open /dev/watchdog O_RDWR -> ok\n"
              "/dev/watchdog WDIOC_SETTIMEOUT 4 -> timeout 4 s\n"
              "close /dev/watchdog (the process ended)\n"
              "board: /dev/watchdog closed without the magic \"V\": the watchdog keeps running\n");
    EXPECT_TRUE(has(text, "pacsim: /dev/watchdog ran out after 4 s: the controller would reset "
                          "now\n"))
        << text;
}

TEST(BoardWatchdogs, WatchdogDeviceKeptAliveAndMagicClosedStops)
{
    TempDir dir;
    const std::string trace = dir / "trace";
    ServedPacsim served(examples("e38.toml"), {"--trace", trace});
    pid_t pid = 0;
    // 3 and 1024 lie just outside 4 to 1023 and fail with EINVAL, while 1023 and 4 are taken.
    // Writing "V" before the close is what leaves the watchdog stopped rather than running.
    const Outcome o = run_client(served,
                                 {"open", "timeout", "3", "timeout", "1024", "timeout", "1023",
                                  "timeout", "4", "keepalive", "write", "V", "close"},
                                 pid);
    EXPECT_EQ(o.out, "open: ok\ntimeout: Invalid argument\ntimeout: Invalid argument\n"
                     "timeout: 1023\ntimeout: 4\nkeepalive: ok\nwrite: 1\nclose: ok\n");
    const std::string shown = served.pacsim({"show"}).out;
    EXPECT_TRUE(has(shown, "/dev/watchdog: closed, stopped\n")) << shown;
    // The two refused timeouts make up this count.
    EXPECT_TRUE(has(shown, "refused: 0 port accesses without I/O privilege, 2 /dev/watchdog "
                           "requests\n"))
        << shown;
    served.stop();
    const std::string text = read_file(trace);
    EXPECT_EQ(lines_of(text, pid),
              "open /dev/watchdog O_RDWR -> ok\n"
              "board: WDIOC_SETTIMEOUT 3 refused: the timeout is 4 to 1023 s\n"
              "/dev/watchdog WDIOC_SETTIMEOUT 3 -> failed (Invalid argument)\n"
              "board: WDIOC_SETTIMEOUT 1024 refused: the timeout is 4 to 1023 s\n"
              "/dev/watchdog WDIOC_SETTIMEOUT 1024 -> failed (Invalid argument)\n"
              "/dev/watchdog WDIOC_SETTIMEOUT 1023 -> timeout 1023 s\n"
              "/dev/watchdog WDIOC_SETTIMEOUT 4 -> timeout 4 s\n"
              "/dev/watchdog WDIOC_KEEPALIVE -> ok\n"
              "write /dev/watchdog \"V\" -> 1\n"
              "close /dev/watchdog\n");
    EXPECT_FALSE(has(text, "ran out")) << text;
}

TEST(BoardWatchdogs, WatchdogDeviceHasOneOpenerAcrossAllPrograms)
{
    ServedPacsim served(examples("e38.toml"));
    RawClient holder(served.socket());
    ASSERT_TRUE(holder.connected());
    // A raw connection holds the device open while a separate program tries to open it, so the
    // one-opener rule spans connections.
    ASSERT_EQ(holder.open_watchdog(), 0);
    EXPECT_EQ(served.run(client({"open"})).out, "open: Device or resource busy\n");
    ASSERT_EQ(holder.close_watchdog(), 0);
    // The holder has let go; a process of its own still opens it once only.
    EXPECT_EQ(served.run(client({"open", "open", "write", "V", "close"})).out,
              "open: ok\nopen: Device or resource busy\nwrite: 1\nclose: ok\n");
    // The second open is refused and board_client keeps its first descriptor, so the write and
    // close act on that one and the watchdog ends stopped.
    EXPECT_TRUE(has(served.pacsim({"show"}).out, "/dev/watchdog: closed, stopped\n"));
}

TEST(BoardWatchdogs, WatchdogDeviceIsMissingWhereTheBoardHasNone)
{
    const std::string e38 = "[board]\ncpuinfo = \"" + examples("cpuinfo/e38.txt") + "\"\n";
    // The first two are E38 boards with one watchdog key turned off; the third is the R3600 board.
    // Each answers the open with ENOENT.
    for (const std::string &scenario :
         {e38 + "watchdog_module = false\n", e38 + "watchdog_device = false\n", r3600()}) {
        SCOPED_TRACE(scenario);
        const ScenarioFile file(scenario);
        EXPECT_EQ(under_pacsim(file.path(), client({"open"})).out,
                  "open: No such file or directory\n");
    }
}

TEST(BoardFiles, UptimeStartsAtTheScenarioValueAndAdvances)
{
    const Outcome o =
        under_pacsim(examples("e38.toml"), client({"uptime", "sleep", "100", "uptime"}));
    ASSERT_EQ(o.status, 0) << o.err;
    double first = 0, second = 0;
    ASSERT_EQ(std::sscanf(o.out.c_str(), "uptime: %lf\nuptime: %lf\n", &first, &second), 2)
        << o.out;
    // The test name ties 350735.47 to the e38 example's starting uptime. The 100 ms sleep makes
    // the second read larger.
    EXPECT_GE(first, 350735.47);
    EXPECT_GT(second, first);
    // Without pacsim, /proc/uptime cannot be opened, and the client prints the open error.
    EXPECT_EQ(run_program(client({"uptime"}), {no_pacsim_socket()}).out,
              "uptime: No such file or directory\n");
}

TEST(BoardStandIns, SetportWritesTheBackplaneRegisterThroughPacsim)
{
    TempDir dir;
    const std::string trace = dir / "trace";
    ServedPacsim served(examples("e38.toml"), {"--trace", trace});
    // As the library drives the E38 board's LEDs: the complement of the mask.
    EXPECT_EQ(served.run(client({"shell", "setport 9 101 2"})).out, "status 0\n");
    EXPECT_TRUE(has(served.pacsim({"show"}).out, "front LEDs lit: 0 2\n"));
    EXPECT_EQ(served.run(client({"shell", "setport 9 101 7"})).out, "status 0\n");
    EXPECT_TRUE(has(served.pacsim({"show"}).out, "front LEDs lit: none\n"));
    served.stop();
    // The register request carries the value as given (0x2); the lit LEDs are the bits it leaves
    // clear.
    EXPECT_TRUE(has(read_file(trace), "slot 9 SLOT_WRITE_REG reg=101 value=0x2 -> ok\n"))
        << read_file(trace);
}

TEST(BoardStandIns, SetportRefusesBadArgumentsAndAMissingSlot)
{
    // Each is refused with the usage text and status 2: no arguments, two or four arguments, a
    // value over 255, slot 11, register 2048, a negative slot, a register written in hex, and an
    // empty value.
    const std::vector<std::string> bad[] = {
        {},
        {"9", "101"},
        {"9", "101", "2", "0"},
        {"9", "101", "256"},
        {"11", "0", "0"},
        {"9", "2048", "0"},
        {"-1", "0", "0"},
        {"9", "0x65", "2"},
        {"9", "101", ""},
    };
    for (const auto &args : bad) {
        std::vector<std::string> argv = {SETPORT_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        const Outcome o = run_program(argv, {no_pacsim_socket()});
        SCOPED_TRACE(args.size());
        EXPECT_EQ(o.status, 2);
        EXPECT_TRUE(o.err.starts_with("usage: setport SLOT REG VALUE")) << o.err;
    }
    // These arguments pass the checks; with no pacsim, /dev/slot9 cannot be opened. That is status
    // 1 rather than 2, and the error follows what no_pacsim_said() gives.
    const Outcome o = run_program({SETPORT_BIN, "9", "101", "0"}, {no_pacsim_socket()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, no_pacsim_said() + "setport: cannot open /dev/slot9\n");
}

TEST(BoardStandIns, ShowTellsWhetherTheLoginServiceRuns)
{
    ServedPacsim served(examples("geode.toml"));
    // In geode.toml, `show` lists this unit as running from the start.
    const std::string unit = "serial-getty@ttyS0.service";
    EXPECT_TRUE(has(served.pacsim({"show"}).out, "login service serial-getty: running\n"));
    EXPECT_EQ(served.run(client({"shell", "systemctl stop " + unit + " > /dev/null"})).out,
              "status 0\n");
    EXPECT_TRUE(has(served.pacsim({"show"}).out, "login service serial-getty: stopped\n"));
    served.run(client({"shell", "systemctl start " + unit}));
    std::string shown = served.pacsim({"show"}).out;
    EXPECT_TRUE(has(shown, "login service serial-getty: running\n")) << shown;
    // The unit series_check names is the same service; other units are listed.
    served.run(client({"shell", "systemctl stop user@example.com > /dev/null"}));
    // The stop of the other unit turns serial-getty to stopped, as the check below expects, and
    // the restart of cron.service gives that unit its own line after the login service line.
    served.run(client({"shell", "systemctl --quiet restart cron.service"}));
    shown = served.pacsim({"show"}).out;
    EXPECT_TRUE(has(shown, "login service serial-getty: stopped\nservice cron.service: running\n"))
        << shown;
}

TEST(BoardStandIns, ShowSaysWhenItsAnswerIsCut)
{
    ServedPacsim served(examples("geode.toml"));
    std::string units;
    // 500 unit names make the `show` answer run past its limit.
    for (int i = 0; i < 500; ++i)
        units += " unit" + std::to_string(i) + ".service";
    EXPECT_EQ(served.run(client({"shell", "systemctl start" + units})).out, "status 0\n");
    const Outcome shown = served.pacsim({"show"});
    EXPECT_EQ(shown.status, 0);
    // The cut answer must fit in the wire message's text field, with the cut notice as its last
    // line.
    EXPECT_LT(shown.out.size(), sizeof(pacsim::wire::Message::text));
    EXPECT_TRUE(shown.out.ends_with(".service: running\n(cut: the answer is longer than 8191 "
                                    "bytes)\n"))
        << shown.out.substr(shown.out.size() - 200);
}

TEST(BoardStandIns, QueryProgramCopiedBesideTheProgramPrintsTheChosenReply)
{
    TempDir dir;
    std::filesystem::copy_file(examples("485_send_read"), dir / "485_send_read");
    // sh -c takes the temporary directory as $0 and board_client as $1. It changes into the
    // directory and then runs board_client, whose shell step finds ./485_send_read there.
    const std::string run_here = "cd \"$0\" && exec \"$1\" shell './485_send_read A1'";
    // A set PACSIM_485_REPLY is printed with CRLF before the status line; an empty one adds no
    // line.
    for (const auto &[env, out] :
         {std::pair<std::string, std::string>{"PACSIM_485_REPLY=!026230", "!026230\r\nstatus 0\n"},
          {"PACSIM_485_REPLY=", "status 0\n"}}) {
        SCOPED_TRACE(env);
        ServedPacsim served(examples("geode.toml"));
        const Outcome o = run_program({"/bin/sh", "-c", run_here, dir.path(), board_client},
                                      {"PACSIM_SOCKET=" + served.socket(), env});
        EXPECT_EQ(o.out, out);
        EXPECT_EQ(o.status, 0) << o.err;
    }
}

// Here "" rather than nullptr marks a taken scenario.
struct KeyCase {
    std::string toml;
    std::string message; // after "pacsim: FILE"; "" when the scenario is taken
};

TEST(BoardScenario, KeysThatCannotTakeEffectAreErrors)
{
    const std::string e38 = "[board]\ncpuinfo = \"" + examples("cpuinfo/e38.txt") + "\"\n";
    const std::string geode = "[board]\ncpuinfo = \"" + examples("cpuinfo/geode.txt") + "\"\n";
    const std::string z520 = "[board]\ncpuinfo = \"" + examples("cpuinfo/z520.txt") + "\"\n";
    // Register 101 on the E38 takes 0x70 but not 0x7A, because bits 0-3 belong to the rotary
    // switch. Register 14 takes 0xDF but not 0x20, because bit 5 is the battery. The R3600 takes
    // 0x6F and 0xFF in those same registers. Controller register 0 is refused on the Geode board
    // but taken on the Z520.
    const KeyCase cases[] = {
        {e38 + "rotary = 16\n", ":3: board.rotary: value 16 outside 0 to 15"},
        {e38 + "rotary = -1\n", ":3: board.rotary: value -1 outside 0 to 15"},
        {e38 + "rotary = 0\n", ""},
        {e38 + "rotary = 15\n", ""},
        {e38 + "battery = \"flat\"\n", ":3: board.battery: expected \"good\" or \"low\""},
        {geode + "battery = \"low\"\n",
         ":3: board.battery: this board has no battery sensor the library can read (R3600 and "
         "E38 boards only)"},
        {z520 + "battery = \"good\"\n",
         ":3: board.battery: this board has no battery sensor the library can read (R3600 and "
         "E38 boards only)"},
        {e38 + "battery = \"low\"\n", ""},
        {r3600("battery = \"low\"\n"), ""},
        {e38 + "status = -1\n", ":3: board.status: value -1 outside 0 to 4294967295"},
        {e38 + "status = 0xFFFFFFFF\n", ""},
        {e38 + "uptime = -0.01\n", ":3: board.uptime: seconds outside 0 to 4294967295"},
        {e38 + "uptime = 1.234\n", ":3: board.uptime: seconds take at most two decimals "
                                   "(hundredths)"},
        {e38 + "uptime = \"1\"\n", ":3: board.uptime: expected a number of seconds"},
        {e38 + "uptime = 0\n", ""},
        {e38 + "uptime = 350735.47\n", ""},
        {e38 + "tick_rate = 0\n", ":3: board.tick_rate: value 0 outside 1 to 1000000"},
        {e38 + "tick_rate = 1000001\n", ":3: board.tick_rate: value 1000001 outside 1 to 1000000"},
        {e38 + "tick_rate = 1\n", ""},
        {e38 + "tick_rate = 1000000\n", ""},
        {e38 + "tick_latch = 1\n", ":3: board.tick_latch: expected true or false"},
        {e38 + "tick_latch = true\n", ""},
        {r3600("watchdog_module = true\n"),
         ":4: board.watchdog_module: only the E38 board has the Linux watchdog device"},
        {geode + "watchdog_device = false\n",
         ":3: board.watchdog_device: only the E38 board has the Linux watchdog device"},
        {e38 + "watchdog_device = 1\n", ":3: board.watchdog_device: expected true or false"},
        {e38 + "port_privilege = \"no\"\n", ":3: board.port_privilege: expected true or false"},
        {e38 + "[backplane]\nid = 256\n", ":4: backplane.id: value 256 outside 0 to 255"},
        {e38 + "[backplane]\ndip = -1\n", ":4: backplane.dip: value -1 outside 0 to 255"},
        {e38 + "[backplane]\ndip = 3\nregisters = { 1 = 3 }\n",
         ":4: backplane.dip: register 1 is set in backplane.registers too: give one of them"},
        {e38 + "[backplane]\nid = 0\ndip = 255\n", ""},
        {e38 + "[backplane]\nregisters = { 101 = 0x7A }\n",
         ":4: backplane.registers.101: bits 0-3 of register 101 are the rotary switch (read) and "
         "the LEDs (written) on this board: set board.rotary"},
        {e38 + "[backplane]\nregisters = { 101 = 0x70, 14 = 0xDF }\n", ""},
        {e38 + "[backplane]\nregisters = { 14 = 0x20 }\n",
         ":4: backplane.registers.14: bit 5 of register 14 is the battery sensor on this board: "
         "set board.battery"},
        {r3600("[backplane]\nregisters = { 101 = 0x6F, 14 = 0xFF }\n"), ""},
        {geode + "[backplane]\nregisters = { 23 = 1 }\n",
         ":4: backplane.registers.23: registers 20 to 23 are the tick counter: set "
         "board.tick_rate, not a stored value"},
        {geode + "[controller]\nregisters = { 0 = 3 }\n",
         ":4: controller.registers.0: register 0 of the controller is the rotary switch on this "
         "board: set board.rotary, not a stored value"},
        {z520 + "[controller]\nregisters = { 0 = 3 }\n", ""},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.toml);
        expect_scenario_verdict(ScenarioFile(c.toml), c.message);
    }
}

TEST(BoardScenario, TheExampleBoardsShowTheirSwitchesWhereTheLibraryReadsThem)
{
    struct Case {
        const char *scenario;
        int slot;
        uint32_t code, reg, value;
    };
    // The E38 reads back 0x7A from register 101: the stored 0x70 with rotary 5 inverted in bits
    // 0-3, 0101 becoming 1010. This is the same value the scenario may not set directly.
    const Case cases[] = {
        {"geode.toml", 0, SLOT_READ_REG, 0, 3},          // rotary 3 in register 0
        {"geode.toml", 9, SLOT_READ_REG, 1, 0x3C},       // DIP switch
        {"z520.toml", 0, SLOT_GET_ATOM_ROTARY, 0, 7},    // the ATOM board's switch
        {"z520.toml", 9, SLOT_READ_REG, 1, 0xFF},        // DIP switch
        {"e38.toml", 9, SLOT_READ_REG, 101, 0x7A},       // 0x70 and rotary 5 inverted
        {"e38.toml", 9, SLOT_READ_REG, 0, 0x21},         // backplane ID
        {"e38.toml", 9, SLOT_READ_REG, 14, 0x20},        // battery good
        {"r3600-pci.toml", 9, SLOT_READ_REG, 101, 0x6F}, // slot count only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + " slot " + std::to_string(c.slot) + " reg " +
                     std::to_string(c.reg));
        // Each case gets its own pacsim, so no earlier case's reads touch it.
        ServedPacsim served(examples(c.scenario));
        RawClient raw(served.socket());
        ASSERT_EQ(raw.open(c.slot), 0);
        uint32_t value = 0;
        // The last argument picks the request, since the Z520's switch is read with
        // SLOT_GET_ATOM_ROTARY rather than SLOT_READ_REG.
        EXPECT_EQ(raw.read(c.slot, c.reg, value, c.code), 0);
        EXPECT_EQ(value, c.value);
    }
}

TEST(BoardScenario, SwitchesSetLiveShowAndRefuseWhatCannotTakeEffect)
{
    struct Case {
        std::string scenario;
        std::vector<std::string> args;
        std::string err;  // "" when taken
        std::string line; // what show then has
    };
    // A refused set exits with status 2 and its error line. A taken set with an empty `line` has
    // nothing checked in `show`. 0x75 is refused because its bits 0-3 are not zero in register
    // 101; 0x40 leaves them clear.
    const Case cases[] = {
        {"e38.toml", {"rotary", "15"}, "", "rotary switch: 15\n"},
        {"e38.toml", {"rotary", "16"}, "pacsim: the rotary switch is 0 to 15: 16\n", ""},
        {"e38.toml", {"dip", "0x3c"}, "", "backplane ID: 0x21, DIP switch: 0x3c\n"},
        {"e38.toml", {"dip", "256"}, "pacsim: the DIP switch is 0 to 255: 256\n", ""},
        {"e38.toml", {"battery", "low"}, "", "battery: low\n"},
        {"r3600.toml", {"battery", "good"}, "", "battery: good\n"},
        {"e38.toml", {"battery", "empty"}, "pacsim: the battery is good or low: empty\n", ""},
        {"geode.toml",
         {"battery", "low"},
         "pacsim: this board has no battery sensor the library can read (R3600 and E38 boards "
         "only)\n",
         ""},
        {"e38.toml",
         {"9", "register", "101", "0x75"},
         "pacsim: slot 9: bits 0-3 of register 101 are the rotary switch (read) and the LEDs "
         "(written) on this board: set board.rotary\n",
         ""},
        {"e38.toml", {"9", "register", "101", "0x40"}, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario + " " + c.args[0] + " " + c.args[1]);
        // Each case starts a fresh pacsim from the example, so earlier sets do not carry over.
        ServedPacsim served(examples(c.scenario));
        std::vector<std::string> args = {"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = served.pacsim(args);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.status, c.err.empty() ? 0 : 2);
        if (!c.line.empty()) {
            EXPECT_TRUE(has(served.pacsim({"show"}).out, c.line));
        }
    }
}

TEST(BoardScenario, ShowListsTheBoardAfterTheSlots)
{
    ServedPacsim served(examples("geode.toml"));
    const std::string shown = served.pacsim({"show"}).out;
    // The front LED line is the first of the board's lines, so the rest of the text from here is
    // the board's block.
    const size_t board = shown.find("front LEDs lit: none\n");
    ASSERT_NE(board, std::string::npos) << shown;
    // The board's block must come after the last slot, slot 8.
    EXPECT_GT(board, shown.find("slot 8: 4052"));
    // The exact tail also proves that nothing follows the login service line. On the Geode board
    // the battery line reads "no sensor" and both watchdogs sit on slot 0.
    EXPECT_EQ(shown.substr(board), "front LEDs lit: none\n"
                                   "ATOM LEDs lit: none\n"
                                   "rotary switch: 3\n"
                                   "backplane ID: 0x00, DIP switch: 0x3c\n"
                                   "battery: no sensor on this board\n"
                                   "system watchdog (slot 0): stopped\n"
                                   "second watchdog (slot 0): stopped\n"
                                   "timer: disabled\n"
                                   "serial number: 01 23 45 67 89 ab cd ef\n"
                                   "MAC record (SRAM 524280-524287): 00 00 00 00 00 00 00 00\n"
                                   "refused: 0 port accesses without I/O privilege\n"
                                   "login service serial-getty: running\n");
}

} // namespace
