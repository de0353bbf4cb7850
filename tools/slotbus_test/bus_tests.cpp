/*
 * Implements the fixture checks through register reads and writes on the backplane (slot 9) and
 * one module slot, which the caller has opened. I4045_module_name is the exception: it opens slot
 * 0 and COM port 1 itself. sig_handler counts SIGALRM deliveries in sig_counter, and every
 * I4045_Interrupt call shares that running total. closed_by_interrupt_test tells the caller
 * whether the interrupt test already closed its slot.
 */
#include "bus_tests.h"

#include "common/slot_alarm.h"

#include "slotio.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <unistd.h>

// Never reset here: I4045_Interrupt compares it with a total over all slots tested.
volatile sig_atomic_t sig_counter = 0;

// Only increments, which keeps the handler to a write of a sig_atomic_t.
void sig_handler(int) { sig_counter = sig_counter + 1; }

namespace {

constexpr int backplane = 9;
// Backplane registers.
constexpr int start_pins = 0, pulse_ack = 9, reset_pins = 27, tick_latch = 32, triggers = 33;
// Timerout_check writes timer_setup[i] to timer_regs[i] before its rounds.
constexpr int timer_regs[] = {16, 17, 18, 19};
constexpr unsigned char timer_setup[] = {7, 0, 5, 0};
constexpr int tick_regs[] = {20, 21, 22, 23};
// Fixture module registers.
constexpr int pins = 1, edge_sample = 4, pattern = 1365, complement = 682, word_reg = 2;
// Bit 5 of module register 1: the timer signal's level as the module reads it.
constexpr unsigned char timer_bit = 0x20;
constexpr int timer_rounds = 20;
constexpr unsigned timer_round_pause_us = 100000;
// Each wait is bounded in reads, not time: a bit stuck at one level fails once more than 32760
// reads show the wrong level.
constexpr int max_stale_reads = 32760;

// route stores the SIGALRM action it replaces here on every call.
struct sigaction saved_action; // what SIGALRM did before the first interrupt test
bool closed_by_interrupt_test = false;

// Waits until the module's timer bit reads `level`. false (after the time-out
// line) when more than max_stale_reads reads still show the other level.
bool timer_bit_reaches(int slot, bool level)
{
    int stale = 0;
    while (((inb(slot, pins) & timer_bit) != 0) != level) {
        if (++stale > max_stale_reads) {
            std::printf("SLOT%d TimeOut Error\n", slot);
            return false;
        }
    }
    return true;
}

uint32_t tick_count()
{
    uint32_t value = 0;
    // Little-endian: register 20 is the low byte. Reads 0x10, 0x00, 0x01, 0x00 give 0x00010010.
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(inb(backplane, tick_regs[i])) << (8 * i);
    return value;
}

// The trigger pin of a module slot in backplane register 33 (bit slot - 1).
unsigned char trigger_bit(int slot)
{
    // Slot 3 gives 0x04. Slots outside 1..8 give 0, so for them the trigger test's on check fails
    // and its off check passes.
    return slot >= 1 && slot <= 8 ? static_cast<unsigned char>(1u << (slot - 1)) : 0;
}

} // namespace

int Timerout_check(int slot)
{
    for (size_t i = 0; i < std::size(timer_regs); ++i)
        outb(backplane, timer_regs[i], timer_setup[i]);
    // Each round waits for a rising edge, then a falling one, then a rising one, reading
    // edge_sample after each, then pauses 100 ms. The first time-out ends the test with one error.
    for (int round = 0; round < timer_rounds; ++round) {
        tick_count();
        inb(slot, pins);
        if (!timer_bit_reaches(slot, false) || !timer_bit_reaches(slot, true))
            return 1;
        inb(slot, edge_sample);
        if (!timer_bit_reaches(slot, false))
            return 1;
        inb(slot, edge_sample);
        if (!timer_bit_reaches(slot, true))
            return 1;
        inb(slot, edge_sample);
        usleep(timer_round_pause_us);
    }
    return 0;
}

int I4045_8bit_databus(int slot)
{
    int errors = 0;
    // Two reads per pattern, so at most 8 errors: writing 0x55 expects 0x55 at register 1365 and
    // 0xAA at register 682.
    for (unsigned char p : {0x00, 0xFF, 0x55, 0xAA}) {
        outb(slot, pattern, p);
        const unsigned char expected[] = {p, static_cast<unsigned char>(~p)};
        const int regs[] = {pattern, complement};
        for (int i = 0; i < 2; ++i) {
            if (inb(slot, regs[i]) != expected[i]) {
                std::printf("Slot%d data bus error!\n", slot);
                ++errors;
            }
        }
    }
    return errors;
}

