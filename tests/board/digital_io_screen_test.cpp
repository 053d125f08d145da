// The digital I/O screen and the port-direction action, driven by scripted keys on a recording bus.
#include "board/board_screen_setup.h"
#include "board/digital_io_screen.h"
#include "board/registers.h"
#include "help/help_viewer.h"
#include "menu/menu.h"
#include "platform/pc_keys.h"
#include "support/test_machine.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace testing_support;

namespace {

// Runs the digital I/O screen and the port direction action against a bus that records port
// accesses, and checks what is written, what is drawn and what is put back afterwards. A test sets
// port_modes, queues keys and checks, then calls digital_io(), which returns on Esc or throws
// ScriptEnd when the script runs out. Opening the screen writes the mode word built from
// port_modes to the control port; data writes come later, from the A, B and C keys. The direction
// tests reuse the fixture and add a menu whose item texts the action edits.
constexpr std::uint16_t port_a = 768, port_b = 769, port_c = 770, control = 771;
using pc_key::f5;

class DigitalIoTest : public ::testing::Test {
protected:
    void SetUp() override { set_up_board_screen(machine, 768); }

    // Runs the screen until the script runs out (the live loop ends from the test's side).
    void run_until_script_ends() { EXPECT_THROW(digital_io(), ScriptEnd); }

    std::uint8_t attr(int fg, int bg) const { return static_cast<std::uint8_t>(fg | bg << 4); }
    // Output accesses only; tests that care about reads go through machine.ports.log.
    std::vector<PortAccess> writes() const { return machine.ports.outs(); }

