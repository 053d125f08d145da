// Code page 437 as Unicode both ways, and the UTF-8 the help compiler reads and writes.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Cp437, EveryGlyphFindsItsByteAndSurvivesUtf8)
{
    for (int ch = 1; ch < 256; ++ch) {
        const auto byte = static_cast<std::uint8_t>(ch);
        const char32_t u = platform::cp437_unicode(byte);
        EXPECT_EQ(platform::cp437_byte(u), byte) << ch;
        std::string utf8;
        platform::append_utf8(utf8, u);
        std::size_t at = 0;
        EXPECT_EQ(platform::next_utf8(utf8, at), u) << ch;
        EXPECT_EQ(at, utf8.size()) << ch;
    }
    EXPECT_EQ(platform::cp437_byte(U' '), 32); // the blank of byte 0 is read as 32
    EXPECT_EQ(platform::cp437_byte(U'\u2302'), 127);
    EXPECT_EQ(platform::cp437_byte(U'\u263A'), 1);
    EXPECT_FALSE(platform::cp437_byte(U'\u20AC').has_value()); // euro sign
    EXPECT_FALSE(platform::cp437_byte(U'\t').has_value());
}

TEST(Cp437, MalformedUtf8GivesNothingAndStepsOneByte)
{
    struct Case {
        std::string bytes;
        std::optional<char32_t> value;
        std::size_t next;
    };
    const std::vector<Case> cases = {
        {"a", U'a', 1},
        {"\xC3\xA9", U'\u00E9', 2},
        {"\xE2\x94\x80", U'\u2500', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xE9t", std::nullopt, 1},            // a Latin-1 byte
        {"\xC3", std::nullopt, 1},             // cut off
        {"\xE2\x94", std::nullopt, 1},         // cut off
        {"\xC0\xAF", std::nullopt, 1},         // overlong
        {"\xE0\x80\xAF", std::nullopt, 1},     // overlong
        {"\xED\xA0\x80", std::nullopt, 1},     // a surrogate
        {"\xF4\x90\x80\x80", std::nullopt, 1}, // beyond U+10FFFF
        {"\x80", std::nullopt, 1},             // a continuation byte alone
    };
    for (const auto& c : cases) {
        std::size_t at = 0;
        EXPECT_EQ(platform::next_utf8(c.bytes, at), c.value) << testing::PrintToString(c.bytes);
        EXPECT_EQ(at, c.next) << testing::PrintToString(c.bytes);
    }
}

} // namespace
