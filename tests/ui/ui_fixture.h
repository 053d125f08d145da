// A fresh system on the test machine with the display detected, for the screen tests.
#pragma once

#include "support/test_machine.h"
#include "ui/colours.h"

#include <gtest/gtest.h>

namespace testing_support {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine.install();
        testing_support::reset_system();
        init_display();
    }
    void TearDown() override { testing_support::reset_system(); }

    static std::uint8_t attr(int fg, int bg) { return static_cast<std::uint8_t>(fg | (bg << 4)); }

    testing_support::TestMachine machine;
};

} // namespace testing_support