    TestMachine machine;
};

TEST_F(DigitalIoTest, AllInputsShowNoOutputPanelAndKeysWriteNothing)
{
    machine.ports.answer_always(port_a, 0x5A);
    machine.ports.answer_always(port_b, 0x00);
    machine.ports.answer_always(port_c, 0xFF);
    // Taken before the screen opens, to show later that nothing was drawn where the output panel
    // would be.
    const std::string output_area_before = screen_text(10, 13, 26);
    // With no output port there is no byte to edit, so the bit keys, the arrows and the write keys
    // must all pass without a write or a beep.
    machine.keyboard.text(" 01");
    machine.keyboard.ext(pc_key::left);
    machine.keyboard.ext(pc_key::right);
    machine.keyboard.text("ABCabc");
    machine.keyboard.keys({'x'});
    run_until_script_ends();

    // The mode word is 0x80 plus 0x10 for A as input, 0x02 for B and 0x09 for C: all three give
    // 0x9B.
    EXPECT_EQ(writes(), (std::vector<PortAccess>{{true, control, 0x9B}}));
    EXPECT_TRUE(machine.speaker.events.empty());
    EXPECT_FALSE(output_panel_shown);
    EXPECT_EQ(screen_text(10, 13, 26), output_area_before);
    // The '|' marks of the table are not drawn, so the text takes 29 columns; the 30th is a blank
    // left by clearing the row.
    EXPECT_EQ(screen_text(1, 25, 30), " Esc-Exit  F5-Show Connector  ");
    EXPECT_EQ(status_line_on_screen, 10);
    EXPECT_EQ(screen_text(48, 3, 14), "Port A: INPUT ");
    EXPECT_EQ(screen_text(56, 5, 8), "01011010");
    // 0x5A is 01011010 in binary and 90 in decimal. The decimal is padded to four columns, so a
    // shorter number wipes out a longer one.
    EXPECT_EQ(screen_text(56, 7, 4), "90  ");
    EXPECT_EQ(screen_text(56, 13, 8), "00000000");
    EXPECT_EQ(screen_text(56, 15, 4), "0   ");
    EXPECT_EQ(screen_text(56, 21, 8), "11111111");
    EXPECT_EQ(screen_text(56, 23, 4), "255 ");
    EXPECT_EQ(screen_attr(56, 5), attr(colours.value_fg, colours.panel_bg));
}

TEST_F(DigitalIoTest, PanelsHaveTheirGridLabelsAndJunctions)
{
    // One output port is enough to bring up the Output Byte panel, so both kinds of panel can be
    // checked in one run.
    port_modes = {PortMode::OUTPUT, PortMode::INPUT, PortMode::INPUT};
    machine.keyboard.keys({'x'});
    run_until_script_ends();

    // Port B's panel at (44, 10) and the Output Byte panel at (10, 10).
    for (int x : {44, 10}) {
        const int y = 10;
        // The divider at x + 10 starts under the title rule (194), crosses the rule at y + 4 (197)
        // and ends in the bottom edge (193). Both rules meet the sides in tees, 195 on the left
        // and 180 on the right.
        const std::pair<std::pair<int, int>, std::uint8_t> cells[] = {
            {{x, y}, 218},          {{x + 25, y}, 191},     {{x, y + 6}, 192},      {{x + 25, y + 6}, 217},
            {{x, y + 2}, 195},      {{x + 25, y + 2}, 180}, {{x + 10, y + 2}, 194}, {{x + 10, y + 3}, 179},
            {{x + 10, y + 4}, 197}, {{x + 10, y + 5}, 179}, {{x + 10, y + 6}, 193}, {{x, y + 4}, 195},
            {{x + 25, y + 4}, 180}, {{x + 1, y + 4}, 196},  {{x + 24, y + 4}, 196},
        };
        for (const auto& [at, ch] : cells)
            EXPECT_EQ(screen_char(at.first, at.second), ch) << "panel " << x << " at " << at.first << "," << at.second;
        EXPECT_EQ(screen_text(x + 2, y + 3, 6), "Binary");
        EXPECT_EQ(screen_text(x + 2, y + 5, 7), "Decimal");
        EXPECT_EQ(screen_attr(x + 2, y + 3), attr(colours.panel_fg, colours.panel_bg));
    }
    EXPECT_EQ(screen_text(16, 11, 11), "Output Byte");
    EXPECT_EQ(screen_text(48, 3, 15), "Port A: OUTPUT ");
    EXPECT_EQ(screen_text(48, 11, 14), "Port B: INPUT ");
    EXPECT_EQ(screen_text(48, 19, 14), "Port C: INPUT ");
    // Port A is an output here, so these zeros come from port_values and not from the bus.
    EXPECT_EQ(screen_text(56, 5, 8), "00000000");
    EXPECT_EQ(screen_text(1, 25, 76),
              " Space-Toggle Bit \x1D-Next/Prior Bit  A,B,C-Write to Port  F5-Show Connector  ");
    EXPECT_EQ(status_line_on_screen, 5);
    // Outside the panels the covered screen stays as it was.
    EXPECT_EQ(screen_char(40, 5), ' ');
    EXPECT_EQ(screen_attr(40, 5), 0x07);
}

TEST_F(DigitalIoTest, BitsSetWithOneAndLeftThenAWritesThree)
{
    port_modes = {PortMode::OUTPUT, PortMode::INPUT, PortMode::INPUT};
    machine.ports.answer_always(port_b, 0x00);
    machine.ports.answer_always(port_c, 0x00);
    // The cursor starts on bit 0: '1' sets it, Left moves to bit 1, the second '1' sets that, and
    // A writes binary 11, which is 3.
    machine.keyboard.keys({'1'});
    machine.keyboard.ext(pc_key::left);
    machine.keyboard.keys({'1', 'A'});
    run_until_script_ends();

    // 0x8B is the all-input word 0x9B without the 0x10 of port A.
    EXPECT_EQ(writes(), (std::vector<PortAccess>{{true, control, 0x8B}, {true, port_a, 3}}));
    EXPECT_EQ(port_values[0], 3);
    EXPECT_EQ(screen_text(56, 5, 8), "00000011");
    EXPECT_EQ(screen_text(56, 7, 4), "3   ");
    // The Output Byte panel: digits from column 22 of row 13, bit b at column 29 - b.
    EXPECT_EQ(screen_text(22, 13, 8), "00000011");
    EXPECT_EQ(screen_text(22, 15, 4), "3   ");
    for (int bit = 0; bit < 8; ++bit) {
        const std::uint8_t expected =
            bit == 1 ? attr(colours.bit_cursor_fg, colours.bit_cursor_bg) : attr(colours.value_fg, colours.panel_bg);
        EXPECT_EQ(screen_attr(29 - bit, 13), expected) << "bit " << bit;
    }
    // An output port is never read: its panel comes from port_values.
    for (const PortAccess& a : machine.ports.log) EXPECT_FALSE(!a.out && a.port == port_a);
}

TEST_F(DigitalIoTest, EditorKeysWrapTheCursorAndKeepBitsAsAsked)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedKeyboard&)> keys;
        std::uint8_t written;
    };
    const Case cases[] = {
        {"Right from bit 0 wraps to bit 7",
         [](ScriptedKeyboard& k) {
             k.ext(pc_key::right);
             k.text("1A");
         },
         0x80},
        {"Left from bit 7 wraps to bit 0",
         [](ScriptedKeyboard& k) {
             // Right wraps from bit 0 to bit 7 and '1' sets it; Left wraps back to bit 0 and '1'
             // sets that too: 0x80 + 0x01 = 0x81.
             k.ext(pc_key::right);
             k.text("1");
             k.ext(pc_key::left);
             k.text("1A");
         },
         0x81},
        {"Space toggles twice",
         [](ScriptedKeyboard& k) {
             // Two spaces set bit 0 and clear it again; after Left a single space sets bit 1, so 2
             // is written.
             k.text("  ");
             k.ext(pc_key::left);
             k.text(" a");
         },
         0x02},
        {"0 on a clear bit, 1 on a set bit", [](ScriptedKeyboard& k) { k.text("011c"); }, 0x01},
        {"1 then 0 clears", [](ScriptedKeyboard& k) { k.text("10A"); }, 0x00},
    };
    for (const Case& c : cases) {
        machine.ports.log.clear();
        machine.keyboard.clear();
        // Starts each case from a fresh system. The modes are set after it, because SetUp begins
        // with a reset.
        SetUp();
        // A and C are outputs, so a case may write to either; only B's 0x02 is added to 0x80,
        // giving 0x82.
        port_modes = {PortMode::OUTPUT, PortMode::INPUT, PortMode::OUTPUT};
        c.keys(machine.keyboard);
        run_until_script_ends();
        const std::vector<PortAccess> w = writes();
        // ASSERT, because the next two lines index the writes.
        ASSERT_EQ(w.size(), 2u) << c.name;
        EXPECT_EQ(w[0], (PortAccess{true, control, 0x82})) << c.name;
        // Only the value is compared, since the port differs from case to case.
        EXPECT_EQ(w[1].value, c.written) << c.name;
    }
}

