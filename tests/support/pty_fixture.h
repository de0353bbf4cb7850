// Serial tests on real pseudo-terminals: the slave side stands behind a
// controller device path in the simulated root, the test talks on the master.
#pragma once

#include "support/pty.h"
#include "support/sim_fixture.h"

#include <filesystem>

namespace slotio_test {

class SerialTest : public SimTest {
  protected:
    std::vector<std::unique_ptr<Pty>> ptys;

    void SetUp() override
    {
        SimTest::SetUp();
        start();
    }
    void TearDown() override
    {
        slotio::reset_process_state(); // closes the ports before their terminals go
        ptys.clear();
        SimTest::TearDown();
    }
    // A terminal behind a controller path such as "/dev/ttyS0".
    Pty &attach(const std::string &device)
    {
        ptys.push_back(std::make_unique<Pty>());
        std::filesystem::create_symlink(ptys.back()->slave_path, sim().root().path() + device);
        return *ptys.back();
    }
};

} // namespace slotio_test
