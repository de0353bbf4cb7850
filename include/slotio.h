/**
 * @file slotio.h
 * @brief Device access for the slotted automation controller.
 *
 * One flat C interface for slot devices, controller services and I/O modules.
 * The calls are documented by family, each with a manual page of its own
 * (`man Open_Slot` shows the family of Open_Slot): slotio_requests,
 * slotio_slots, slotio_board, slotio_memory, slotio_status, slotio_leds,
 * slotio_watchdog, slotio_portio, slotio_i2c_eeprom, slotio_spi,
 * slotio_modules, slotio_dio, slotio_analog, slotio_encoder,
 * slotio_motion_fifo, slotio_motion_axis, slotio_motion_intp, slotio_sio,
 * slotio_time, slotio_rmx, slotio_com, and slotio_version for
 * slotio_version.h. Each call says what it does and what it gives on
 * failure.
 *
 * Conventions that hold for every call below:
 *  - Slots are numbered 0 to 10: 0 is the controller's own device, 1 to 8 the
 *    I/O module slots, 9 the backplane logic device, 10 the interrupt device.
 *    The caller opens the slots it uses (Open_Slot) and closes them again;
 *    the library never opens a slot by itself.
 *  - A failed slot request is silent: a read yields 0 and a write is dropped.
 *    A slot number outside 0 to 10, or a slot that is not open, fails the same
 *    way.
 *  - A service that the current board does not offer prints
 *    `"API <name>() not support currently Norvik"` on standard output and does
 *    nothing else.
 *  - The library keeps process-wide tables without locks: use it from one
 *    thread per process. Callers own every buffer they pass.
 */
#ifndef SLOTIO_H
#define SLOTIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** @example list_modules.c
 * Lists the modules of a controller by model number and text, shows the inputs
 * of the input modules and toggles output 0 of the first output module. */
/** @example controller_services.c
 * Reads the controller's switches and status, runs the front LEDs through
 * their patterns and keeps the system watchdog alive, then leaves it to run
 * out. */
/** @example analog_demo.c
 * Calibrates an analog input module, keeps the calibration in the module's
 * EEPROM, loads it back and prints raw, calibrated and engineering values. */
/** @example motion_demo.c
 * Registers a motion module, sets its speeds and runs a line, a circle and an
 * arc with the software interpolation. */
/** @example memories_demo.c
 * Writes a block to the board's I2C EEPROM and SPI MRAM and reads it back. */
/** @example com_name.c
 * Asks a remote module on COM port 1 for its name, without and with a
 * checksum. */

/* ---- Slot-driver request record and codes ------------------------------ */
/**
 * @defgroup slotio_requests Slot-driver request record and codes
 * @brief The record and the request codes of the kernel slot driver.
 *
 * Every slot request is one `ioctl` on the slot's device with one of the
 * SLOT_ codes and the address of a SlotRequest (SlotStatusRecord for
 * SLOT_GET_STATUS). The library makes these requests itself; the codes and
 * records are public so that a program can name what a trace shows.
 * @{
 */

/** The record passed by address with every slot request except
 * SLOT_GET_STATUS: eight unsigned 32-bit words, read and written in place by
 * the driver. */
typedef struct SlotRequest {
    uint32_t signo;   /**< signal to deliver (SLOT_SET_SIGNAL) */
    uint32_t value;   /**< data written or read back; process id for SLOT_SET_SIGNAL */
    uint32_t aux;     /**< 0 in the EEPROM data requests */
    uint32_t spare;   /**< unused */
    uint32_t hi;      /**< EEPROM address bits 8-15; serial number bytes 0-3 */
    uint32_t lo;      /**< EEPROM address bits 0-7; serial number bytes 4-7 */
    uint32_t reg;     /**< register offset, memory address or LED index */
    uint32_t wdt_sel; /**< watchdog selector: 0 system watchdog, 0xd80a second watchdog */
} SlotRequest;

/** The record of SLOT_GET_STATUS: 38 words, the status answered in word 9. */
typedef struct SlotStatusRecord {
    uint32_t word[38]; /**< the driver's status words; word 9 is the system status */
} SlotStatusRecord;

/** @name Request codes
 * The `ioctl` request codes of the slot driver, one per kind of request, and
 * the call that makes each.
 * @{ */
#define SLOT_GET_STATUS 0x80085700u /**< status record, word 9 (getSystemStatus) */
#define SLOT_SET_SIGNAL 0x80085701u /**< signal signo to process value on interrupt (setSignal) */
#define SLOT_READ_REG 0x80085702u   /**< 8-bit register reg into value (inb) */
#define SLOT_WRITE_REG 0x80085703u  /**< value to 8-bit register reg (outb) */
#define SLOT_SELECT 0x80085704u     /**< one-hot slot mask in value (ChangeToSlot) */
#define SLOT_READ_EEP 0x80085705u   /**< EEPROM byte into value (Read_EEP) */
#define SLOT_WRITE_EEP 0x80085706u  /**< value to an EEPROM byte (Write_EEP) */
#define SLOT_EEP_WRITE_ENABLE 0x80085707u  /**< EEPROM write enable (Enable_EEP) */
#define SLOT_EEP_WRITE_DISABLE 0x80085708u /**< EEPROM write disable (Disable_EEP) */
#define SLOT_FETCH_ID 0x80085709u          /**< serial number into hi and lo (Fetch_ID) */
#define SLOT_READ_SRAM 0x8008571au         /**< SRAM byte at reg into value (Read_SRAM) */
#define SLOT_WRITE_SRAM 0x8008571bu        /**< value to the SRAM byte at reg (Write_SRAM) */
#define SLOT_WDT_ENABLE 0x8008571cu        /**< start watchdog wdt_sel (EnableSysWDT, EnableWDT) */
#define SLOT_WDT_DISABLE 0x8008571du       /**< stop watchdog wdt_sel (DisableSysWDT, DisableWDT) */
#define SLOT_WDT_GET_EVENT 0x8008571eu     /**< watchdog event word into value (WatchDogSWEven) */
#define SLOT_WDT_CLEAR_EVENT 0x8008571fu   /**< clear the event bits in value (ClearWDTSWEven) */
#define SLOT_TIMER_ENABLE 0x80085720u      /**< start the hardware timer (EnableTimer) */
#define SLOT_TIMER_DISABLE 0x80085721u     /**< stop the hardware timer (DisableTimer) */
#define SLOT_READBACK_DO 0x80085722u       /**< output register reg as held (DO_8_RB, ...) */
#define SLOT_SET_LED 0x80085724u           /**< front LEDs, register 84 (SetLED, Geode board) */
#define SLOT_GET_ATOM_ROTARY 0x80085729u   /**< ATOM rotary switch into value (GetATOMRotaryID) */
#define SLOT_SET_ATOM_LED 0x8008572au      /**< ATOM LED reg to state value (SetATOMLED) */
#define SLOT_READ_REG16 0x8008572bu        /**< 16-bit register reg into value (inw) */
#define SLOT_WRITE_REG16 0x8008572cu       /**< value to 16-bit register reg (outw) */
/** @} */

/** @} */

/* ---- Slot devices and register access ---------------------------------- */
/**
 * @defgroup slotio_slots Slot devices and register access
 * @brief Opening and closing the slot devices, register reads and writes.
 *
 * Used by every example program; see @ref list_modules.c.
 * @{
 */

/** Opens `"/dev/slot<slot>"` read-write and keeps its descriptor. Opening an
 * open slot again does not close the old one.
 * @param slot 0 to 10
 * @return 0, or 2 when the device cannot be opened or the slot is outside 0
 *         to 10 (never a negative value). */
int Open_Slot(int slot);

/** Closes the slot's descriptor; a slot that is not open is left alone.
 * @param slot 0 to 10 */
void Close_Slot(int slot);

/** Opens slots 0 to 8 in ascending order.
 * @return 0 when all nine are open; at the first failure it stops and
 *         returns 2, leaving earlier slots open. */
int Open_SlotAll(void);

/** Closes slots 0 to 8 in ascending order. */
void Close_SlotAll(void);

/** Reads the 8-bit register `reg` of a slot.
 * @param slot an open slot, 0 to 10
 * @param reg the register's offset in the slot's register window
 * @return the register's value; 0 when the request fails. */