TEST_F(DigitalIoTest, WriteToAnInputPortIsRefusedInEitherCase)
{
    port_modes = {PortMode::OUTPUT, PortMode::INPUT, PortMode::INPUT};
    // Counts the callbacks that ran, so the test cannot pass without both boxes having been looked
    // at.
    int boxes_seen = 0;
    for (char key : {'B', 'b'}) {
        machine.keyboard.keys({'1', key});
        machine.keyboard.then([&] {
            ++boxes_seen;
            // Row 13 is the first inner row of a message box, and the two blanks before the text
            // are its own.
            EXPECT_NE(screen_row(13).find("  Port B is INPUT."), std::string::npos) << screen_dump();
            EXPECT_EQ(status_line_on_screen, 8);
        });
        // The box passes over 'x' and closes on Esc, after which the editor reads the next key.
        machine.keyboard.keys({'x', 27});
    }
    machine.keyboard.keys({'A'});
    run_until_script_ends();

    EXPECT_EQ(boxes_seen, 2);
    // The byte survives the refusals: bit 0 set twice is still 1 when A writes it.
    EXPECT_EQ(writes(), (std::vector<PortAccess>{{true, control, 0x8B}, {true, port_a, 1}}));
    EXPECT_EQ(status_line_on_screen, 5);
}

TEST_F(DigitalIoTest, LockedPortsKeepTheirDirectionAndRefuseWrites)
{
    // B is the one port that can be written. The locked ports still count in the mode word: C as
    // input adds 0x09 to 0x80, A as output adds nothing, giving 0x89.
    port_modes = {PortMode::LOCKED_OUTPUT, PortMode::OUTPUT, PortMode::LOCKED_INPUT};
    // Values other than zero, so that their clearing can be seen on the panel of port C.
    port_values = {0x11, 0x22, 0x33};
    std::vector<std::string> messages;
    for (char key : {'a', 'C'}) {
        machine.keyboard.keys({key});
        // The text is stored while the box is open and examined after the run, when the box is
        // gone.
        machine.keyboard.then([&] { messages.push_back(screen_text(20, 13, 40)); });
        machine.keyboard.keys({27});
    }
    // Port B receives the edited byte, 1, and not the 0x22 it held before.
    machine.keyboard.text("1b");
    run_until_script_ends();

    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("Port A is LOCKED."), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("Port C is LOCKED."), std::string::npos) << messages[1];
    EXPECT_EQ(writes(), (std::vector<PortAccess>{{true, control, 0x89}, {true, port_b, 1}}));
    EXPECT_EQ(screen_text(48, 3, 15), "Port A: LOCKED ");
    EXPECT_EQ(screen_text(48, 19, 15), "Port C: LOCKED ");
    // A locked input is shown from port_values (cleared by the mode word), never read.
    EXPECT_EQ(screen_text(56, 21, 8), "00000000");
    for (const PortAccess& a : machine.ports.log) EXPECT_FALSE(!a.out && a.port == port_c);
}

