// Message boxes: geometry, colours, the beep after the drawing, and only Esc closing them.
#include "ui/message_box.h"
#include "ui/status_line.h"
#include "ui/ui_fixture.h"
#include "ui/windows.h"

#include <sstream>

using namespace testing_support;

namespace {

// A speaker that looks at the screen when the first tone starts.
class WatchingSpeaker : public RecordingSpeaker {
public:
    // Reads the screen before the tone is recorded, and only while no event exists, so later tones
    // cannot overwrite what the first one saw. The 24 cells from column 27 of row 13 are the
    // message with its two leading blanks.
    void tone(unsigned hz) override
    {
        if (events.empty()) message_row_at_first_tone = screen_text(27, 13, 24);
        RecordingSpeaker::tone(hz);
    }
    std::string message_row_at_first_tone;
};

class MessageBox : public UiTest {
protected:
    // The base fixture installs its machine first. This then changes only the speaker in a copy
    // and installs that, so the keyboard and the rest stay as the base set them.
    void SetUp() override
    {
        UiTest::SetUp();
        platform::Machine m = platform::installed();
        m.speaker = &speaker;
        platform::install(m);
    }
    WatchingSpeaker speaker;
};

TEST_F(MessageBox, CannotFindHelpFile)
{
    show_status_line(1);
    platform::ScreenSnapshot before;
    platform::console_snapshot(before);
    std::string during;
    machine.keyboard.keys({13, 'x', 0, 59});
    // show_error() does not return until Esc, so the screen is captured from within the key queue,
    // after the ignored keys and before the Esc.
    machine.keyboard.then([&] { during = screen_dump(); });
    machine.keyboard.keys({27});

    show_error("Cannot Find Help File.");

    EXPECT_EQ(speaker.message_row_at_first_tone, "  Cannot Find Help File.") << "the beep comes after the drawing";
    EXPECT_EQ(speaker.events.size(), 7u);
    EXPECT_EQ(machine.keyboard.remaining(), 0u) << "keys before Esc were read and ignored";

    // The box as it was while waiting: frame 26..54 on rows 10..14.
    std::istringstream lines(during);
    std::string line;
    // Each dump line has three characters before its 80 columns. Indexes here start at 0, so row
    // 10 is screen[9] and column 26 is character 25.
    std::vector<std::string> screen;
    while (std::getline(lines, line)) screen.push_back(line.substr(3, 80));
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[9].substr(25, 29), "#" + std::string(27, '#') + "#");
    EXPECT_EQ(screen[10].substr(36, 7), " Error ");
    EXPECT_EQ(screen[12].substr(26, 24), "  Cannot Find Help File.");
    EXPECT_EQ(screen[12][25], '#');
    EXPECT_EQ(screen[12][53], '#');
    EXPECT_EQ(screen[24].substr(0, 15), " Esc-Continue  ");

    platform::ScreenSnapshot after;
    platform::console_snapshot(after);
    EXPECT_EQ(screen_difference(before, after), "");
    // The box showed its own Esc line meanwhile, so both the cells and the recorded line number
    // have to return to what they were.
    EXPECT_EQ(status_line_on_screen, 1);
}

TEST_F(MessageBox, GeometryFollowsTheMessageLength)
{
    for (const std::string message : {"Port B is INPUT.", "The status of this port cannot be changed.", "x"}) {
        // The checks are queued before show_error() is called and run while it waits for a key.
        // The captured message is still alive then, as the call ends within the same round.
        machine.keyboard.then([&] {
            const int n = static_cast<int>(message.size());
            // Integer division decides the side for odd widths. For 16 characters the frame runs
            // from 40 - 11 = 29 to 51, for a single one from 40 - 3 = 37 to 44.
            const int left = 40 - (n + 6) / 2;
            EXPECT_EQ(screen_char(left, 10), 218) << message;
            EXPECT_EQ(screen_char(left + n + 6, 10), 191) << message;
            EXPECT_EQ(screen_char(left + n + 6, 14), 217) << message;
            // The text begins three columns right of the frame's edge, which leaves two blanks
            // between them.
            EXPECT_EQ(screen_text(left + 3, 13, n), message);
            EXPECT_EQ(screen_attr(left + 3, 13), attr(colours.error_fg, colours.error_bg));
        });
        machine.keyboard.keys({27});
        show_error(message.c_str());
    }
}

} // namespace
