/*
 * Keeps the table of open device files and decides the requests that are no device's own: an open
 * goes through add, which checks the opener's limit and hands out a handle that is not 0 and not
 * in use, and a later request finds its file with file(handle, kind), so a handle of the wrong
 * kind counts as not open. release drops a file and the owner's count together, and refuse_close
 * traces a request on a handle that names no file. Slot requests, iopl and the port instructions
 * are decided here on the same controller, each ending in at most one trace line handed to the
 * sink.
 */
#include "sim/driver/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pacsim {

namespace trace = slotio::trace;

std::string printable(std::string_view bytes)
{
    // Only the first 64 bytes are shown: 70 bytes give 64 shown ones and then "...".
    constexpr size_t shown = 64;
    std::string out;
    for (const char c : bytes.substr(0, shown)) {
        // A quote or backslash is escaped like any unprintable byte: '"' becomes \x22.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += c;
            continue;
        }
        char buf[8];
        // "\xNN" and its NUL take 5 bytes, so the 8-byte buffer always holds it.
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
        out += buf;
    }
    return bytes.size() > shown ? out + "..." : out;
}

Driver::Opened Driver::add(OpenFile f, int error, size_t limit)
{
    // A failed open is returned before the owner's count is read, so it never counts against the
    // limit.
    if (error != 0)
        return {error, 0};
    size_t &held = held_[f.owner];
    if (held >= limit)
        return {EMFILE, 0};
    // Numbers are not given again soon: a stale handle reaches nothing.
    while (next_handle_ == 0 || files_.contains(next_handle_))
        ++next_handle_;
    const Handle handle = next_handle_++;
    files_.emplace(handle, std::move(f));
    // held is a reference into held_, so this raises the owner's count that release lowers again.
    ++held;
    return {0, handle};
}

Driver::Opened Driver::open_slot(int slot, int flags, uint64_t owner, size_t limit)
{
    // An invalid slot number is ENOENT without asking the controller; a valid one gets whatever
    // controller_.open decides.
    const int error = Controller::valid(slot) ? controller_.open(slot) : ENOENT;
    const Opened o = add({Kind::slot, slot, flags, 0, {}, owner}, error, limit);
    if (tracing())
        note(Kind::slot, trace::describe_open(slot, flags, o.error));
    return o;
}

Driver::OpenFile *Driver::file(Handle handle, Kind kind)
{
    const auto it = files_.find(handle);
    // A handle of another kind gives null, so a watchdog handle passed to an i2c request is
    // treated as not open.
    return it == files_.end() || it->second.kind != kind ? nullptr : &it->second;
}

const Driver::OpenFile *Driver::file(Handle handle) const
{
    const auto it = files_.find(handle);
    return it == files_.end() ? nullptr : &it->second;
}

std::string Driver::close_line(const OpenFile &f)
{
    switch (f.kind) {
    case Kind::slot: return trace::describe_close(f.slot);
    case Kind::watchdog: return std::string("close ") + LinuxWatchdog::path;
    case Kind::i2c: return trace::describe_i2c_close(f.slot);
    case Kind::spi: return "close " + f.path;
    // Port accesses open no file, so there is no close line for them.
    case Kind::port: break;
    }
    return {};
}

bool Driver::release(Handle handle, bool ended)
{
    const auto it = files_.find(handle);
    if (it == files_.end())
        return false;
    const OpenFile &f = it->second;
    // The watchdog model is closed whether the file was closed or its holder ended; other kinds
    // are traced only on an explicit close.
    if (f.kind == Kind::watchdog) {
        // The kernel closes what a process leaves open when it ends: without
        // a "V" written last, the watchdog keeps running.
        note(f.kind, close_line(f) + (ended ? " (the process ended)" : ""));
        controller_.linux_watchdog().close();
    } else if (!ended) {
        note(f.kind, close_line(f));
    }
    // The owner's entry is erased once its count reaches 0, so held_ keeps only owners that hold
    // files; f.owner is read before files_.erase, which ends f.
    if (const auto h = held_.find(f.owner); h != held_.end() && --h->second == 0)
        held_.erase(h);
    files_.erase(it);
    return true;
}

int Driver::refuse_close(Kind kind, int slot)
{
    switch (kind) {
    case Kind::slot:
        note(kind, "close /dev/slot" + std::to_string(slot) +
                       " -> failed (Bad file descriptor): not open");
        break;
    case Kind::watchdog: note(kind, std::string(LinuxWatchdog::path) + ": not open"); break;
    case Kind::i2c:
        note(kind, "i2c request on an adapter that is not open -> failed (Bad file descriptor)");
        break;
    case Kind::spi: note(kind, "spidev request -> failed (Bad file descriptor): not open"); break;
    case Kind::port: break;
    }
    return EBADF;
}

Driver::Answered Driver::slot_request(Handle handle, uint32_t code, std::span<uint32_t> words,
                                      int named_slot)
{
    // named_slot is kept when the handle is no slot file, so the trace names the slot the caller
    // thought it had.
    Answered a{named_slot};
    uint32_t before[8] = {};
    // The first 8 words are copied before the request answers in place, so the trace can show the
    // record before and after; an empty span copies nothing.
    std::copy_n(words.begin(), std::min<size_t>(8, words.size()), before);
    if (const OpenFile *f = file(handle, Kind::slot)) {
        a.slot = f->slot;
        // The slot driver knows its own requests only.
        if (!trace::request_info(code))
            a.error = ENOTTY;
        else
            a.refused = trace::access_refusal(code, f->flags);
    } else {
        a.refused = "not open";
    }
    // A refusal (a mode that forbids the request, or no open file) is EBADF; ENOTTY from an
    // unknown code also keeps the controller from being asked.
    if (!a.refused.empty())
        a.error = EBADF;
    else if (a.error == 0)
        a.error = controller_.request(a.slot, code, words);
    if (tracing())
        note(Kind::slot, trace::describe_request(a.slot, code, before, words, a.error, a.refused));
    return a;
}

int Driver::iopl(int level, int &io_level)
{
    int error = 0;
    // Only levels 0 to 3 exist; on any error io_level is left as it was.
    if (level < 0 || level > 3)
        error = EINVAL;
    else if (!controller_.board.port_privilege)
        error = EPERM;
    else
        io_level = level;
    if (tracing())
        note(Kind::port, trace::describe_iopl(level, error));
    return error;
}

uint8_t Driver::port_in(int io_level, uint16_t port, bool &refused)
{
    // Only level 3 allows port instructions; a refused read is counted in the controller and
    // answers 0xFF without touching the ports.
    refused = io_level < 3;
    if (refused) {
        ++controller_.unprivileged_port_accesses;
        if (tracing())
            note(Kind::port,
                 trace::describe_port(port, 0xFF, false) + ": " + trace::no_io_privilege);
        return 0xFF;
    }
    const uint8_t value = controller_.ports().in(port);
    if (tracing())
        note(Kind::port, trace::describe_port(port, value, false));
    return value;
}

bool Driver::port_out(int io_level, uint8_t value, uint16_t port)
{
    // A refused write is counted like a refused read, and the byte never reaches the ports.
    if (io_level < 3) {
        ++controller_.unprivileged_port_accesses;
        if (tracing())
            note(Kind::port,
                 trace::describe_port(port, value, true) + ": " + trace::no_io_privilege);
        return false;
    }
    // What the board notes comes first, as for a slot request.
    controller_.ports().out(value, port);
    if (tracing())
        note(Kind::port, trace::describe_port(port, value, true));
    return true;
}

} // namespace pacsim
