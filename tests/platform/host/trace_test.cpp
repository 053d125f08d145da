// The register trace: every access passed on and written, identical runs folded per port, pending
// runs written out before any other access, on flush and every second.
#include "platform/host/trace.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Puts a PortTrace between the test and a recording board, with a clock set by hand, and compares
// the trace file's lines with exact JSON. Each in or out sets the time first and then makes the
// access, so the microsecond given is the one the line shows. The lines are read from the file by
// path, so a test has to flush or close the trace before it looks. The board's own log shows
// separately that accesses were passed on.
class Trace : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/vx420-trace-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path = name;
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        trace = std::make_unique<platform::host::PortTrace>(&board, file, true, clock);
    }
    void TearDown() override
    {
        // The trace goes first, so that whatever it still has to write is done before the file is
        // removed.
        trace.reset();
        std::remove(path.c_str());
    }
    std::vector<std::string> lines()
    {
        std::ifstream f(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(f, line);) out.push_back(line);
        return out;
    }
    // The clock counts nanoseconds: 5 us is set as 5999, which must still come out as 5; rounding
    // to the nearest would give 6.
    void at(long us) { clock.now = us * 1000 + 999; } // t_us is the machine clock's, rounded down
    std::uint8_t in(std::uint16_t port, long us)
    {
        at(us);
        return trace->in(port);
    }
    void out(std::uint16_t port, std::uint8_t value, long us)
    {
        at(us);
        trace->out(port, value);
    }

    testing_support::ManualClock clock;
    testing_support::RecordingPorts board;
    // Declared after clock and board, and so destroyed before them, because it is built with the
    // board's address and the clock.
    std::unique_ptr<platform::host::PortTrace> trace;
    std::string path;
};

TEST_F(Trace, PassesEveryAccessOnAndWritesIt)
{
    board.answer(768, {0x5A});
    EXPECT_EQ(in(768, 5), 0x5A);
    out(779, 0xB4, 12);
    trace->flush();
    // The board saw both accesses in order with the same values the file shows: 0x5A is 90 and
    // 0xB4 is 180.
    EXPECT_EQ(board.log, (std::vector<testing_support::PortAccess>{{false, 768, 0x5A}, {true, 779, 0xB4}}));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           R"({"t_us":5,"dir":"in","port":768,"value":90})",
                           R"({"t_us":12,"dir":"out","port":779,"value":180})",
                       }));
}

TEST_F(Trace, QuietInputsPolledInTurnFoldIntoOneRunPerPort)
{
    board.answer_always(768, 1);
    board.answer_always(769, 2);
    board.answer_always(770, 3);
    long t = 0;
    // 3000 reads at times 0 to 2999. The first pass gives a plain line per port; the second starts
    // the runs at 3, 4 and 5; the last pass is at 2997, 2998 and 2999. Each run therefore stands
    // for 999 reads. Runs are kept per port, so reads of the other two ports do not break one.
    for (int pass = 0; pass < 1000; ++pass)
        for (std::uint16_t port : {768, 769, 770}) in(port, t++);
    trace->flush();
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           R"({"t_us":0,"dir":"in","port":768,"value":1})",
                           R"({"t_us":1,"dir":"in","port":769,"value":2})",
                           R"({"t_us":2,"dir":"in","port":770,"value":3})",
                           R"({"t_us":3,"dir":"in","port":768,"value":1,"count":999,"last_us":2997})",
                           R"({"t_us":4,"dir":"in","port":769,"value":2,"count":999,"last_us":2998})",
                           R"({"t_us":5,"dir":"in","port":770,"value":3,"count":999,"last_us":2999})",
                       }));
}

