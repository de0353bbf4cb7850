#!/bin/sh
# Runs the service tools and the examples against the example controllers
# under pacsim (the one build of each, on pacsim's build of libslotio.so.0),
# showing the command lines as a user would type them.
set -u
cd "$(dirname "$0")/.."

pacsim=build/bin/pacsim
tools=build/bin

show() {
    echo "\$ $*"
    "$@"
    status=$?
    echo
    echo "(exit status $status)"
    echo
}

echo "== slot_tally on an eight-slot Geode controller, with the bus trace on stderr"
show $pacsim run --trace - examples/geode.toml -- $tools/slot_tally

for board in z520 r3600-pci e38 r3600; do
    echo "== slot_tally on examples/$board.toml"
    show $pacsim run examples/$board.toml -- $tools/slot_tally
done

echo "== list_modules: each slot's model number and text, inputs, and an output toggled"
show $pacsim run examples/geode.toml -- build/examples/list_modules

echo "== the same on a 5000-series controller: the marker file is created while pacsim runs"
show $pacsim run examples/geode.toml -- /bin/sh -c \
    'touch "$PACSIM_ROOT/usr/local/etc/ostrel/5000-PAC" && exec build/examples/list_modules'

echo "== slotctl: the board and the slots, a register table, outputs and inputs, an analog"
echo "   input in volts, and a line of JSON for a script"
show $pacsim run examples/geode.toml -- $tools/slotctl info
show $pacsim run examples/geode.toml -- $tools/slotctl list
show $pacsim run examples/geode.toml -- $tools/slotctl dump 9 0x20 0x23
show $pacsim run examples/geode.toml -- /bin/sh -c "$tools/slotctl do 4 0x1234 && $tools/slotctl di 4 && $tools/slotctl di 3"
show $pacsim run examples/analog.toml -- $tools/slotctl ai 1 5 --count 2
show $pacsim run examples/motion.toml -- $tools/slotctl --json enc 2

echo "== motion_demo: a line, a circle and an arc through the motion module's FIFO"
show $pacsim run --svg build/motion_path.svg examples/motion.toml -- build/examples/motion_demo
echo "The path is drawn in build/motion_path.svg"
echo

echo "== com_name: the name of the remote module at address 00 on COM port 1, and at 01"
show $pacsim run --trace - examples/serial.toml -- build/examples/com_name
show $pacsim run examples/serial.toml -- build/examples/com_name 01

echo "== analog_demo: an analog input module that reads 0.2 % high and 3 counts low is"
echo "   calibrated against two references, the pairs kept in its own EEPROM and loaded back"
show $pacsim run examples/analog.toml -- build/examples/analog_demo

echo "== controller_services on the Geode board: switches and status read through the slot"
echo "   driver, the LEDs run through their patterns (SLOT_SET_LED), the system watchdog kept"
echo "   alive by enabling it again, then left alone until pacsim says it ran out"
show $pacsim run --trace - examples/geode.toml -- build/examples/controller_services

echo "== the same on the E38 board: the LEDs through setport and the state file, the Linux"
echo "   watchdog device kept alive with WDIOC_KEEPALIVE, then left open as a hung program"
echo "   leaves it (the tick counter reads are left out of the trace)"
show $pacsim run --trace - examples/e38.toml -- build/examples/controller_services 7000 \
    2>&1 | grep -v 'SLOT_READ_REG reg=2[0-3] '

echo "== series_check: the series from the DIP switch (0x3c on the Geode board: 4000, 0xff on"
echo "   the Z520 board: 5000); the login service is stopped for the query and started again"
for board in geode z520; do
    show $pacsim run examples/$board.toml -- /bin/sh -c \
        'cd examples && ../build/bin/series_check; s=$?; cat "$PACSIM_ROOT/pacsim/systemctl.log"; exit $s'
done

echo "== fetch_id: the Geode controller's serial number (controller.serial in examples/geode.toml)"
show $pacsim run examples/geode.toml -- $tools/fetch_id
echo "== fetch_id on the R3600 board without the PCI device: the library times the 1-Wire"
echo "   line of the board's DS2502 itself and checks the ROM's CRC"
show $pacsim run examples/r3600.toml -- $tools/fetch_id

echo "== mram: the second LAN port's MAC address in the battery-backed SRAM, written in one"
echo "   pacsim run and read in the next; the SRAM file keeps it in between"
memdir=$(mktemp -d)
sed 's|^#   sram_file = .*|sram_file = "'"$memdir"'/geode-sram.bin"|' examples/geode.toml \
    | sed 's|^cpuinfo = "cpuinfo/|cpuinfo = "'"$PWD"'/examples/cpuinfo/|' >"$memdir/geode.toml"
show $pacsim run "$memdir/geode.toml" -- $tools/mram 1 18 52
show $pacsim run "$memdir/geode.toml" -- $tools/mram 0 0 0
rm -rf "$memdir"

echo "== memories_demo: a block written to the board's I2C EEPROM (i2c-dev and libi2c's SMBus"
echo "   transfers, 5 ms per byte, the write-protect line on port 0x7C) and its SPI MRAM (spidev,"
echo "   messages of at most 16 KiB), each read back; then what pacsim says the chips hold"
memdir=$(mktemp -d)
show $pacsim run --trace "$memdir/trace" examples/memories.toml -- /bin/sh -c \
    'build/examples/memories_demo "$PACSIM_ROOT/dev/spidev0.0"; s=$?; build/bin/pacsim show | tail -n 5; exit $s'
echo "The bus trace begins (the EEPROM's open and its first byte written and read back):"
grep -E 'i2c|port' "$memdir/trace" | head -n 8
grep -E 'i2c' "$memdir/trace" | grep -m 1 -A 2 BLKFLSBUF
echo "and the MRAM's messages:"
grep spidev "$memdir/trace"
rm -rf "$memdir"
echo

echo "== slotbus_test on an eight-slot controller with a slot test fixture in every slot: slots"
echo "   2 to 8 (timer signal, data bus, reset and start pins, interrupt line), then the tick"
echo "   counter. A good backplane prints nothing and ends with 0 (this takes some 15 s: the"
echo "   test sleeps 100 ms twenty times a slot)"
show $pacsim run examples/fixtures.toml -- /bin/sh -c "cd $tools && exec ./slotbus_test"
echo "== the same with faults (examples/fixtures-faulty.toml): slot 3's data bus does not"
echo "   complement, slot 5 drops its fourth interrupt pulse (so every later slot fails too),"
echo "   slot 7's reset pins do not follow, the tick counter steps back once"
show $pacsim run examples/fixtures-faulty.toml -- /bin/sh -c "cd $tools && exec ./slotbus_test"

echo "== tick_irq_test 100: the backplane's periodic timer interrupt counted through slot 10"
show $pacsim run examples/fixtures.toml -- $tools/tick_irq_test 100

echo "== slot_tally on this machine, on the controller's build of the library: no slot"
echo "   device here, as on a controller whose driver is not loaded"
show $tools/slot_tally
echo "== the same under slotio-trace: every open the program makes, on standard error"
show $tools/slotio-trace $tools/slot_tally