TEST_F(DigitalIoTest, LockedOutputAloneGivesNoOutputPanel)
{
    // A locked output does not count as one to edit: the screen shows the same status line as with
    // inputs alone, and '1' and A do nothing, without a message or a beep.
    port_modes = {PortMode::LOCKED_OUTPUT, PortMode::INPUT, PortMode::INPUT};
    machine.keyboard.text("1A");
    run_until_script_ends();
    EXPECT_FALSE(output_panel_shown);
    EXPECT_EQ(status_line_on_screen, 10);
    EXPECT_EQ(writes(), (std::vector<PortAccess>{{true, control, 0x8B}}));
    EXPECT_TRUE(machine.speaker.events.empty());
}

// A keyboard on which no key is pressed for a while: each poll may change the lines first.
class IdleKeyboard : public platform::Keyboard {
public:
    std::function<bool()> on_poll; // returns true once Esc is to be pressed
    int get_key() override { return 27; }
    bool key_ready() override { return on_poll(); }
    bool wait_key(std::int64_t) override { return false; } // the wait passes without a key
};

TEST_F(DigitalIoTest, InputPanelsFollowTheLinesWithoutKeysAndEveryPassReadsEveryInput)
{
    IdleKeyboard idle;
    // Replaces the keyboard alone in a copy of the installed machine, so the recording bus and the
    // screen stay in use. The idle keyboard is a local held by pointer and must outlive
    // digital_io().
    platform::Machine m = platform::installed();
    m.keyboard = &idle;
    platform::install(m);

    std::uint8_t line = 0;
    // Reads line through a reference, so a value set in on_poll is what the next read of port B
    // returns.
    machine.ports.device = [&](std::uint16_t p, std::uint8_t, bool out) -> std::uint8_t {
        return !out && p == port_b ? line : 0;
    };
    const std::vector<std::uint8_t> lines{7, 200, 0};
    std::vector<std::string> seen;
    idle.on_poll = [&] {
        // Records the panel before changing the line, so each entry shows the value set one poll
        // earlier and the first shows a panel still blank.
        seen.push_back(screen_text(56, 13, 8) + "|" + screen_text(56, 15, 4));
        // With three values, the fourth poll finds four entries, more than three, and asks for
        // Esc: the last value has been seen on the panel by then.
        if (seen.size() > lines.size()) return true;
        line = lines[seen.size() - 1];
        return false;
    };
    digital_io();

    EXPECT_EQ(seen, (std::vector<std::string>{"        |    ", "00000111|7   ", "11001000|200 ", "00000000|0   "}));
    // Four passes: three idle ones and the one after Esc.
    for (std::uint16_t port : {port_a, port_b, port_c}) {
        int reads = 0;
        // Adds 1 for each read of this port; writes do not count.
        for (const PortAccess& a : machine.ports.log) reads += !a.out && a.port == port;
        EXPECT_EQ(reads, 4) << "port " << port;
    }
}