TEST_F(Trace, AnotherAccessWritesOutAllPendingRunsInTheOrderTheyBegan)
{
    board.answer(768, {7, 7, 7, 8});
    // For each port the first read is written at once and the repeats are held back. 768's repeats
    // at 2 and 4 and 769's at 3 and 5 become two runs of 2, ordered by their first access, not by
    // port number or by which port changed.
    board.answer(769, {4, 4, 4});
    in(769, 0);
    in(768, 1);
    in(768, 2); // 768's run begins first
    in(769, 3); // then 769's
    in(768, 4);
    in(769, 5);
    in(768, 6);     // a new value: both runs go out, then the access itself
    out(768, 7, 7); // same port, same value, other direction: not part of a run
    // The write at 7 is the first of its kind and gets a plain line; this one begins a run and the
    // next extends it, giving count 2 and last_us 9.
    out(768, 7, 8);
    out(768, 7, 9);
    trace->flush();
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           R"({"t_us":0,"dir":"in","port":769,"value":4})",
                           R"({"t_us":1,"dir":"in","port":768,"value":7})",
                           R"({"t_us":2,"dir":"in","port":768,"value":7,"count":2,"last_us":4})",
                           R"({"t_us":3,"dir":"in","port":769,"value":4,"count":2,"last_us":5})",
                           R"({"t_us":6,"dir":"in","port":768,"value":8})",
                           R"({"t_us":7,"dir":"out","port":768,"value":7})",
                           R"({"t_us":8,"dir":"out","port":768,"value":7,"count":2,"last_us":9})",
                       }));
}

// A line has "count" and "last_us" exactly when it stands for more than one access: a run of one
// cut off by a flush is a plain line.
TEST_F(Trace, FlushedRunsStartAgainAndCloseWritesWhatIsPending)
{
    board.answer_always(770, 0xFF);
    in(770, 0);
    in(770, 1);
    in(770, 2);
    // Writes the run of the reads at 1 and 2. The identical read that follows cannot be added to a
    // line already in the file, so it gets a line of its own.
    trace->flush();
    in(770, 3);
    trace->close();
    in(770, 4); // after close: passed on, not written
    // All five reads reached the board, though the one after close has no line.
    EXPECT_EQ(board.log.size(), 5u);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           R"({"t_us":0,"dir":"in","port":770,"value":255})",
                           R"({"t_us":1,"dir":"in","port":770,"value":255,"count":2,"last_us":2})",
                           R"({"t_us":3,"dir":"in","port":770,"value":255})",
                       }));
}

// A burn-in's trace: held lines reach the file only when kept, in their order, runs still folded;
// dropped ones never do, and close writes what is still held.
TEST_F(Trace, HeldLinesAreWrittenWhenKeptAndNeverWhenDropped)
{
    out(771, 0x8B, 0);
    // Called once for the whole test: holding stays on after drop_held and keep_held, which is why
    // the write at 6 is held again without another call.
    trace->hold();
    out(768, 1, 1); // run 1: dropped
    in(769, 2);
    trace->drop_held();
    board.answer_always(769, 0x44);
    out(768, 2, 3); // run 2: kept
    in(769, 4);
    in(769, 5);
    // The read at 5 repeats the one at 4 and is a run of one at this point, so it comes out as a
    // plain line. With the write at 3 and the first line at 0 that makes the four lines checked
    // after the flush.
    trace->keep_held();
    out(768, 4, 6); // run 3: left held, written by close
    trace->flush();
    EXPECT_EQ(lines().size(), 4u) << "a flush writes nothing held";
    trace->close();
    EXPECT_EQ(board.log.size(), 7u) << "every access reaches the board, held or not";
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           R"({"t_us":0,"dir":"out","port":771,"value":139})",
                           R"({"t_us":3,"dir":"out","port":768,"value":2})",
                           R"({"t_us":4,"dir":"in","port":769,"value":68})",
                           R"({"t_us":5,"dir":"in","port":769,"value":68})",
                           R"({"t_us":6,"dir":"out","port":768,"value":4})",
                       }));
}