unsigned char inb(int slot, int reg);

/** Writes the 8-bit register `reg` of a slot; dropped when the request fails.
 * @param slot an open slot, 0 to 10
 * @param reg the register's offset in the slot's register window
 * @param value the byte written */
void outb(int slot, int reg, unsigned char value);

/** Reads the 16-bit register `reg` of a slot.
 * @param slot an open slot, 0 to 10
 * @param reg the register's offset in the slot's register window
 * @return the register's value; 0 when the request fails. */
unsigned short inw(int slot, int reg);

/** Writes the 16-bit register `reg` of a slot; dropped when the request fails.
 * @param slot an open slot, 0 to 10
 * @param reg the register's offset in the slot's register window
 * @param value the word written */
void outw(int slot, int reg, unsigned short value);

/** Selects a module slot on the controller device (slot 0) with the one-hot
 * mask `1 << slot`. A slot outside 0 to 10 sends nothing.
 * @param slot the slot selected */
void ChangeToSlot(int slot);

/** Asks the driver to send signal `signo` to process `pid` when the slot's
 * interrupt fires.
 * @param slot an open slot (10 for the backplane's timer interrupt)
 * @param signo the signal number (SIGALRM)
 * @param pid the process that gets the signal
 * @return 0, or prints "FAILURE?" and returns -1. */
int setSignal(int slot, int signo, int pid);

/** @} */

/* ---- Board identification ---------------------------------------------- */
/**
 * @defgroup slotio_board Board identification
 * @brief Which processor board, how many slots, which library version.
 *
 * See @ref controller_services.c and @ref list_modules.c.
 * @{
 */

/** Identifies the processor board once per process.
 * @return 1 Geode, 2 Z520, 3 R3600 with the PCI device, 4 E38, 5 R3600
 *         without it. 100 for a board no probe recognises and 0 when a probe
 *         command could not be started ("popen() error!" printed); neither is
 *         cached, so the next call probes again. */
int GetPlatform(void);

/** Number of I/O slots of the backplane. Slot 9 must be open; a failed
 * register read counts as 0. On a board that has no slot count register
 * (platforms 0, 5 and 100) it prints the unsupported-API message and
 * returns 0.
 * @return 0, 1, 2, 4 or 8. */
int GetSlotCount(void);

/** The library version text.
 * @return The version as "major.minor.patch", set by project(VERSION) in
 *         the top CMakeLists.txt; static, never free or change it. */
const char *GetSDKversion(void);

/** @} */

/* ---- Backplane memory and serial number ----------------------------------- */
/**
 * @defgroup slotio_memory Backplane memory and serial number
 * @brief The controller's battery-backed SRAM, its EEPROM and the factory
 * serial number.
 *
 * Slot 0 (the controller device) must be open. Each call is one request on
 * slot 0; a failed read gives 0 and a failed write is dropped. Addresses are
 * not checked by the library: the controller refuses what lies outside its
 * memories.
 *
 * EEPROM (64 KiB, 16-bit addresses): the request carries the address whole
 * and split into its high and low byte; bits above 15 stay in the whole
 * address only. The block argument is not passed to the controller. Writes
 * take effect only between Enable_EEP and Disable_EEP; the library does not
 * enforce that order.
 * @{
 */

/** Reads one byte of the battery-backed SRAM (512 KiB).
 * @param address 0 to 524287
 * @return the byte; 0 when the request fails. */
int Read_SRAM(int address);

/** Writes one byte of the battery-backed SRAM (512 KiB); dropped when the
 * request fails.
 * @param address 0 to 524287
 * @param data the byte written */
void Write_SRAM(int address, unsigned char data);

/** Reads one byte of the EEPROM.
 * @param block not passed to the controller
 * @param address 0 to 65535
 * @return the byte; 0 when the request fails. */
int Read_EEP(int block, int address);

/** Writes one byte of the EEPROM; takes effect only between Enable_EEP and
 * Disable_EEP.
 * @param block not passed to the controller
 * @param address 0 to 65535
 * @param data the byte written */
void Write_EEP(int block, int address, unsigned char data);

/** Lets EEPROM writes take effect (the controller's write-enable latch). */
void Enable_EEP(void);

/** Ends EEPROM writes again. */
void Disable_EEP(void);

/** The controller's eight-byte factory serial number. Platforms 1 to 4 ask
 * the controller device (slot 0 open); a failed request gives eight 0 bytes.
 * Platform 5 reads the board's 1-Wire chip with plat5_Fetch_ID, whose result
 * is not passed on. Other platforms print the unsupported-API message and
 * leave the buffer as it was.
 * @param serial 8 bytes, caller-owned. A null `serial` is left alone:
 *        nothing is asked and nothing written. */
void Fetch_ID(unsigned char *serial);

/* Platform 5: reads the serial number from the 1-Wire chip on the board's
 * I/O ports. Returns 0 when the number was read and its CRC holds, else -1.
 * (Documented in full with the port-I/O back-end below.) */
int plat5_Fetch_ID(unsigned char *serial);

/** @} */

/* ---- Controller status ---------------------------------------------------- */
/**
 * @defgroup slotio_status Controller status
 * @brief Clocks, tick counter, switches, battery and system status.
 *
 * Slot 9 (the backplane device) must be open for the backplane registers,
 * slot 0 (the controller device) for the controller's own requests. A failed
 * register read counts as 0. See @ref controller_services.c.
 * @{
 */

/** Wall-clock time in milliseconds since the Unix epoch. */
long GetTimeTicks_ms(void);

/** The backplane's 32-bit tick counter: registers 20 to 23 of slot 9, least
 * significant byte first, one request each. The four reads are not latched:
 * the counter may move between them (a carry out of a byte between two reads
 * gives a torn count), and the result is not corrected for that. */
unsigned int GetTimeTicks(void);

/** Time since boot in milliseconds at a 10 ms resolution, from
 * "/proc/uptime".
 * @return the milliseconds; when the file cannot be opened, prints
 *         `"open: <reason>"` on standard error and returns 0; fields that do
 *         not parse count as 0. */
long Getjiffies(void);

/** The battery sensor. R3600 boards (3, 5) read the board's ports, the E38
 * board (4) register 14 of slot 9. Other boards print the unsupported-API
 * message and return 0.
 * @param unused not used
 * @return 0x20 while the battery status bit is set, 0 when it is clear. */
int BatteryStatus(int unused);

/** Register 0 of slot 9: the backplane ID. */
int GetBackPlaneID(void);

/** Register 1 of slot 9: the DIP switch. */
int GetDIPswitch(void);

/** The rotary switch position by the board's own path: register 0 of `slot`
 * on the Geode board (1; the slot is used there only), the ATOM board's
 * switch request on slot 0 on the Z520 board (2), the board's ports on the
 * R3600 boards (3, 5; 0 to 15), bits 0-3 of register 101 of slot 9, read
 * inverted, on the E38 board (4; a failed read gives 15). Other boards print
 * the unsupported-API message and return 0.
 * @param slot the slot read on the Geode board only */
int GetRotaryID(int slot);

/** The ATOM board's rotary switch (request on slot 0), on any board. */
int GetATOMRotaryID(void);

/** The slot driver's system status word (word 9 of SLOT_GET_STATUS on
 * slot 0). */
int getSystemStatus(void);

/** @} */

/* ---- LEDs ------------------------------------------------------------------ */
/**
 * @defgroup slotio_leds LEDs
 * @brief The three front LEDs and the ATOM board's two LEDs.
 *
 * Three front LEDs, 0 to 2. Pattern codes: bits 0-2 stand for LEDs 0-2
 * (1 = on); 8 means all off; 0 and every code above 8 mean all on. See
 * @ref controller_services.c.
 * @{
 */

/** Sets all three front LEDs from a pattern code. Geode board (1): a request
 * on slot 0 (register 84, the code with bit 0 inverted). R3600 boards (3, 5):
 * the board's ports. E38 board (4): the mask goes to the state file
 * "/usr/local/etc/ostrel/led_status" (`"echo N > <file>"`) and to register
 * 101 of the backplane through `"setport 9 101 <NOT mask AND 7>"`; a shell
 * command that cannot be started prints "popen() error!" and the other one
 * still runs. Other boards print the unsupported-API message.
 * @param code the pattern code */
