// How every executable speaks to its user: "<program>: <message>" on its error stream. The name is
// set once where a command begins, so that no message spells it by hand and a library's message
// names whichever program it runs in.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform::host {

// The running program's name for the messages below ("vx420-io"); longer names are cut at 63
// bytes. Until it is set, messages say "vx420".
void set_program_name(std::string_view name);
const char* program_name();

// "<program>: <formatted text>\n" to stream, in one write so that lines of two threads stay whole.
[[gnu::format(printf, 2, 3)]] void warn(std::FILE* stream, const char* format, ...);

// The same on stderr, then the process ends with status through exit() (its exit hooks run).
[[noreturn, gnu::format(printf, 2, 3)]] void die(int status, const char* format, ...);

// A value the user gave, as a message quotes it: in single quotes, cut to a readable length.
std::string quoted_value(std::string_view text);

} // namespace platform::host
