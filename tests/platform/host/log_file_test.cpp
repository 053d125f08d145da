// Checked line files: what reached the file is counted exactly, a failure is told with its reason.
#include "platform/host/log_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Drives LogFile over mkstemp files and reads them back by path, so the checks see only what has
// left the log's buffer. read_all opens the file anew at each call, which lets a read between two
// adds show the state at that moment. The failure test swaps the target of the descriptor under a
// live log, then compares its counts, its message and the file's text.
std::string read_all(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(LogFile, LinesReachTheFileOnFlushAndWhenTheBufferFills)
{
    char name[] = "/tmp/vx420-log-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    {
        // The last argument is the buffer limit in bytes: "abc\n" is 4, below 8, and stays
        // buffered; "defgh\n" brings the total to 10, so both lines are written without a flush.
        platform::host::LogFile log(fd, true, "log", 8);
        log.add("abc\n");
        EXPECT_EQ(read_all(name), "") << "buffered below the limit";
        log.add("defgh\n");
        EXPECT_EQ(read_all(name), "abc\ndefgh\n") << "written once the limit is reached";
        log.add("i\n");
        EXPECT_TRUE(log.flush());
        EXPECT_EQ(read_all(name), "abc\ndefgh\ni\n");
        EXPECT_EQ(log.lines_reached(), 3u);
        EXPECT_EQ(log.problem(), "");
    }
    ::unlink(name);
}

TEST(LogFile, AFailureCountsTheLinesBeforeItAndDropsTheRest)
{
    char name[] = "/tmp/vx420-log-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    platform::host::LogFile log(fd, true, "tone log 'x'");
    for (const char* line : {"1 440\n", "2 0\n", "3 880\n"}) log.add(line);
    ASSERT_TRUE(log.flush());
    // The disk fills up: from now on the same descriptor writes to /dev/full.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // dup2 keeps the descriptor's number but points it at /dev/full, so the three flushed lines
    // stay in the file and the next write fails with ENOSPC.
    ASSERT_EQ(::dup2(full, fd), fd);
    ::close(full);
    log.add("4 0\n");
    log.add("5 220\n");
    EXPECT_FALSE(log.flush());
    EXPECT_TRUE(log.failed());
    log.add("6 0\n");
    EXPECT_FALSE(log.flush());
    EXPECT_EQ(log.lines_reached(), 3u);
    // The line added after the failure counts too: 4, 5 and 6 are lost, which gives 3 of 6.
    EXPECT_EQ(log.lines_lost(), 3u);
    EXPECT_EQ(log.problem(), "tone log 'x' is incomplete: No space left on device (3 of 6 lines reached it)");
    EXPECT_EQ(read_all(name), "1 440\n2 0\n3 880\n");
    ::unlink(name);
}

TEST(LogFile, OpenForWritingSaysWhy)
{
    std::string error;
    EXPECT_EQ(platform::host::LogFile::open_for_writing("/nonexistent-dir/x", &error), -1);
    EXPECT_EQ(error, "No such file or directory");
}

} // namespace