void SetLED(unsigned int code);

/** Switches one front LED on or off, leaving the others.
 * R3600 boards: the board's ports; an LED number other than 0 to 2 changes
 * nothing. E38 board: reads the mask from the state file (only its low three
 * bits count), changes the LED's bit, then runs
 * `"setport 9 101 <NOT mask AND 7>"` and
 * `"echo <mask> > /usr/local/etc/ostrel/led_status"`. When the state file
 * cannot be opened it prints "Open fail" and stops there: nothing is
 * changed. An LED number other than 0 to 2 prints "No such led, do nothing"
 * and changes nothing. Other boards print the unsupported-API message.
 * @param led 0 to 2
 * @param on non-zero for on, 0 for off */
void SetLED_Single(char led, char on);

/** Switches LED 0 or 1 of the ATOM board to state 0 or 1 (request on slot 0).
 * @param led 0 or 1
 * @param state 0 or 1
 * @return 0, or -1 for an LED or state above 1 (nothing sent) or a failed
 *         request. */
int SetATOMLED(unsigned int led, unsigned int state);

/** @} */

/* ---- Watchdogs and hardware timer ------------------------------------------ */
/**
 * @defgroup slotio_watchdog Watchdogs and hardware timer
 * @brief The system watchdog, the second watchdog and its event word, the
 * controller's hardware timer.
 *
 * See @ref controller_services.c.
 * @{
 */

/** Starts the system watchdog with a time in milliseconds.
 * On the E38 board the kernel's timeout is set to the whole seconds minus 3
 * (4 to 1023 s); a time out of range is refused after the device was opened,
 * which starts it, so it is stopped again with the magic close before 20 is
 * returned. Other boards print the unsupported-API message and return 0.
 * @param milliseconds the watchdog time
 * @return 0 when it was started (Geode and Z520 boards: a request on slot 0,
 *         0 whether or not the request succeeded); 20 for a time out of range
 *         (R3600 boards: above 510 s, no port touched; E38 board: 6 s or less
 *         or above 1026 s); 8 when "/dev/watchdog" cannot be opened (E38;
 *         also while this process has it open already: that descriptor stays
 *         in use); -1 when the iTCO_wdt module is not loaded (E38; nothing
 *         opened). */
int EnableSysWDT(unsigned int milliseconds);

/** Reloads the system watchdog: the board's ports on the R3600 boards; on the
 * E38 board a keep-alive on "/dev/watchdog" while it is open (nothing
 * otherwise). Other boards, Geode and Z520 included, print the
 * unsupported-API message. */
void ReloadSysWDT(void);

/** Stops the system watchdog: a request on slot 0 (Geode, Z520), the board's
 * ports (R3600), or the magic close of "/dev/watchdog" when it is open (E38).
 * Other boards print the unsupported-API message. */
void DisableSysWDT(void);

/** Starts the second watchdog (request on slot 0, selector 0xd80a).
 * @param value the watchdog time; halved on the boards whose timer ticks
 *        every 2 ms (R3600 with the PCI device, E38) */
void EnableWDT(unsigned int value);

/** Stops the second watchdog (request on slot 0, selector 0xd80a). */
void DisableWDT(void);

/** The watchdog event word. */
int WatchDogSWEven(void);

/** Clears bits of the watchdog event word.
 * @param value the bits cleared */
void ClearWDTSWEven(int value);

/** Starts the hardware timer of the controller device (slot 0).
 * @param value passed to the driver as it is */
void EnableTimer(int value);

/** Stops the hardware timer of the controller device (slot 0). */
void DisableTimer(void);

/** @} */

/* ---- Port-I/O board back-end (R3600 boards) -------------------------------- */
/**
 * @defgroup slotio_portio Port-I/O board back-end (R3600 boards)
 * @brief The R3600 boards' own x86 I/O ports: front LEDs, rotary switch,
 * system watchdog, battery sensor and the 1-Wire serial number chip.
 *
 * The routines do not ask for the board; the services above call them on
 * boards 3 and 5. Each raises the I/O privilege level (iopl 3) on entry and
 * needs the privilege for raw I/O (root). When that is refused no port is
 * touched, `"iopl: <reason>"` is printed on standard error (once per process)
 * and the routine does nothing else: the reads then give 0.
 * @{
 */

/** The rotary switch position, 0 to 15. */
unsigned char plat3_plat5_rotary(void);

/** @name Front LEDs
 * @{ */
/** All three front LEDs from a pattern code (compared as unsigned), with the
 * wiring of the board with the PCI device (plat3_led) or without it
 * (plat5_led). plat5_led swaps codes 3 and 4: 3 lights LED 2 alone, 4 LEDs 0
 * and 1.
 * @param code the pattern code (see the LEDs family) */
void plat3_led(int code);
void plat5_led(int code);
/** @} */

/** @name One front LED
 * @{ */
/** One front LED on or off, leaving the others; any other LED number writes
 * nothing.
 * @param led 0 to 2
 * @param on non-zero for on, 0 for off */
void plat3_led_single(char led, char on);
void plat5_led_single(char led, char on);
/** @} */

/** Programs and starts the watchdog: a 24-bit count of 30.5 microsecond ticks
 * from the milliseconds (their product with 1000 taken as an unsigned 32-bit
 * number, higher count bits dropped: callers keep to 510999 ms or less, as
 * EnableSysWDT does), then flushes the file systems (sync).
 * @param milliseconds the watchdog time */
void plat3_wdt(unsigned int milliseconds);

/** Reloads the watchdog. */
void plat3_wdt_rlod(void);

/** Stops the watchdog. */
void plat3_wdt_dis(void);

/** The battery status bit: 0x20 or 0. */
unsigned char plat3_battery(void);

/** Board 5's serial number from its DS2502 1-Wire chip on bit 0 of ports
 * 0x7C (data) and 0x9C (direction), timed in software: the chip's eight ROM
 * bytes, family code first, CRC byte last. The other seven bits of both
 * ports keep the values they had when the read began. One read at a time per
 * process.
 * @param serial 8 bytes, caller-owned
 * @return 0 when the bytes were read and their CRC-8 holds; -1 otherwise,
 *         with the buffer filled with 0xAA when the bytes were read but
 *         refused (their sum is 0 modulo 256 or the CRC fails) and left
 *         untouched when the chip gave no presence (the line never read high
 *         after the reset), when `serial` is null or when the privilege is
 *         refused. */
int plat5_Fetch_ID(unsigned char *serial);

/** One 1-Wire write slot on board 5's line. Writes the port bytes saved by
 * the last plat5_Fetch_ID. Raises the I/O privilege (iopl 3) first, as the
 * port back-end does: when it is refused no port is touched.
 * @param bit a 1 for a non-zero `bit`, else a 0 */
void DS2502_DAT(int bit);

/** Waits `count` microseconds: nanosleep for 9 or less, usleep above.
 * @param count microseconds */
void delay1us(unsigned int count);

/** @} */

/* ---- I2C EEPROM ------------------------------------------------------------ */
/**
 * @defgroup slotio_i2c_eeprom I2C EEPROM
 * @brief A serial EEPROM on an I2C adapter.
 *
 * Reached through the kernel's i2c-dev device (a path such as "/dev/i2c-0")
 * with libi2c's SMBus transfers. The caller owns the handle; the library
 * keeps no state of its own between calls. Messages go to standard error. A
 * null handle (or a null path in eeprom_open) is refused with -1: nothing is
 * opened, read or written. See @ref memories_demo.c.
 * @{
 */

/** The caller-owned record of an open I2C EEPROM. */
typedef struct EepromHandle {
    const char *device_path; /**< the caller's path string (not a copy); NULL when closed */
    int slave_address;       /**< the chip's 7-bit I2C address */
    int descriptor;          /**< the i2c-dev descriptor, above 0; 0: open failed; -1: closed */
    int type;                /**< 1: one address byte (0-255); 2: two (0-65535, high first) */
    int write_delay_ms;      /**< wait after every successful byte write; 0: none */
} EepromHandle;

