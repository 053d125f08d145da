// The program's messages: the name once in front, the text whole, a failure's status kept.
#include "platform/host/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Captures in memory what a message function writes to a stream and compares the whole text, name
// and newline included. written_by takes a plain function pointer, so the lambdas given to it
// cannot capture anything. The program name is shared by the whole process, so each test sets its
// own before it checks a message; die ends the process and is therefore run as a gtest exit test.
std::string written_by(void (*write)(std::FILE*))
{
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = ::open_memstream(&data, &size);
    write(stream);
    // Closing comes before data and size are read: open_memstream brings them up to date only on a
    // flush or close, and the buffer is then the caller's to free.
    std::fclose(stream);
    std::string text(data, size);
    std::free(data);
    return text;
}

TEST(ProgramMessages, EachLineStartsWithTheProgramsName)
{
    platform::host::set_program_name("vx420-io");
    EXPECT_EQ(written_by([](std::FILE* s) { platform::host::warn(s, "--base %s: not a number", "0x3g0"); }),
              "vx420-io: --base 0x3g0: not a number\n");
    EXPECT_EQ(written_by([](std::FILE* s) { platform::host::warn(s, "%s", ""); }), "vx420-io: \n");
    const std::string long_text(5000, 'x');
    EXPECT_EQ(written_by([](std::FILE* s) { platform::host::warn(s, "%s", std::string(5000, 'x').c_str()); }),
              "vx420-io: " + long_text + "\n");
}

TEST(ProgramMessages, ALongNameIsCutAndTheDefaultIsTheProjects)
{
    platform::host::set_program_name(std::string(100, 'n'));
    EXPECT_EQ(std::string(platform::host::program_name()), std::string(63, 'n'));
    platform::host::set_program_name("vx420-trace");
    EXPECT_STREQ(platform::host::program_name(), "vx420-trace");
}

// A value echoed in a message may hold anything a shell passes: what a terminal would take as a
// command is shown as octal escapes, and escaping what is shown changes nothing more.
TEST(ProgramMessages, ControlCharactersAreShownEscaped)
{
    const struct {
        std::string given, shown;
    } cases[] = {
        {"\033]2;x\a", "\\033]2;x\\007"},
        {"tab\there\r\n", "tab\\011here\\015\\012"},
        {"del\x7F", "del\\177"},
        {"\xC2\x9B"
         "2J",
         "\\302\\2332J"},                       // C1 CSI in UTF-8
        {"lone\x9B", "lone\\233"},              // a byte that is no UTF-8
        {"caf\u00E9 \\033", "caf\u00E9 \\033"}, // letters and a typed backslash as they are
        {std::string("nul\0x", 5), "nul\\000x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::host::escaped_controls(c.given), c.shown) << c.shown;
        EXPECT_EQ(platform::host::escaped_controls(c.shown), c.shown);
        EXPECT_EQ(platform::host::quoted_value(c.given), "'" + c.shown + "'");
    }
    platform::host::set_program_name("vx420-io");
    EXPECT_EQ(written_by([](std::FILE* s) { platform::host::warn(s, "unexpected argument %s", "\033[2J"); }),
              "vx420-io: unexpected argument \\033[2J\n");
}

TEST(ProgramMessagesDeathTest, DieSaysWhyAndEndsWithItsStatus)
{
    platform::host::set_program_name("vx420-selftest");
    EXPECT_EXIT(platform::host::die(3, "the I/O ports cannot be reached"), testing::ExitedWithCode(3),
                "^vx420-selftest: the I/O ports cannot be reached\n$");
}

} // namespace