TEST_F(Trace, RunsOfEveryLengthCutByFlushes)
{
    struct Case {
        int accesses_before_flush; // identical reads after the first, before the flush
        std::string expected_second_line;
    };
    const std::vector<Case> cases{
        {1, R"({"t_us":1,"dir":"in","port":768,"value":9})"},
        {2, R"({"t_us":1,"dir":"in","port":768,"value":9,"count":2,"last_us":2})"},
        {3, R"({"t_us":1,"dir":"in","port":768,"value":9,"count":3,"last_us":3})"},
    };
    for (const Case& c : cases) {
        // Each case needs an empty file and a trace with no earlier access, so the fixture is torn
        // down and set up by hand. The board is not renewed, but its answer is 9 in every case.
        TearDown();
        SetUp();
        board.answer_always(768, 9);
        // The bound is inclusive: with 2 before the flush the reads are at 0, 1 and 2. The first
        // has its own line and the run covers 1 and 2, so there are two lines in the file whatever
        // the run's length.
        for (int k = 0; k <= c.accesses_before_flush; ++k) in(768, k);
        trace->flush();
        const auto got = lines();
        ASSERT_EQ(got.size(), 2u) << c.accesses_before_flush;
        EXPECT_EQ(got[1], c.expected_second_line) << c.accesses_before_flush;
    }
}

TEST_F(Trace, AFullDiskIsToldWithTheLinesThatReachedTheFile)
{
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Replaces the fixture's trace with one whose stream opens normally but can write nothing. The
    // lines are still buffered when problem() is first asked, so it is empty until the flush meets
    // the error.
    trace = std::make_unique<platform::host::PortTrace>(&board, full, true, clock);
    in(768, 0);
    out(768, 1, 1);
    EXPECT_EQ(trace->problem(), "");
    trace->flush();
    EXPECT_EQ(trace->problem(), "trace file is incomplete: No space left on device (0 of 2 lines reached it)");
    in(768, 2);
    trace->close();
    // The read after the failure raises the total from 2 to 3 while the lines that arrived stay at
    // 0: accesses go on being counted once the file has failed.
    EXPECT_EQ(trace->problem(), "trace file is incomplete: No space left on device (0 of 3 lines reached it)");
}

TEST_F(Trace, OpenNamesThePathInTheProblem)
{
    std::string error;
    // Opening /dev/full succeeds, since only writing to it fails, so the error appears at close
    // and not here. Compared with a trace built on a bare stream, the message gains the path.
    auto t = platform::host::PortTrace::open("/dev/full", &board, clock, nullptr, &error);
    ASSERT_NE(t, nullptr) << error;
    t->in(768);
    t->close();
    EXPECT_EQ(t->problem(), "trace file '/dev/full' is incomplete: No space left on device (0 of 1 lines reached it)");
}

// The lines of a trace whose path names another file, or none, at the end are not where the user
// looks for them: told with their number. A file put back under its name is whole again.
TEST_F(Trace, AFileNoLongerAtItsPathIsToldWithTheLinesLost)
{
    std::string error;
    auto t = platform::host::PortTrace::open(path, &board, clock, nullptr, &error);
    ASSERT_NE(t, nullptr) << error;
    t->in(768);
    t->out(769, 1);
    const std::string moved = path + ".moved";
    ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
    t->flush();
    const std::string told =
        "trace file '" + path + "' was moved or removed while it was written: its 2 lines are lost there";
    EXPECT_EQ(t->problem(), told);
    ASSERT_EQ(std::rename(moved.c_str(), path.c_str()), 0);
    t->flush();
    EXPECT_EQ(t->problem(), "");
    std::ofstream(moved) << "another file now has the name\n";
    ASSERT_EQ(std::rename(moved.c_str(), path.c_str()), 0);
    t->in(770);
    t->close();
    EXPECT_EQ(t->problem(),
              "trace file '" + path + "' was moved or removed while it was written: its 3 lines are lost there");
}

TEST_F(Trace, OpenReportsAFileItCannotWrite)
{
    std::string error;
    auto t = platform::host::PortTrace::open("/nonexistent-dir/trace.jsonl", &board, clock, nullptr, &error);
    EXPECT_EQ(t, nullptr);
    EXPECT_NE(error.find("/nonexistent-dir/trace.jsonl"), std::string::npos) << error;
}

} // namespace