/** Opens the adapter read-write, checks that it offers the SMBus byte, byte
 * data and word data transfers and selects the slave address. An adapter
 * that lacks one of the six SMBus functions ENDS THE PROCESS with exit status
 * 1 after naming the function.
 * @param device_path the i2c-dev device, kept in the handle (not copied)
 * @param slave_address the chip's 7-bit address
 * @param type 1 for one address byte, 2 for two
 * @param write_delay_ms wait after every byte written
 * @param handle filled in
 * @return 0 on success; -1 with `"Error eeprom_open: <reason>"` when the
 *         open, the functionality query or the address selection fails: the
 *         handle then holds no path, address 0 and descriptor 0, and a
 *         descriptor opened on the way is closed again. */
int eeprom_open(const char *device_path, int slave_address, int type, int write_delay_ms,
                EepromHandle *handle);

/** Closes the descriptor that eeprom_open handed out; descriptor -1, path
 * NULL, type 0. A handle whose open failed (descriptor 0), one already
 * closed (-1) or one never opened and zeroed closes nothing: descriptor 0,
 * standard input, is never closed.
 * @return 0, or -1 for a null handle. */
int eeprom_close(EepromHandle *handle);

/** The byte at `address` (type 1 uses its low byte only). Two transfers: the
 * address, then a receive.
 * @return 0 to 255, or negative when a transfer failed or the type is
 *         neither 1 nor 2 ("ERR: unknown eeprom type"). */
int eeprom_read_byte(EepromHandle *handle, uint16_t address);

/** The byte at the chip's current address (the one after the last byte read
 * or written). Does not look at the type.
 * @return 0 to 255, or -1. */
int eeprom_read_current_byte(EepromHandle *handle);

/** Writes one byte. A write while the write-protect line is raised is taken
 * by the chip and changes nothing.
 * @return 0 on success, then waits write_delay_ms; negative on a failed
 *         transfer or an unknown type (no wait then). */
int eeprom_write_byte(EepromHandle *handle, uint16_t address, unsigned char value);

/** @name Write protection
 * @{ */
/** Raises (enable) or lowers (disable) the write-protect line, bit 5 of port
 * 0x7C, after making it an output (bit 5 of port 0x9C); the other bits of
 * both ports are written back as read. Needs the I/O privilege (iopl 3) as
 * the port back-end does: when it is refused no port is touched. */
void eeprom_enable_wp(void);
void eeprom_disable_wp(void);
/** @} */

/** @} */

/* ---- SPI memory ------------------------------------------------------------ */
/**
 * @defgroup slotio_spi SPI memory
 * @brief A serial memory (MRAM or NOR flash with the SPI NOR command set) on
 * a spidev device.
 *
 * The application opens the spidev device itself ("/dev/spidevB.C") and
 * passes it as `fd`. Every exchange is one SPI_IOC_MESSAGE under one chip
 * select, 8 bits per word at the device's configured speed. Addresses go out
 * as three bytes, most significant first. A failed transfer prints
 * `"SPI_IOC_MESSAGE: <error text>"` on standard error and returns the
 * negative result. A NULL buffer (or status pointer) or a negative length is
 * refused with -1 and errno EINVAL: nothing is sent and no buffer is touched.
 * The spidev driver must take messages of 4 + 16384 bytes (its bufsiz
 * parameter; Linux's default of 4096 is too small for the chunked calls).
 * See @ref memories_demo.c.
 * @{
 */

/** Sets the SPI mode, bits per word and maximum speed, reading each back;
 * a refused request ends the process through pabort ("can't set spi mode",
 * "can't get spi mode", "can't set bits per word", "can't get bits per word",
 * "can't set max speed hz", "can't get max speed hz"). Then wakes the chip,
 * enables writing and reads the status.
 * @param fd the open spidev device
 * @param mode the SPI mode
 * @param bits bits per word
 * @param speed_hz the maximum speed
 * @param unused ignored
 * @return the result of the first of wake, write enable and status read that
 *         fails, else of the status read. */
int spinor_init(int fd, unsigned char mode, unsigned char bits, unsigned int speed_hz,
                uint16_t unused);

/** Reads the status register (0x05 and one dummy byte; the second byte
 * received is the status) into `*status`. */
int spinor_rdsr(int fd, unsigned char *status);

/** Writes the status register (0x01 and the value). */
int spinor_wrsr(int fd, unsigned char value);

/** Write enable (0x06): one opcode byte. */
int spinor_wren(int fd);

/** Sleep (0xB9): one opcode byte. */
int spinor_sleep(int fd);

/** Wake (0xAB): one opcode byte. */
int spinor_wake(int fd);

/** @name Chunked read and write
 * @{ */
/** Any length from `address` on, in messages of at most 16384 data bytes
 * (a length that is a multiple of 16384 ends with a message of command and
 * address only). The first failed message ends the call, the ones before it
 * done. 0 bytes: one message, result 0.
 * @return the result of the last message. */
int spinor_read(int fd, int address, unsigned char *data, int length);
int spinor_write(int fd, int address, const unsigned char *data, int length);
/** @} */

/** One message: 0x03 and the address, then `count` bytes received.
 * @return `count`, or the negative result. */
int mram_spinor_read(int fd, int address, unsigned char *data, int count);

/** One message: 0x02 and the address, then `count` bytes, 5 microseconds'
 * delay after them. No write enable is sent and the chip is not polled (an
 * MRAM writes at once).
 * @return the bytes of the message (4 + count) or the negative result. */
int mram_spinor_write(int fd, int address, const unsigned char *data, int count);

/** Prints the message and the system's error text on standard error
 * (`"<message>: <error text>"`) and ends the process with exit status 1. */
void pabort(const char *message);

/** @} */

/* ---- Module identification ---------------------------------------------- */
/**
 * @defgroup slotio_modules Module identification
 * @brief Type, model number and model text of the module in a slot.
 *
 * Every module answers its ID byte in register 0 of its slot (1 to 8, open).
 * Model numbers are 4000 plus the catalogue's model number, or 5000 plus it
 * when the marker file "/usr/local/etc/ostrel/5000-PAC" exists (tested on
 * every call). 4000 alone stands for "no known module" in either series. See
 * @ref list_modules.c.
 * @{
 */

/** The module's type code.
 * @return 1 digital input, 2 digital output, 3 digital input/output, 4 relay
 *         output, 5 analog input, 6 analog output, 7 encoder, 8 motion, 9
 *         slot test fixture, 10 counter; 0 for an empty slot or an unknown
 *         ID, 4000 for an ID beyond the catalogue. */
int GetModuleType(int slot);

/** The module's model number, or 4000 when no known module answers. */
int GetNameOfModule(int slot);

/** Writes the model text ("4057", or a board variant such as "4031HW") into
 * `text`. The first 10 bytes are cleared first. Does nothing when `text` is
 * NULL.
 * @param slot the module's slot
 * @param text at least 10 bytes */
void GetExactlyNameOfModule(int slot, char *text);

/** @} */

/* ---- Digital I/O modules -------------------------------------------------- */
/**
 * @defgroup slotio_dio Digital I/O modules
 * @brief Output, read-back, bitwise and input calls for 8-, 16- and 32-bit
 * ports.
 *
 * Outputs are registers 0-3 (read back with SLOT_READBACK_DO), inputs
 * registers 1-4; multi-byte ports are little-endian, one request per byte.
 * The slot must be open. A failed request reads 0 for its byte; the others
 * still go out. Bit numbers run from 0 to the port width minus 1: a bitwise
 * output call with any other bit number writes the port back unchanged, a
 * bitwise input call returns 0. The DIO_ forms are the same calls for
 * input/output modules. See @ref list_modules.c.
 * @{
 */

/** @name Output ports
 * @{ */
/** Writes an output port: 8, 16 or 32 bits (bits above 31 of DO_32's data
 * are ignored). The DIO_ forms are the same calls for input/output modules.
 * @param slot the module's slot
 * @param data the outputs, bit 0 output 0 */
void DO_8(int slot, unsigned char data);
void DO_16(int slot, unsigned int data);
void DO_32(int slot, unsigned long data);
void DIO_DO_8(int slot, unsigned char data);
void DIO_DO_16(int slot, unsigned int data);
/** @} */

