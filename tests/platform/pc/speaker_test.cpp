// The PC speaker off a virtual console: one bell per beep, and the tone log's lines on the
// machine's clock, whose zero the register trace shares.
#include "platform/host/trace.h"
#include "platform/pc/speaker.h"
#include "support/source_tree.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::pc::PcSpeaker;
// Shared by the tests that check no times; nothing here advances it. A test that reads timestamps
// makes its own ManualClock, so no test depends on the order they run in.
testing_support::ManualClock clock_at_rest;

// One parsed line of the tone log. The time is signed so that -1 can mark a line that did not
// parse; 0 Hz stands for silence.
struct LogLine {
    long long t_us;
    unsigned hz;
};

// Reads the whole file first, so raw can hand a failed assertion the exact text. A file that
// cannot be opened gives an empty vector, which the callers' size checks catch.
std::vector<LogLine> read_log(const std::string& path, std::string* raw = nullptr)
{
    std::ifstream f(path);
    std::stringstream all;
    all << f.rdbuf();
    if (raw) *raw = all.str();
    std::vector<LogLine> lines;
    std::istringstream in(all.str());
    for (std::string line; std::getline(in, line);) {
        LogLine l{};
        char extra = 0;
        // The trailing %c detects leftovers: "7000 800" converts two fields and is accepted, "7000
        // 800x" converts three and "7000" only one, so both are rejected.
        if (std::sscanf(line.c_str(), "%lld %u%c", &l.t_us, &l.hz, &extra) == 2) lines.push_back(l);
        else lines.push_back({-1, 0}); // a malformed line fails the comparison below
    }
    return lines;
}

// A file in this process's own fresh directory, removed when the process ends.
std::string temp_path(const char* name)
{
    // Static, so every call shares one directory; each test must therefore pass names that no
    // other test uses.
    static const testing_support::TempDir dir("vx420-speaker");
    return (dir.path / name).string();
}

TEST(PcSpeaker, ConsoleToneIsRefusedOffAVirtualConsole)
{
    PcSpeaker speaker(clock_at_rest);
    EXPECT_FALSE(speaker.use_console("/dev/null"));
    EXPECT_FALSE(speaker.use_console("/nonexistent/tty"));
    int master = -1, slave = -1;
    // A pseudo-terminal is a real terminal, so it gets past a mere isatty check that /dev/null
    // would already fail.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64];
    ASSERT_EQ(ttyname_r(slave, name, sizeof name), 0);
    EXPECT_FALSE(speaker.use_console(name)) << "a pseudo-terminal has no tone generator";
    EXPECT_FALSE(speaker.console_tone());
    close(slave);
    close(master);
}

TEST(PcSpeaker, RingsOncePerToneStartingAfterSilence)
{
    PcSpeaker speaker(clock_at_rest);
    int bells = 0;
    speaker.set_bell([&] { ++bells; });
    // The error beep's pattern: two beeps, each a pitch change within one tone.
    speaker.tone(800);
    // A change of pitch while sounding adds no bell; only off() makes the next tone count as a new
    // beep.
    speaker.tone(100);
    speaker.off();
    EXPECT_EQ(bells, 1);
    speaker.tone(800);
    EXPECT_TRUE(speaker.sounding());
    speaker.tone(100);
    speaker.off();
    speaker.off();
    EXPECT_EQ(bells, 2);
    EXPECT_FALSE(speaker.sounding());
    speaker.tone(0); // a tone of 0 Hz is silence, not a beep
    EXPECT_EQ(bells, 2);
    speaker.bell(); // the console's BEL
    EXPECT_EQ(bells, 3);
}

TEST(PcSpeaker, ToneLogHasOneTimedLinePerEvent)
{
    const std::string path = temp_path("tone_log");
    {
        testing_support::ManualClock clock;
        // The odd 999 ns tell rounding down from rounding to nearest: 5,000,000,999 ns must log as
        // 5,000,000 us, not 5,000,001.
        clock.now = 5'000'000'999; // microseconds of the machine's clock, rounded down
        PcSpeaker speaker(clock);
        std::string error;
        ASSERT_TRUE(speaker.open_tone_log(path, &error)) << error;
        speaker.tone(2000);
        clock.now += 20'000'000;
        speaker.off();
        // The speaker is already silent, yet this call still gets its own line, the third, with
        // the same time as the off() before it.
        speaker.tone(0);
        speaker.bell(); // not a tone: not logged
        // The log is read back while the speaker still exists, so its lines must have reached the
        // file by now.
        speaker.finish();
        std::string raw;
        const auto lines = read_log(path, &raw);
        ASSERT_EQ(lines.size(), 3u) << raw;
        EXPECT_EQ(lines[0].t_us, 5'000'000);
        EXPECT_EQ(lines[0].hz, 2000u);
        EXPECT_EQ(lines[1].t_us, 5'020'000);
        EXPECT_EQ(lines[1].hz, 0u);
        EXPECT_EQ(lines[2].t_us, 5'020'000);
        EXPECT_EQ(lines[2].hz, 0u);
    }
    std::remove(path.c_str());
}

TEST(PcSpeaker, ToneLogAndRegisterTraceShareOneZero)
{
    const std::string tones = temp_path("shared_tones"), trace_path = temp_path("shared_trace");
    {
        testing_support::ManualClock clock;
        // Not zero when the logs open: a log that counted from its own opening would show 5766 us
        // below instead of 7000.
        clock.now = 1'234'000;
        PcSpeaker speaker(clock);
        std::string error;
        ASSERT_TRUE(speaker.open_tone_log(tones, &error)) << error;
        std::FILE* file = std::fopen(trace_path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        platform::host::PortTrace trace(nullptr, file, true, clock);
        clock.now = 7'000'000;
        trace.out(779, 0x34);
        speaker.tone(800);
        trace.close();
        speaker.finish();
    }
    const auto lines = read_log(tones);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].t_us, 7000);
    std::ifstream f(trace_path);
    std::string line;
    std::getline(f, line);
    // The trace writes numbers in decimal, so the 0x34 sent above appears as 52.
    EXPECT_EQ(line, R"({"t_us":7000,"dir":"out","port":779,"value":52})");
    std::remove(tones.c_str());
    std::remove(trace_path.c_str());
}

TEST(PcSpeaker, ToneLogThatCannotBeCreatedIsRefused)
{
    PcSpeaker speaker(clock_at_rest);
    std::string error;
    EXPECT_FALSE(speaker.open_tone_log("/nonexistent/dir/tones", &error));
    EXPECT_EQ(error, "No such file or directory");
    speaker.tone(440); // still works without a log
    speaker.off();
    // The refused open was reported through error alone; with no log in use, the later tones lose
    // nothing.
    EXPECT_EQ(speaker.log_problem(), "");
}

TEST(PcSpeaker, ToneLogOnAFullDiskSaysWhatWasLost)
{
    PcSpeaker speaker(clock_at_rest);
    std::string error;
    // Opening /dev/full succeeds and writes to it fail with ENOSPC, so the loss can only show up
    // after the open. The tone and the off() are the two lines counted in the message.
    ASSERT_TRUE(speaker.open_tone_log("/dev/full", &error)) << error;
    speaker.tone(440);
    speaker.off();
    speaker.finish();
    EXPECT_EQ(speaker.log_problem(),
              "speaker log '/dev/full' is incomplete: No space left on device (0 of 2 lines reached it)");
}

} // namespace
