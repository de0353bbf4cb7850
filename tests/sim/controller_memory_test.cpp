// The controller device's SRAM, EEPROM and serial number as the slot driver
// answers them, and the files that keep the memories.
#include "sim/model/controller_device.h"
#include "slotio.h"
#include "support/boards.h"
#include "support/temp_dir.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace slotio_test;
using pacsim::ControllerDevice;

namespace {

// send puts these fields into answer words 1, 2, 4, 5 and 6; words 0, 3 and 7 stay zero.
struct Request {
    uint32_t value = 0, aux = 0, hi = 0, lo = 0, reg = 0;
};

class ControllerMemory : public ::testing::Test {
  protected:
    pacsim::Board board;
    std::unique_ptr<ControllerDevice> device;
    std::vector<std::string> notes;
    std::array<uint32_t, 8> answer{};

    // Replaces the device, and the unique_ptr frees the old one once the new one is in place.
    // Notes and attached files belong to the device made here.
    void make(int platform)
    {
        use_platform(board, platform);
        device = std::make_unique<ControllerDevice>(board);
        device->set_notes([this](const std::string &n) { notes.push_back(n); });
    }
    void SetUp() override { make(1); }

    int send(uint32_t code, const Request &r = {})
    {
        // Zeroed on each send, so a refused read leaves answer[1] at 0.
        answer = {};
        answer[1] = r.value;
        answer[2] = r.aux;
        answer[4] = r.hi;
        answer[5] = r.lo;
        answer[6] = r.reg;
        return device->other_request(code, answer);
    }
    // An EEPROM request with its address words as the library fills them.
    static Request eep(uint32_t address, uint32_t value = 0)
    {
        // hi is bits 8 to 15 of the address, lo is bits 0 to 7, and reg is the whole address. For
        // 0x1234 that gives 0x12, 0x34 and 0x1234. For 0x10000, hi and lo are both 0, but reg
        // keeps the high bit.
        return {value, 0, (address >> 8) & 0xff, address & 0xff, address};
    }
};

TEST_F(ControllerMemory, SramAddressesAtTheEdges)
{
    struct Case {
        uint32_t address;
        bool accepted;
    };
    // The SRAM holds 524288 bytes, so 524287 is the last address taken. A refused write and a
    // refused read each return -1 and make one note.
    for (const Case c :
         {Case{0, true}, Case{524287, true}, Case{524288, false}, Case{0xffffffffu, false}}) {
        SCOPED_TRACE(c.address);
        notes.clear();
        EXPECT_EQ(send(SLOT_WRITE_SRAM, {0x5a, 0, 0, 0, c.address}), c.accepted ? 0 : -1);
        EXPECT_EQ(send(SLOT_READ_SRAM, {0, 0, 0, 0, c.address}), c.accepted ? 0 : -1);
        EXPECT_EQ(answer[1], c.accepted ? 0x5au : 0u);
        EXPECT_EQ(notes.size(), c.accepted ? 0u : 2u);
    }
    EXPECT_EQ(device->sram().get(0), 0x5a);
    EXPECT_EQ(device->sram().get(524287), 0x5a);
}

TEST_F(ControllerMemory, EepromRequestsWhoseWordsDisagreeAreRefused)
{
    // Writes are enabled first, so a refusal below can only come from the words.
    ASSERT_EQ(send(SLOT_EEP_WRITE_ENABLE), 0);
    struct Case {
        const char *name;
        Request r;
        bool accepted;
    };
    // A request is taken only when hi and lo match reg's two bytes, aux is 0, and reg fits in 16
    // bits.
    const std::vector<Case> cases = {
        {"address 0", eep(0, 1), true},
        {"address 0xffff", eep(0xffff, 2), true},
        {"address 0x1234", eep(0x1234, 3), true},
        {"hi wrong", {4, 0, 0x13, 0x34, 0x1234}, false},
        {"lo wrong", {4, 0, 0x12, 0x35, 0x1234}, false},
        {"aux not 0", {4, 1, 0x12, 0x34, 0x1234}, false},
        {"hi above a byte", {4, 0, 0x112, 0x34, 0x1234}, false},
        {"address 0x10000", eep(0x10000, 4), false},
        {"address 0x11234", eep(0x11234, 4), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notes.clear();
        EXPECT_EQ(send(SLOT_WRITE_EEP, c.r), c.accepted ? 0 : -1);
        EXPECT_EQ(send(SLOT_READ_EEP, c.r), c.accepted ? 0 : -1);
        EXPECT_EQ(notes.size(), c.accepted ? 0u : 2u);
    }
    EXPECT_EQ(device->eeprom().get(0), 1);
    EXPECT_EQ(device->eeprom().get(0xffff), 2);
    EXPECT_EQ(device->eeprom().get(0x1234), 3); // no refused write reached it
}

TEST_F(ControllerMemory, EepromLatch)
{
    EXPECT_FALSE(device->eeprom_write_enabled());
    EXPECT_EQ(send(SLOT_WRITE_EEP, eep(10, 0x42)), -1);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("disabled"), std::string::npos) << notes[0];
    // The refused write left the byte at 0xff.
    EXPECT_EQ(device->eeprom().get(10), 0xff);
    send(SLOT_EEP_WRITE_ENABLE);
    EXPECT_EQ(send(SLOT_WRITE_EEP, eep(10, 0x42)), 0);
    send(SLOT_EEP_WRITE_DISABLE);
    // Disabled again, so 0x43 is refused and the read still gives 0x42.
    EXPECT_EQ(send(SLOT_WRITE_EEP, eep(10, 0x43)), -1);
    EXPECT_EQ(send(SLOT_READ_EEP, eep(10)), 0);
    EXPECT_EQ(answer[1], 0x42u);
}

TEST_F(ControllerMemory, SerialNumberOnEachBoard)
{
    for (int platform : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(platform);
        make(platform);
        notes.clear();
        // The eight bytes are packed high byte first: the first four into answer[4], the last four
        // into answer[5].
        device->set_serial({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef});
        // Platform 5 refuses the serial request with one note.
        if (platform == 5) {
            EXPECT_EQ(send(SLOT_FETCH_ID), -1);
            EXPECT_EQ(notes.size(), 1u);
            continue;
        }
        EXPECT_EQ(send(SLOT_FETCH_ID), 0);
        EXPECT_EQ(answer[4], 0x01234567u);
        EXPECT_EQ(answer[5], 0x89abcdefu);
        EXPECT_TRUE(notes.empty());
    }
}

TEST_F(ControllerMemory, MemoriesSurviveInTheirFiles)
{
    TempDir dir;
    std::string why;
    // attach makes each file exactly its memory's size, and later writes land in that file.
    ASSERT_TRUE(device->sram().attach(dir / "sram.bin", why)) << why;
    ASSERT_TRUE(device->eeprom().attach(dir / "eeprom.bin", why)) << why;
    EXPECT_EQ(std::filesystem::file_size(dir / "sram.bin"), ControllerDevice::sram_size);
    EXPECT_EQ(std::filesystem::file_size(dir / "eeprom.bin"), ControllerDevice::eeprom_size);
    send(SLOT_WRITE_SRAM, {0x12, 0, 0, 0, 524284});
    send(SLOT_EEP_WRITE_ENABLE);
    send(SLOT_WRITE_EEP, eep(0xfffe, 0x34));

    // The same files in a new controller: the bytes are there.
    make(1);
    ASSERT_TRUE(device->sram().attach(dir / "sram.bin", why)) << why;
    ASSERT_TRUE(device->eeprom().attach(dir / "eeprom.bin", why)) << why;
    EXPECT_EQ(device->sram().get(524284), 0x12);
    EXPECT_EQ(device->sram().get(524285), 0x00);
    EXPECT_EQ(device->eeprom().get(0xfffe), 0x34);
    EXPECT_EQ(device->eeprom().get(0xffff), 0xff);
}

TEST_F(ControllerMemory, AFileOfTheWrongSizeIsRefused)
{
    TempDir dir;
    // A file one byte too short or too long is refused with a reason naming bytes, and it keeps
    // its size.
    for (size_t size :
         {size_t{0} + 1, ControllerDevice::sram_size - 1, ControllerDevice::sram_size + 1}) {
        SCOPED_TRACE(size);
        std::ofstream(dir / "sram.bin", std::ios::binary | std::ios::trunc)
            << std::string(size, '\x07');
        std::string why;
        EXPECT_FALSE(device->sram().attach(dir / "sram.bin", why));
        EXPECT_NE(why.find("bytes"), std::string::npos) << why;
        EXPECT_EQ(std::filesystem::file_size(dir / "sram.bin"), size); // left as it was
    }
    std::string why;
    // A path in a missing directory is refused and still gives a reason.
    EXPECT_FALSE(device->sram().attach(dir / "no-such-dir/sram.bin", why));
    EXPECT_NE(why, "");
}

} // namespace