/** @name Output read-back
 * @{ */
/** What the output port holds, as the module reports it. */
unsigned char DO_8_RB(int slot);
unsigned int DO_16_RB(int slot);
unsigned long DO_32_RB(int slot);
unsigned char DIO_DO_8_RB(int slot);
unsigned int DIO_DO_16_RB(int slot);
/** @} */

/** @name One output
 * @{ */
/** Set or clear one output: reads the port back, changes the bit, writes
 * every byte of the port. Not atomic against other writers.
 * @param slot the module's slot
 * @param bit 0 to the port width minus 1; another number writes the port
 *        back unchanged
 * @param state non-zero sets the output, 0 clears it */
void DO_8_BW(int slot, int bit, int state);
void DO_16_BW(int slot, int bit, int state);
void DO_32_BW(int slot, int bit, int state);
void DIO_DO_8_BW(int slot, int bit, int state);
void DIO_DO_16_BW(int slot, int bit, int state);
/** @} */

/** @name Input ports
 * @{ */
/** Read an input port as the register shows it (never inverted). */
unsigned char DI_8(int slot);
unsigned int DI_16(int slot);
unsigned long DI_32(int slot);
unsigned char DIO_DI_8(int slot);
unsigned int DIO_DI_16(int slot);
/** @} */

/** @name One input
 * @{ */
/** One input bit of the port.
 * @param slot the module's slot
 * @param bit 0 to the port width minus 1
 * @return 1 or 0; 0 for a bit number outside the port. */
int DI_8_BW(int slot, int bit);
int DI_16_BW(int slot, int bit);
int DI_32_BW(int slot, int bit);
/** @} */

/** The inputs of whatever digital module is in the slot, in its own width (8,
 * 16 or 32 bits, from its ID) and polarity (modules with inverted inputs are
 * read inverted back). An ID without catalogue entry reads 32 bits as they
 * are. */
unsigned long ReadDI(int slot);

/** @} */

/* ---- Analog input module ----------------------------------------------------- */
/**
 * @defgroup slotio_analog Analog input module
 * @brief The module's EEPROM bus, acquisition and calibration.
 *
 * Modules sit in slots 1 to 8: every call below refuses another slot number
 * (negative ones included) without a request and without touching any table:
 * reads return 0 (0.0f), writes and block calls do nothing. Gain codes are 0
 * to 4 (code 4 runs the module at hardware gain 2 with its own calibration
 * column and scale); a call that selects or looks up a table with another
 * code is refused the same way, except where its own text says otherwise.
 * The module's state is process-wide and unlocked: one EEPROM operation or
 * acquisition at a time, on any slot. See @ref analog_demo.c.
 * @{
 */

/** @name Module serial bus
 * The bus to the on-module 93C46 EEPROM (64 words of 16 bits). Register 0
 * drives CS (bit 1), SK (bit 2) and DI (bit 3); the library keeps its image
 * per slot (0x12 at start) because the register cannot be read. Each line
 * call changes one image bit and writes the whole byte to `reg`: one request
 * per wire change. Acquisition writes register 0 directly, so do not
 * interleave it with an EEPROM operation on the same slot.
 * @{ */
/** Drives CS low. */
void ClrCS(int slot, int reg);
/** Drives CS high. */
void SetCS(int slot, int reg);
/** Drives SK low. */
void ClrSK(int slot, int reg);
/** Drives SK high. */
void SetSK(int slot, int reg);
/** Drives DI low. */
void ClrDI(int slot, int reg);
/** Drives DI high. */
void SetDI(int slot, int reg);
/** SetSK then ClrSK: one clock pulse. */
void SetClock(int slot, int reg);
/** Bit 6 of register `reg` in place.
 * @return 0x40 when DO is high, 0 when low. */
int GetDO(int slot, int reg);

/** CS high, a 0, the start bit 1, then the slot's pending instruction byte. */
void I4031_OPcode(int slot);
/** Shifts out the pending instruction byte, bit 0 first. */
void I4031_WrData8(int slot);
/** Shifts out bits 0 to 15 of data, bit 0 first. */
void I4031_WrData16(int slot, int data);
/** Shifts in 16 bits, the first into bit 0.
 * @return 0 to 0xFFFF. */
int I4031_Read2Byte(int slot);
/** Waits for the end of a programming cycle.
 * @return 1 ready, 0 when DO stayed low for 2550 reads in a row. */
int I4031_ReadEnd(int slot);
/** @} */

/** @name EEPROM operations
 * Addresses are 0 to 63; only the low six bits reach the chip (64 is word
 * 0). Address and data travel least significant bit first. To change the
 * EEPROM: I4031_EE_WriteEnable, writes or erases, I4031_EE_WriteDisable.
 * @{ */
/** The word at an address.
 * @param slot the module's slot
 * @param address 0 to 63; only the low six bits reach the chip
 * @return the word; 0 also when DO is high after the instruction. */
int I4031_EE_Read(int slot, int address);
/** Writes a word. Writing must have been enabled.
 * @param slot the module's slot
 * @param address 0 to 63; only the low six bits reach the chip
 * @param data the word
 * @return 1 when written, 0 when the chip did not report ready. */
int I4031_EE_Write(int slot, int address, int data);
/** Erases the word at `address` (instruction byte address * 4 + 3).
 * @param slot the module's slot
 * @param unused not used
 * @param address 0 to 63
 * @return 1 when done, 0 when the chip did not report ready. */
int I4031_EE_Erease(int slot, int unused, int address);
/** Enables writes and erases. */
void I4031_EE_WriteEnable(int slot);
/** Disables writes and erases again.
 * @param slot the module's slot
 * @param unused not used */
void I4031_EE_WriteDisable(int slot, int unused);
/** @} */

/** @name Acquisition
 * @{ */
/** Calibration gain words by slot number (0 to 8) and gain code, zero at
 * start and never written by the library: the application fills them.
 *
 * The calibrated count is the raw result times the gain word over 8192, plus
 * the offset. The raw result has 14 bits (-8192 to 8191) and the calibrated
 * count 16 (the scale of the engineering values), so the word that leaves a
 * reading as the module measured it is not 8192 but 32768, a factor of 4
 * that maps -8192..8191 onto -32768..32764, for gain codes 0 to 3; for gain
 * code 4, which converts at hardware gain 2 (2.5 V full scale) but is scaled
 * to 20 V, it is 4096. A table filled with 8192 (a factor of 1) gives a
 * quarter of every input at gain codes 0 to 3. */
extern unsigned short Gain4031H[9][5];
/** Calibration offsets by slot number (0 to 8) and gain code, zero at start
 * and never written by the library: the application fills them. */
extern short Offset4031H[9][5];

/** Selects channel and gain code, copies the slot's calibration pair for
 * that code as the current selection, sets the mode flag and starts one
 * conversion. The selection is one for the whole process: the last call on
 * any slot decides.
 * @param slot the module's slot
 * @param channel 0 to 15, higher bits dropped
 * @param gain the gain code
 * @param mode non-zero sets the mode flag */
void I4031_SetChannelGainMode(int slot, int channel, int gain, int mode);

/** Starts a conversion and returns its raw result. The HW form is the same
 * call.
 * @return -8192 to 8191, or 0 when the module does not report ready within
 *         20 status reads. */
int I4031_GetCurAdChannel_Hex(int slot);
/** The same call as I4031_GetCurAdChannel_Hex. */
int I4031HW_GetCurAdChannel_Hex(int slot);

/** Selects (mode 0), then stores min(count, 32786) raw results in buffer;
 * never more. Count 0, or a null buffer, only selects. A refused slot or
 * gain code selects nothing and stores nothing. The HW form selects again
 * before a sample whenever more than 1 ms has passed since the last
 * selection.
 * @return 0. */
int I4031_AD_POLLING(int slot, int channel, int gain, unsigned int count, int *buffer);
/** I4031_AD_POLLING that selects again before a sample whenever more than
 * 1 ms has passed since the last selection.
 * @return 0. */
int I4031HW_AD_POLLING(int slot, int channel, int gain, unsigned int count, int *buffer);