// With no key the loop sleeps from pass to pass, reading the lines once a period: a change of
// port B's lines is on screen within that period, and a key that comes during a wait is taken
// when it comes. The lines change 54.321 ms after the first pass, in the middle of a wait.
TEST_F(DigitalIoTest, TheLiveLoopSleepsBetweenPassesAndShowsAChangeWithinAPeriod)
{
    std::vector<std::int64_t> reads; // when port B was read
    std::int64_t change_at = -1;
    machine.ports.device = [&](std::uint16_t p, std::uint8_t, bool out) -> std::uint8_t {
        if (out || p != port_b) return 0;
        if (reads.empty()) change_at = machine.clock.now + 54'321'000;
        reads.push_back(machine.clock.now);
        return machine.clock.now >= change_at ? 0xA5 : 0x00;
    };
    std::string shown;
    std::int64_t shown_at = 0, key_at = 0;
    machine.keyboard.idle(74'000'000);
    machine.keyboard.then([&] {
        shown = screen_text(56, 13, 8) + "|" + screen_text(56, 15, 4);
        shown_at = machine.clock.now;
    });
    machine.keyboard.idle(203'700'000);
    machine.keyboard.then([&] { key_at = machine.clock.now; });
    machine.keyboard.keys({27});
    digital_io();

    ASSERT_GE(shown_at, change_at + 19'000'000) << "looked at a frame after the change";
    EXPECT_EQ(shown, "10100101|165 ");
    const auto first_new = std::find_if(reads.begin(), reads.end(), [&](std::int64_t t) { return t >= change_at; });
    ASSERT_NE(first_new, reads.end());
    EXPECT_LE(*first_new - change_at, live_pass_period_ns);
    // Each wait lasts the rest of its period: never longer, and not a spin (a few microseconds).
    ASSERT_GE(reads.size(), 28u);
    for (std::size_t i = 1; i + 1 < reads.size(); ++i) {
        EXPECT_LE(reads[i] - reads[i - 1], live_pass_period_ns) << "pass " << i;
        EXPECT_GE(reads[i] - reads[i - 1], live_pass_period_ns - 100'000) << "pass " << i;
    }
    EXPECT_EQ(reads.size(), 29u) << "one pass each 10 ms of 277.7 ms, and the one after Esc";
    // Esc came 3.7 ms into a wait; its pass (the last) runs at once.
    EXPECT_LT(reads.back() - key_at, 1'000'000);
}

TEST_F(DigitalIoTest, EscRestoresTheScreenAndReopeningShowsZero)
{
    // Opens the screen over another framed window instead of the bare root, so that closing it has
    // a window, a status line and a help context to bring back.
    open_framed_window(12, 6, 31, 13, colours.menu_fg, colours.menu_bg, "PPI");
    show_status_line(1);
    help_context = 13;
    platform::ScreenSnapshot before;
    platform::console_snapshot(before);

    port_modes = {PortMode::OUTPUT, PortMode::INPUT, PortMode::INPUT};
    // Runs while the screen is open, when the help context must be the screen's own.
    machine.keyboard.then([] { EXPECT_EQ(help_context, 16); });
    machine.keyboard.text("1A");
    machine.keyboard.keys({27});
    digital_io();

    platform::ScreenSnapshot after;
    platform::console_snapshot(after);
    EXPECT_EQ(screen_difference(before, after), "") << screen_dump();
    EXPECT_EQ(help_context, 13);
    EXPECT_EQ(status_line_on_screen, 1);
    // Closing the screen leaves the last written value in port_values; it is the next opening that
    // clears it.
    EXPECT_EQ(port_values[0], 1);
    const ConInfo info = con_info();
    // The inner window of the frame below is current again: left 12 + 1 = 13, top 6 + 3 = 9.
    EXPECT_EQ(info.left, 13);
    EXPECT_EQ(info.top, 9);

    // Opened a second time without a reset, so the zeros below must come from the screen and not
    // from a fresh fixture.
    machine.keyboard.keys({'x'});
    run_until_script_ends();
    EXPECT_EQ(screen_text(56, 5, 8), "00000000");
    EXPECT_EQ(screen_text(56, 7, 4), "0   ");
    EXPECT_EQ(screen_text(22, 13, 8), "00000000");
    EXPECT_EQ(screen_attr(29, 13), attr(colours.bit_cursor_fg, colours.bit_cursor_bg));
    // The third write is the mode word of the second opening; no data write follows it.
    EXPECT_EQ(writes(), (std::vector<PortAccess>{{true, control, 0x8B}, {true, port_a, 1}, {true, control, 0x8B}}));
}

// F5 opens the connector screen; F1 and Alt+F1 (no help file here) an error box. Each closes
// with Esc, and the edited byte comes back in its own colours with the bit cursor in place.
TEST_F(DigitalIoTest, SubScreensKeepTheByteAndTheBitCursor)
{
    for (int scan : {f5, 59, 104}) {
        machine.ports.log.clear();
        machine.keyboard.clear();
        // Each sub-screen gets a fresh system, so the edited byte starts again at 0 and the cursor
        // at bit 0.
        SetUp();
        port_modes = {PortMode::OUTPUT, PortMode::INPUT, PortMode::INPUT};
        // Sets bit 0 and leaves the cursor on bit 2, so the byte and the cursor position can be
        // told apart afterwards.
        machine.keyboard.keys({'1'});
        machine.keyboard.ext(pc_key::left);
        machine.keyboard.ext(pc_key::left);
        machine.keyboard.ext(scan);
        std::string covering;
        // The connector screen has its title on row 1, the error box its message on row 13.
        machine.keyboard.then([&] { covering = screen_row(scan == f5 ? 1 : 13); });
        machine.keyboard.keys({27});
        machine.keyboard.then([&] {
            EXPECT_EQ(screen_text(22, 13, 8), "00000001") << "scan " << scan;
            EXPECT_EQ(screen_text(22, 15, 4), "1   ") << "scan " << scan;
            for (int bit = 0; bit < 8; ++bit) {
                const std::uint8_t expected = bit == 2 ? attr(colours.bit_cursor_fg, colours.bit_cursor_bg)
                                                       : attr(colours.value_fg, colours.panel_bg);
                EXPECT_EQ(screen_attr(29 - bit, 13), expected) << "scan " << scan << " bit " << bit;
            }
            EXPECT_EQ(screen_attr(22, 15), attr(colours.value_fg, colours.panel_bg)) << "scan " << scan;
            EXPECT_EQ(status_line_on_screen, 5) << "scan " << scan;
        });
        // Sets bit 2, where the cursor was before the sub-screen opened: 1 + 4 = 5 is written only
        // if both the byte and the cursor survived.
        machine.keyboard.text("1A");
        run_until_script_ends();

        const char* expected_cover = scan == f5 ? "I/O Connector pin assignments" : "Cannot Find Help File.";
        EXPECT_NE(covering.find(expected_cover), std::string::npos) << "scan " << scan << ": " << covering;
        EXPECT_EQ(writes(), (std::vector<PortAccess>{{true, control, 0x8B}, {true, port_a, 5}})) << "scan " << scan;
    }
}

class PortDirectionTest : public DigitalIoTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because it resets the system; the menu is set up on top of
        // that.
        DigitalIoTest::SetUp();
        menu = MenuRecord{};
        for (int i = 0; i < 3; ++i) {
            // The text is 15 characters, so with its terminator it fills the 16 bytes exactly. "
            // Port B     OUT" has the same length, which lets the action rewrite it in place.
            std::snprintf(texts[i], sizeof texts[i], " Port %c      IN", 'A' + i);
            // The menu points at the fixture's own buffers, so an edit made through the menu shows
            // up in texts.
            menu.item_texts[i] = texts[i];
        }
        running_menu = &menu;
    }
    MenuRecord menu;
    char texts[3][16];
};