int I4045_pin_status(int slot)
{
    struct Step {
        int reg;
        unsigned char drive;
        unsigned char mask, expected;
        const char *failure;
    };
    // Each step drives a backplane register, then checks masked bits of module register 1. The
    // reset pair is driven high then low, then bit 3 follows writes of 1 and 0, then bit 4 follows
    // 2 and 0. Each step starts from the state the one before left.
    static constexpr Step steps[] = {
        {reset_pins, 0xFF, 0x03, 0x01, "SLOT%d PowerOnRst&nPowerOnRst pin active Error!\n"},
        {reset_pins, 0x00, 0x03, 0x02, "SLOT%d PowerOnRst&nPowerOnRst pin normal Error!\n"},
        {start_pins, 1, 0x08, 0x08, "SLOT%d nStart pin active Error!\n"},
        {start_pins, 0, 0x08, 0x00, "SLOT%d nStart pin normal Error!\n"},
        {start_pins, 2, 0x10, 0x10, "SLOT%d nStart pin active Error!\n"},
        {start_pins, 0, 0x10, 0x00, "SLOT%d nStart pin normal Error!\n"},
    };
    int errors = 0;
    for (const Step &s : steps) {
        outb(backplane, s.reg, s.drive);
        if ((inb(slot, pins) & s.mask) != s.expected) {
            std::printf(s.failure, slot);
            ++errors;
        }
    }
    return errors;
}

int I4045_Interrupt(int slot)
{
    // Cleared first, so the flag tells only of this call.
    closed_by_interrupt_test = false;
    switch (slot_alarm::route(slot, sig_handler, &saved_action)) {
    case slot_alarm::Routed::no_action: std::puts("Failure of signal action."); return -1;
    case slot_alarm::Routed::refused:
        // route has already put back the previous SIGALRM action; the flag keeps main from closing
        // this slot again.
        Close_Slot(slot);
        closed_by_interrupt_test = true;
        std::puts("Failure of signal condiction.");
        return -1;
    case slot_alarm::Routed::ok: break;
    }
    // Ten high-low pulses written to module register 1, each write followed by a read of backplane
    // register 9, 1.5 ms apart.
    for (int pulse = 0; pulse < 10; ++pulse) {
        outb(slot, pins, 2);
        inb(backplane, pulse_ack);
        outb(slot, pins, 0);
        inb(backplane, pulse_ack);
        usleep(1500);
    }
    // Slots are tested from 2 upward, ten signals each, so after slot s the total is (s - 1) * 10,
    // e.g. 30 after slot 4. A signal missed on one slot makes every later slot fail as well.
    if (sig_counter == (slot - 1) * 10)
        return 0;
    std::printf("SLOT%d Interrupt error\n", slot);
    return 1;
}

bool interrupt_test_closed_slot() { return closed_by_interrupt_test; }

int CPLD_tickcount()
{
    int errors = 0;
    uint32_t previous = 0;
    // Thirty samples 1 ms apart, each compared with the one before; the first is compared with 0
    // and cannot fail.
    for (int sample = 0; sample < 30; ++sample) {
        const uint32_t now = tick_count();
        inb(backplane, tick_latch);
        if (now < previous) {
            std::puts("tickcount error");
            ++errors;
        }
        previous = now;
        usleep(1000);
    }
    return errors;
}

int I4045_module_name(int slot)
{
    if (Open_Slot(0) != 0) {
        std::puts("open Slot failed!");
        return -1;
    }
    Open_Com(1, 115200, 8, 0, 0);
    ChangeToSlot(slot);
    // Cleared first: with no complete reply the buffer still holds a string.
    char reply[256] = {};
    unsigned short elapsed_us = 0;
    Send_Receive_Cmd(1, "$00M", reply, 1, 0, &elapsed_us);
    // Ends the string even when the reply filled the whole buffer.
    reply[sizeof reply - 1] = '\0';
    char expected[32];
    // Slot 3 expects "4045-S2".
    std::snprintf(expected, sizeof expected, "4045-S%d", slot - 1);
    // The name follows "!AA"; a reply shorter than that names nothing.
    const char *name = std::strlen(reply) >= 3 ? reply + 3 : "";
    std::printf("cmp  %s\n", expected);
    std::puts(name);
    int errors = 0;
    if (std::strcmp(expected, name) != 0) {
        std::printf("SLOT%d Module name error!\n", slot);
        errors = 1;
    }
    // Closed in the reverse order of opening.
    Close_Com(1);
    Close_Slot(0);
    return errors;
}

int I4045_trigger_test(int slot)
{
    int errors = 0;
    // Writing 4 to module register 1 must set the slot's bit in backplane register 33, and writing
    // 0 must clear it.
    outb(slot, pins, 4);
    if ((inb(backplane, triggers) & trigger_bit(slot)) == 0) {
        std::printf("SLOT%d trigger pin on error!\n", slot);
        ++errors;
    }
    outb(slot, pins, 0);
    if ((inb(backplane, triggers) & trigger_bit(slot)) != 0) {
        std::printf("SLOT%d trigger pin off error!\n", slot);
        ++errors;
    }
    return errors;
}

void I4045_16bit_databus(int slot)
{
    outb(slot, pins, 0x80);
    usleep(1000);
    std::printf("SLOT%d\n", slot);
    bool first = true;
    // Waits 1 ms only after the first write. Results are printed but not compared, so this check
    // counts no errors.
    for (unsigned short value : {0x1234, 0x4321, 0x5A5A, 0xA5A5, 0x5AA5}) {
        outw(slot, word_reg, value);
        if (first)
            usleep(1000);
        first = false;
        std::printf("res is 0x%x\n", inw(slot, word_reg));
    }
}