/** The module's LED word: bits 0-7 to register 2, then bits 8-15 to
 * register 3. */
void I4031_SetLed(int slot, unsigned int leds);
/** @} */

/** @name Calibration
 * Calibration: raw times the gain word over 8192 (rounded toward minus
 * infinity), plus the offset, held to -32768..32767. Engineering values:
 * calibrated count times 10, 5, 2.5, 1.25 or 20 over 32768 for gain codes 0
 * to 4. A gain word of 32768 (4096 for gain code 4) leaves the module's own
 * reading: see Gain4031H.
 * @{ */
/** Calibrates a raw result with the current selection. */
int I4031_Hex_Cal(int raw);
/** Makes the slot's pair for the gain code the current pair (the current gain
 * code stays), then calibrates. */
int I4031_Hex_Cal_Slot_Gain(int slot, int gain, int raw);
/** One conversion, calibrated with the current selection. */
int I4031_GetCurAdChannel_Hex_Cal(int slot);
/** One conversion as an engineering value with the slot's table pair and the
 * current gain code. */
float I4031_GetCurAdChannel_Float_Cal(int slot);
/** I4031_AD_POLLING with calibrated samples.
 * @return 0. */
int I4031_AD_POLLING_Cal(int slot, int channel, int gain, unsigned int count, int *buffer);

/** Engineering value of a raw result with the table pair of slot and gain
 * code, read now; the selection is neither used nor changed. A code above 4
 * counts as 0; a negative code is refused (0.0f, no lookup). */
float HEX_TO_FLOAT_Cal(int raw, int slot, int gain);
/** Engineering value of a calibrated count (held to 16 bits first); 0.0f for
 * a gain code above 4. */
float CalHex_TO_FLOAT(int count, unsigned int gain);
/** `count` raw values to engineering values in single precision. A gain code
 * outside 0 to 4 uses the pair of code 0 and the factor 1.0 (calibrated
 * counts). Null pointers, or a refused slot, write nothing. */
void ARRAY_HEX_TO_FLOAT_cal(const int *raw, float *out, int slot, int gain, unsigned int count);
/** `count` calibrated counts to engineering values in single precision, not
 * held to 16 bits; a gain code above 4 uses the factor 1.0. Null pointers
 * write nothing. */
void ARRAY_CalHex_TO_FLOAT(const int *counts, float *out, unsigned int gain, unsigned int count);
/** @} */

/** @} */

/* ---- Encoder module -------------------------------------------------------- */
/**
 * @defgroup slotio_encoder Encoder module
 * @brief Three 16-bit hardware counters and their extended software counts.
 *
 * Three 16-bit hardware counters (axes 1 to 3) and signed software counts
 * that extend them past their wrap. The card number is the module's slot;
 * card numbers 20 and above are refused by every call (nothing sent, 0
 * returned). Axis numbers other than 1 to 3 touch no register.
 * @{
 */

/** Checks the slot for an encoder module and, when it holds one, stores
 * `user_value`.
 * @return 1 when the slot holds an encoder module (ID byte 13), else 0
 *         (nothing stored). */
unsigned char I4052_REGISTRATION(unsigned char card, int user_value);

/** Sets the counting mode of each axis (bits 3-7 of each mode byte) and clears
 * the three hardware counters. */
void I4052_INIT_CARD(unsigned char card, unsigned char mode1, unsigned char mode2,
                     unsigned char mode3);

/** The hardware count of one axis (low byte, then high byte); 0 for another
 * axis. */
unsigned short I4052_GET_ENCODER(unsigned char card, unsigned char axis);

/** Clears the hardware counter of one axis; the extended count is not
 * touched. */
void I4052_RESET_ENCODER(unsigned char card, unsigned char axis);

/** The index inputs of the three axes in bits 0-2. */
unsigned char I4052_GET_INDEX(unsigned char card);

/** Updates the extended counts of all three axes from the hardware counters;
 * call it often enough that no axis moves 32768 counts between updates. */
void I4052_ENCODER32_ISR(unsigned char card);

/** Starts the extended count of one axis from 0 at the current position (the
 * baselines of all three axes move to the current counts). */
void I4052_RESET_ENCODER32(unsigned char card, unsigned char axis);

/** Updates all three axes, then returns the extended count of one; 0 for
 * another axis. */
long I4052_GET_ENCODER32(unsigned char card, unsigned char axis);

/** @} */

/* ---- Motion module: command FIFO and registry ----------------------------- */
/**
 * @defgroup slotio_motion_fifo Motion module: command FIFO and registry
 * @brief The motion module's framed command FIFO and the card registry.
 *
 * A two-axis pulse module driven through a command FIFO in register 1. The
 * card number is the module's slot; card numbers 20 and above are refused by
 * every call (nothing sent, nothing stored, 0 returned). Each byte waits for
 * the module's FIFO_READY. A full FIFO is waited for as long as the module
 * shows work (BUSY or INTP_BUSY in register 1, or an axis moving in register
 * 2), however long its current move takes. The frame is abandoned only when
 * the slot refuses the status read (slot not open, no pacsim) or the FIFO
 * stays full for a whole second while the module shows no work: its
 * remaining bytes are not written, a software interpolation in progress is
 * dropped, and one line on standard error says so:
 *
 *     slotio: motion card <card>: command <code> abandoned after <n> of 28 bytes: <reason>
 *
 * (outportb_fifo: `"slotio: motion card <card>: FIFO byte abandoned: <reason>"`).
 * See @ref motion_demo.c.
 * @{
 */

/** Writes one byte into the command FIFO after waiting for room. */
void outportb_fifo(unsigned char card, unsigned char byte);

/** Writes one command frame (00 55 AA, code, p1-p8, check byte, sequence
 * number 1 to 80), twice, the second time with the check byte complemented. */
void output_fifo(unsigned char card, unsigned char code, unsigned char p1, unsigned char p2,
                 unsigned char p3, unsigned char p4, unsigned char p5, unsigned char p6,
                 unsigned char p7, unsigned char p8);

/** Resets the module's FIFO and sends the empty frame (code 0). */
void I4053_reset_fifo(unsigned char card);

/** Registers a motion module. When the slot holds one (ID byte 14), the
 * card is registered with default settings (acceleration step 1, low speed
 * 10, top speed 100) and any software interpolation in progress is dropped.
 * @return 1 when the slot holds a motion module, 0 otherwise. */
unsigned char I4053_REGISTRATION(unsigned char card, int user_value);

/** @} */

/* ---- Motion module: axis commands ----------------------------------------- */
/**
 * @defgroup slotio_motion_axis Motion module: axis commands
 * @brief Homing, moves, stops, settings and status of the two axes.
 *
 * Axis codes: 1 = X, 2 = Y. Direction: bit 0, 1 = negative. Every command
 * except I4053_INTP_PULSE cancels a software interpolation in progress, even
 * when it then refuses its arguments (refused commands send nothing). See
 * @ref motion_demo.c.
 * @{
 */

/** Low-speed homing of an axis (command 1). */
void I4053_LSP_ORG(unsigned char card, unsigned char dir, unsigned char axis);
/** High-speed homing of an axis (command 2). */
void I4053_HSP_ORG(unsigned char card, unsigned char dir, unsigned char axis);
/** The module's third homing command (command 3). */
void I4053_HSD_ORG(unsigned char card, unsigned char dir, unsigned char axis);
/** Moves an axis by `pulses` at low speed.
 * @param card the module's slot
 * @param axis 1 X, 2 Y
 * @param pulses the distance; 0 or less: negative direction */
void I4053_LSP_PULSE_MOVE(unsigned char card, unsigned char axis, long pulses);
/** Moves an axis by `pulses` at high speed.
 * @param card the module's slot
 * @param axis 1 X, 2 Y
 * @param pulses the distance; 0 or less: negative direction
 * @param speed the top speed */
void I4053_HSP_PULSE_MOVE(unsigned char card, unsigned char axis, long pulses, unsigned int speed);
/** Low-speed move of an axis in one direction (command 6). */
void I4053_LSP_MOVE(unsigned char card, unsigned char dir, unsigned char axis);
/** High-speed move of an axis in one direction (command 7). */
void I4053_HSP_MOVE(unsigned char card, unsigned char dir, unsigned char axis);
/** Constant-speed move of an axis in one direction (command 8); refused
 * when speed is above 2047. */