TEST_F(PortDirectionTest, TogglesBetweenOutputAndInputInPlace)
{
    // The index selects both the port and the menu text: 1 is port B.
    activating_item = 1;
    toggle_port_direction();
    EXPECT_STREQ(texts[1], " Port B     OUT");
    EXPECT_EQ(port_modes[1], PortMode::OUTPUT);
    toggle_port_direction();
    EXPECT_STREQ(texts[1], " Port B      IN");
    EXPECT_EQ(port_modes[1], PortMode::INPUT);
    EXPECT_STREQ(texts[0], " Port A      IN");
    // The action changes only the mode and the text; the port itself is not accessed.
    EXPECT_TRUE(machine.ports.log.empty());
}

TEST_F(PortDirectionTest, LockedPortIsRefusedAndKeepsItsText)
{
    for (PortMode locked : {PortMode::LOCKED_OUTPUT, PortMode::LOCKED_INPUT}) {
        port_modes[2] = locked;
        activating_item = 2;
        // Stays false unless the callback runs and finds the message, so a missing box fails the
        // test too.
        bool shown = false;
        machine.keyboard.then(
            [&] { shown = screen_row(13).find("  The status of this port cannot be changed.") != std::string::npos; });
        // Closes the box; without it the action would wait past the end of the script.
        machine.keyboard.keys({27});
        toggle_port_direction();
        EXPECT_TRUE(shown) << screen_dump();
        EXPECT_EQ(port_modes[2], locked);
        EXPECT_STREQ(texts[2], " Port C      IN");
    }
}

} // namespace
