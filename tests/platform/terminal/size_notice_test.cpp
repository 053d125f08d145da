// The too-small notice wrapped to the terminal's width: the sizes are seen down to 20 x 5.
#include "platform/terminal/size_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::terminal::size_notice_lines;
using Lines = std::vector<std::string>;

TEST(SizeNotice, WordsWrapWithinTheWidthAndTheSizesComeFirst)
{
    EXPECT_EQ(size_notice_lines(79, 25),
              (Lines{"This program needs a terminal of at least 80 x 25; this one is 79 x 25.",
                     "Keys are ignored until it is large enough."}));
    EXPECT_EQ(size_notice_lines(40, 10),
              (Lines{"This program needs a terminal of at", "least 80 x 25; this one is 40 x 10.",
                     "Keys are ignored until it is large", "enough."}));
    EXPECT_EQ(size_notice_lines(20, 5), (Lines{"This program needs a", "terminal of at least", "80 x 25; this one is",
                                               "20 x 5.", "Keys are ignored"}));
    // Rows run out: the lines that fit; a word wider than the terminal is cut.
    EXPECT_EQ(size_notice_lines(20, 2), (Lines{"This program needs a", "terminal of at least"}));
    EXPECT_EQ(size_notice_lines(5, 3), (Lines{"This", "progr", "am"}));
    EXPECT_TRUE(size_notice_lines(0, 5).empty());
    for (int width = 1; width <= 80; ++width)
        for (const std::string& line : size_notice_lines(width, 25))
            EXPECT_LE(line.size(), std::size_t(width)) << width;
}

} // namespace