void I4053_CSP_MOVE(unsigned char card, unsigned char dir, unsigned char axis, unsigned int speed);
/** Slow-down of an axis (command 9). */
void I4053_SLOW_DOWN(unsigned char card, unsigned char axis);
/** Slow stop of an axis (command 10). */
void I4053_SLOW_STOP(unsigned char card, unsigned char axis);
/** One interpolation segment; refused when |dx| or |dy| is above 2047. */
void I4053_INTP_PULSE(unsigned char card, int dx, int dy);
/** The module's own line; refused for (0, 0) or a magnitude above 524287. */
void I4053_INTP_LINE(unsigned char card, long x, long y);
/** Module settings; acc_step and low_speed also shape the software speed
 * profile. Refused unless every value is in its range.
 * @param card the module's slot
 * @param first_setting 1-254
 * @param acc_step 1-200
 * @param low_speed 1-200
 * @param high_speed from low_speed + 1 to 2047 */
void I4053_SET_VAR(unsigned char card, unsigned char first_setting, unsigned char acc_step,
                   unsigned int low_speed, unsigned int high_speed);
/** The default direction of each axis, bit 0 of `x` and `y` (command 33). */
void I4053_SET_DEFDIR(unsigned char card, unsigned char x, unsigned char y);
/** The mode of each axis, bit 0 of `x` and `y` (command 34). */
void I4053_SET_MODE(unsigned char card, unsigned char x, unsigned char y);
/** Servo-on of each axis, bit 0 of `x` and `y` (command 35). */
void I4053_SET_SERVO_ON(unsigned char card, unsigned char x, unsigned char y);
/** The module's NC setting, the byte as given (command 37). */
void I4053_SET_NC(unsigned char card, unsigned char nc);
/** Stops the X axis (command 49). */
void I4053_STOP_X(unsigned char card);
/** Stops the Y axis (command 49). */
void I4053_STOP_Y(unsigned char card);
/** Stops both axes (command 50). Like I4053_RESET_SYSTEM and I4053_EMG_STOP
 * it resets the FIFO first and ends any software interpolation. */
void I4053_STOP_ALL(unsigned char card);
/** Stops both axes and resets the module (commands 50, then 48). Resets the
 * FIFO first and ends any software interpolation. */
void I4053_RESET_SYSTEM(unsigned char card);
/** Emergency stop (command 50): resets the FIFO first, ends any software
 * interpolation and writes its stop frame without waiting for room in the
 * FIFO. */
void I4053_EMG_STOP(unsigned char card);

/** Status register 1 as read. */
unsigned char I4053_LIMIT_X(unsigned char card);
/** Status register 2 as read. */
unsigned char I4053_LIMIT_Y(unsigned char card);
/** 1 when the X axis is stopped (module not busy, axis not moving). */
unsigned char I4053_IS_X_STOP(unsigned char card);
/** 1 when the Y axis is stopped (module not busy, axis not moving). */
unsigned char I4053_IS_Y_STOP(unsigned char card);
/** Waits, without a time limit, until the X axis is stopped; returns at once
 * for a card that is not registered. */
void I4053_WAIT_X(unsigned char card);
/** Waits, without a time limit, until the Y axis is stopped; returns at once
 * for a card that is not registered. */
void I4053_WAIT_Y(unsigned char card);

/** @} */

/* ---- Motion module: software interpolation --------------------------------- */
/**
 * @defgroup slotio_motion_intp Motion module: software interpolation
 * @brief Lines, circles and arcs computed by the library and sent as
 * interpolation segments.
 *
 * Start a path with I4053_INTP_LINE02, I4053_INTP_CIRCLE02 or
 * I4053_INTP_ARC02, then call I4053_INTP_STOP (or I4053_GET_CARD) until it
 * returns 0. `speed` is the top segment length along the path in pulses (at
 * most 2040 is used); `const_speed` 0 selects the trapezoidal profile of the
 * card's acc_step and low_speed, any other value constant segments of
 * `speed` (at most 2047). Coordinates x, y and the radius r are taken up to
 * 2147483647 (2^31 - 1) in magnitude, what a 32-bit sign-and-magnitude pulse
 * count carries.
 *
 * A path is refused at set-up (nothing sent, nothing pending) when it is
 * empty, when a coordinate or the radius is beyond that range, when its top
 * speed comes to 0 (speed 0, or 1 on a slanted line), when the card has no
 * acceleration step (never registered nor set) for the trapezoidal profile,
 * or, for an arc, when dir is not 0 or 1 or the chord is longer than 2|r|.
 * dir: 0 clockwise, 1 counter-clockwise. A path that is accepted ends
 * exactly on its target: a segment that comes out longer than 2047 pulses
 * on an axis (the last one of a circle or arc, which lands on the target,
 * or one that carries a truncated pulse) goes out as several segment frames
 * that add up to it. See @ref motion_demo.c.
 * @{
 */

/** A line from the current position to (x, y).
 * @param card the module's slot
 * @param x the target, relative to the current position
 * @param y the target, relative to the current position
 * @param speed the top segment length in pulses
 * @param const_speed 0 trapezoidal profile, other values constant segments */
void I4053_INTP_LINE02(unsigned char card, long x, long y, unsigned int speed,
                       unsigned char const_speed);
/** A full circle around the centre (x, y), relative to the current position.
 * @param card the module's slot
 * @param x the centre, relative to the current position
 * @param y the centre, relative to the current position
 * @param dir 0 clockwise, 1 counter-clockwise
 * @param speed the top segment length in pulses
 * @param const_speed 0 trapezoidal profile, other values constant segments */
void I4053_INTP_CIRCLE02(unsigned char card, long x, long y, unsigned char dir, unsigned int speed,
                         unsigned char const_speed);
/** An arc to (x, y) of radius |r|.
 * @param card the module's slot
 * @param x the end point, relative to the current position
 * @param y the end point, relative to the current position
 * @param r positive the shorter arc, negative the longer
 * @param dir 0 clockwise, 1 counter-clockwise; other values are refused
 * @param speed the top segment length in pulses
 * @param const_speed 0 trapezoidal profile, other values constant segments */
void I4053_INTP_ARC02(unsigned char card, long x, long y, long r, unsigned char dir,
                      unsigned int speed, unsigned char const_speed);
/** Runs one pass if the card is registered: sends segments until the FIFO is
 * full or the path ends. */
void I4053_GET_CARD(unsigned char card);
/** Runs one pass, then drops the path if the module is no longer
 * interpolating.
 * @return 1 while a path is pending, 0 when none is. */
unsigned char I4053_INTP_STOP(void);

/** @name The engine's parts
 * For programs that drive the engine themselves. A core whose set-up pass
 * accepted a path runs that path on its later passes; called for another
 * path (another shape, other arguments) or with none set up, it does
 * nothing and returns 0.
 * @{ */
/** One pass of the engine over the pending path: sends segments until the
 * FIFO is full or the path ends.
 * @return 1 while the path goes on, 0 when it has ended, was refused or none
 *         is pending. */
unsigned char intp_state_machine(void);
/** The line core; does nothing and returns 0 for another path or none. */
unsigned char I4053_LINE_CORE(unsigned char card, long x, long y, unsigned int speed,
                              unsigned char const_speed);
/** The circle core; does nothing and returns 0 for another path or none. */
unsigned char I4053_CIRCLE_CORE(unsigned char card, long x, long y, unsigned char dir,
                                unsigned int speed, unsigned char const_speed);
/** The arc core; does nothing and returns 0 for another path or none. */
unsigned char I4053_ARC_CORE(unsigned char card, long x, long y, long r, unsigned char dir,
                             unsigned int speed, unsigned char const_speed);
/** The next segment length of the trapezoidal profile of the card. */
void I4053_INTP_PROFILE(unsigned char card);
/** The next segment length at the constant length given. */
void I4053_INTP_PROFILE_CSPD(unsigned int length);
/** @} */

/** @} */

