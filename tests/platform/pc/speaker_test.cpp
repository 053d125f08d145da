// The PC speaker off a virtual console: one bell per beep, and the tone log's lines.
#include "platform/pc/speaker.h"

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

struct LogLine {
    long long t_us;
    unsigned hz;
};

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
        if (std::sscanf(line.c_str(), "%lld %u%c", &l.t_us, &l.hz, &extra) == 2) lines.push_back(l);
        else lines.push_back({-1, 0}); // a malformed line fails the comparison below
    }
    return lines;
}

std::string temp_path(const char* name)
{
    return ::testing::TempDir() + "/" + name + "_" + std::to_string(getpid());
}

TEST(PcSpeaker, ConsoleToneIsRefusedOffAVirtualConsole)
{
    PcSpeaker speaker;
    EXPECT_FALSE(speaker.use_console("/dev/null"));
    EXPECT_FALSE(speaker.use_console("/nonexistent/tty"));
    int master = -1, slave = -1;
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
    PcSpeaker speaker;
    int bells = 0;
    speaker.set_bell([&] { ++bells; });
    // The error beep's pattern: two beeps, each a pitch change within one tone.
    speaker.tone(800);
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
        PcSpeaker speaker;
        speaker.set_epoch(std::chrono::steady_clock::now() - std::chrono::seconds(5));
        std::string error;
        ASSERT_TRUE(speaker.open_tone_log(path, error)) << error;
        speaker.tone(2000);
        usleep(20000);
        speaker.off();
        speaker.tone(0);
        speaker.bell(); // not a tone: not logged
        speaker.finish();
        std::string raw;
        const auto lines = read_log(path, &raw);
        ASSERT_EQ(lines.size(), 3u) << raw;
        EXPECT_EQ(lines[0].hz, 2000u);
        EXPECT_EQ(lines[1].hz, 0u);
        EXPECT_EQ(lines[2].hz, 0u);
        EXPECT_GE(lines[0].t_us, 5'000'000) << "microseconds from the epoch";
        EXPECT_LT(lines[0].t_us, 6'000'000);
        EXPECT_GE(lines[1].t_us - lines[0].t_us, 20'000);
        EXPECT_GE(lines[2].t_us, lines[1].t_us);
    }
    std::remove(path.c_str());
}

TEST(PcSpeaker, ToneLogThatCannotBeCreatedIsRefused)
{
    PcSpeaker speaker;
    std::string error;
    EXPECT_FALSE(speaker.open_tone_log("/nonexistent/dir/tones", error));
    EXPECT_EQ(error, "No such file or directory");
    speaker.tone(440); // still works without a log
    speaker.off();
    EXPECT_EQ(speaker.log_problem(), "");
}

TEST(PcSpeaker, ToneLogOnAFullDiskSaysWhatWasLost)
{
    PcSpeaker speaker;
    std::string error;
    ASSERT_TRUE(speaker.open_tone_log("/dev/full", error)) << error;
    speaker.tone(440);
    speaker.off();
    speaker.finish();
    EXPECT_EQ(speaker.log_problem(),
              "speaker log '/dev/full' is incomplete: No space left on device (0 of 2 lines reached it)");
}

} // namespace
