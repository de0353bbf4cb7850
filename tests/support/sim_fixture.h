// A controller model behind the library's seam, with the library's
// process-wide state put back to a fresh process's before and after.
#pragma once

#include "process_state.h"
#include "sim/inproc/inproc.h"
#include "slotio.h"
#include "support/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace slotio_test {

// cpuinfo text of one of the example boards ("geode", "e38", ...).
inline std::string cpuinfo(const std::string &board)
{
    return read_file(examples("cpuinfo/" + board + ".txt"));
}

class SimTest : public ::testing::Test {
  protected:
    pacsim::Controller controller;

    // Creates the simulated root from `controller.board`; call after setting
    // the board.
    pacsim::InProcess &start()
    {
        sim_ = std::make_unique<pacsim::InProcess>(controller);
        return *sim_;
    }
    pacsim::InProcess &sim() { return *sim_; }

    void SetUp() override { slotio::reset_process_state(); }
    void TearDown() override
    {
        slotio::reset_process_state();
        sim_.reset();
    }

  private:
    std::unique_ptr<pacsim::InProcess> sim_;
};

} // namespace slotio_test

namespace slotio_test {

// A module of type M in slot `Slot`, opened.
template <typename M, int Slot> class ModuleSlotTest : public SimTest {
  protected:
    static constexpr int card_no = Slot;
    M *module = nullptr;

    void SetUp() override
    {
        SimTest::SetUp();
        auto m = std::make_unique<M>();
        module = m.get();
        controller.install(card_no, std::move(m));
        start();
        ASSERT_EQ(Open_Slot(card_no), 0);
    }
};

} // namespace slotio_test