/* ---- Serial ports --------------------------------------------------------- */
/**
 * @defgroup slotio_sio Serial ports
 * @brief Raw serial ports for the remote-module protocol.
 *
 * `speed` is a termios speed code (B9600, B115200, ...), `cflags` the
 * character size (CS5 to CS8).
 * @{
 */

/** Opens (or, for a path already open, reconfigures) a port in raw mode.
 * VMIN 1, VTIME 0.
 * @param device the port's path
 * @param speed a termios speed code
 * @param cflags the character size, CS5 to CS8
 * @param parity 0 none, 1 sets the odd flag only, 2 sets the enable flag only
 * @param stop 0 one stop bit, 2 two
 * @return the descriptor; 0 when the port cannot be opened or parity or stop
 *         is not accepted (the port then gets its settings back and is
 *         closed); -1 when the speed is not accepted. */
int sio_open(const char *device, unsigned int speed, unsigned int cflags, int parity, int stop);

/** Puts the settings the port had back and closes it.
 * @return 0, or -1 when close fails or the descriptor was not opened by
 *         sio_open. */
int sio_close(int fd);

/** Raw input. Descriptors that sio_open did not open are left alone. */
void sio_set_noncan(int fd);
/** Canonical input: a received CR ends a line. Descriptors that sio_open did
 * not open are left alone. */
void sio_set_canon(int fd);

/** The read timer.
 * @param fd a port opened by sio_open
 * @param vmin VMIN characters
 * @param vtime VTIME tenths of a second */
void sio_set_timer(int fd, unsigned char vmin, unsigned char vtime);

/** A new speed in both directions, then one CR sent.
 * @return 0, or -1 (the port is then closed when the speed was refused). */
int sio_set_baud(int fd, unsigned int speed);

/** @} */

/* ---- Time of day and deadlines -------------------------------------------- */
/**
 * @defgroup slotio_time Time of day and deadlines
 * @brief The wall clock in microseconds and milliseconds, and deadlines.
 * @{
 */
struct timeval;

/** Microseconds since the epoch, on the wall clock. */
int64_t _time_get_tod(void);
/** Milliseconds since the epoch, on the wall clock. */
int64_t _time_get_todMS(void);

/** Sets the deadline `delay_us` microseconds from now. */
void _time_set_deadline(uint64_t delay_us, struct timeval *deadline);

/** Whether the deadline is reached.
 * @return -1 once the deadline is reached (equal counts as reached), 0
 *         before. */
int _time_out(const struct timeval *deadline);

/** @} */

/* ---- Remote-module ASCII protocol ------------------------------------------ */
/**
 * @defgroup slotio_rmx Remote-module ASCII protocol
 * @brief Commands and replies of the remote serial modules.
 *
 * Commands and replies end in CR; a checksum is two upper-case hexadecimal
 * digits of the byte sum before the CR. The checksum routines print trace
 * lines on standard output. A reply buffer of `size` must hold size + 1 bytes.
 * Exchange results: > 0 characters received (0 for the sends on success), 0
 * a time-out, -1 a failure (command too long for a checksum, more than 124
 * characters; write or read error; wrong reply checksum). The _cs forms add
 * the checksum to the command and check it on the reply.
 * @{
 */

/** The source up to its first NUL, CR or LF, then CR.
 * @return dst. */
char *_rmx_gum_cr(char *dst, const char *src);
/** The source up to its first NUL, CR or LF, then the checksum digits, then
 * CR.
 * @return dst. */
char *_rmx_gum_chksum(char *dst, const char *src);

/** Checks a reply's checksum.
 * @return 0 when the reply's checksum is right, -1 when not (or when the
 *         reply has no two characters before its end). */
int _rmx_chksum(const char *reply);

/** @name Send
 * @{ */
/** Sends a command.
 * @return 0 on success, -1 on a failure. */
int rmx_send(int fd, const char *command);
int rmx_send_cs(int fd, const char *command);
/** @} */
/** @name Read
 * @{ */
/** One read of up to `size` bytes.
 * @return the characters received, 0 a time-out, -1 a failure. */
int rmx_read(int fd, char *buffer, int size);
int rmx_read_cs(int fd, char *buffer, int size);
/** @} */
/** @name Timed read
 * @{ */
/** Characters up to CR; the time taken in microseconds. After a time-out the
 * characters received stay in the buffer without a terminating NUL.
 * @return the characters received, 0 a time-out, -1 a failure. */
int rmx_readt(int fd, char *buffer, int size, int64_t *elapsed_us);
int rmx_readt_cs(int fd, char *buffer, int size, int64_t *elapsed_us);
/** @} */
/** @name Send and read
 * @{ */
/** Sends a command, then one read of up to `size` bytes.
 * @return the characters received, 0 a time-out, -1 a failure. */
int rmx_send_read(int fd, const char *command, char *buffer, int size);
int rmx_send_read_cs(int fd, const char *command, char *buffer, int size);
/** @} */
/** @name Send and timed read
 * @{ */
/** Sends a command, then characters up to CR; the time taken in
 * microseconds.
 * @return the characters received, 0 a time-out, -1 a failure. */
int rmx_send_readt(int fd, const char *command, char *buffer, int size, int64_t *elapsed_us);
int rmx_send_readt_cs(int fd, const char *command, char *buffer, int size, int64_t *elapsed_us);
/** @} */

/** @} */

/* ---- COM ports ------------------------------------------------------------ */
/**
 * @defgroup slotio_com COM ports
 * @brief The COM-port-numbered API of the remote modules.
 *
 * COM 1 is "/dev/ttySA0", COM 2 to 36 "/dev/ttyS0" to "/dev/ttyS34", COM 37
 * "/dev/ttySA1". Result codes: 0 success; 1 arguments not accepted or the
 * exchange failed; 2 port number out of range, or (every call but Open_Com)
 * the port is not open, or Open_Com could not open it; 3 rate not accepted;
 * 15 time-out; 65535 write failed. Time-outs in tenths of a second (low 8
 * bits used). Reply buffers hold 251 bytes. See @ref com_name.c.
 * @{
 */

/** Opens a COM port.
 * @param port 1 to 37
 * @param rate 1200 to 115200 bits per second
 * @param data_bits 5 to 8
 * @param parity 0, 1 or 2
 * @param stop_bits 0 (one) or 2 (two)
 * @return a result code. */
unsigned short Open_Com(signed char port, unsigned int rate, signed char data_bits,
                        signed char parity, signed char stop_bits);
/** Closes a COM port.
 * @return a result code. */
unsigned short Close_Com(signed char port);
/** Sends the command (up to its first CR or LF) with a CR, with or without
 * checksum (checksum: at most 123 characters).
 * @return a result code. */
unsigned short Send_Cmd(signed char port, const char *command, unsigned short checksum);
/** Receives a reply; the reply keeps its CR.
 * @return a result code. */
unsigned short Receive_Cmd(signed char port, char *reply, unsigned short timeout,
                           unsigned short checksum);
/** Sends a command and receives its reply. The reply comes back without its
 * CR, a terminated string on every path past the port check; the time taken
 * in microseconds (low 16 bits) goes to `elapsed_us`.
 * @return a result code; a port that is not open returns 2 and leaves the
 *         buffer as it was. */
unsigned short Send_Receive_Cmd(signed char port, const char *command, char *reply,
                                unsigned short timeout, unsigned short checksum,
                                unsigned short *elapsed_us);
/** Sends bytes as they are.
 * @return the number of bytes written (65535 when write fails). */
unsigned short Send_Binary(signed char port, const char *data, int length);
/** One read of up to `size` bytes (the buffer holds size + 1).
 * @return a result code. */
unsigned short Receive_Binary(signed char port, char *buffer, unsigned short timeout,
                              unsigned short size, void *unused);
/** Writes the data, then collects reply bytes until reply_length have come
 * or timeout_ms has passed (every time-out up to 65535 ms ends).
 * `elapsed_ms` gets the low 16 bits of the milliseconds taken.
 * @return the number of bytes received (no NUL). */
unsigned short Send_Receive(signed char port, const char *data, unsigned short data_length,
                            char *reply, unsigned short reply_length, unsigned short timeout_ms,
                            unsigned short *elapsed_ms);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* SLOTIO_H */
