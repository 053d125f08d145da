// A fresh system on the test machine with a help file in memory, and screen captures taken
// while the viewer waits for its keys.
#pragma once

#include "help/help_file.h"
#include "help/help_viewer.h"
#include "help_bytes.h"
#include "platform/console_buffer.h"
#include "support/test_machine.h"
#include "ui/colours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

class HelpTest : public ::testing::Test {
protected:
    static constexpr std::uint8_t help_attr = 0x78;     // dark grey on light grey
    static constexpr std::uint8_t link_attr = 0x74;     // red on light grey
    static constexpr std::uint8_t selected_attr = 0x0F; // white on black

    void SetUp() override
    {
        machine.install();
        testing_support::reset_system();
        init_display();
    }
    void TearDown() override { testing_support::reset_system(); }

    void put_file(std::vector<std::uint8_t> bytes)
    {
        machine.files.files[std::string(help_file_name)] = std::move(bytes);
    }

    // Takes a snapshot of the screen when the viewer reaches this point of the key script.
    void capture()
    {
        machine.keyboard.then([this] {
            shots.emplace_back();
            platform::console_snapshot(shots.back());
        });
    }
    void keys(std::initializer_list<int> k) { machine.keyboard.keys(k); }
    void ext(int scan) { machine.keyboard.ext(scan); }

    // Runs the viewer on a topic; the script must close it.
    void run_help(int topic)
    {
        help_context = static_cast<std::int16_t>(topic);
        show_help();
        EXPECT_EQ(machine.keyboard.remaining(), 0u) << "keys left over";
    }

    static std::string text(const platform::ScreenSnapshot& s, int column, int row, int length)
    {
        std::string r;
        for (int i = 0; i < length; ++i) r.push_back(static_cast<char>(s.at(column + i, row).ch));
        return r;
    }
    static std::uint8_t attr(const platform::ScreenSnapshot& s, int column, int row) { return s.at(column, row).attr; }

    int beeps() const
    {
        int n = 0;
        for (const auto& e : machine.speaker.events) n += e.hz == 2000;
        return n;
    }

    testing_support::TestMachine machine;
    std::vector<platform::ScreenSnapshot> shots;
};

} // namespace testing_support
