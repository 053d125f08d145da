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
// Control characters in the text are shown escaped (see escaped_controls): a message echoes
// paths and values the user gave, and none of them may reach the terminal as a command.
[[gnu::format(printf, 2, 3)]] void warn(std::FILE* stream, const char* format, ...);

// The same on stderr, then the process ends with status through exit() (its exit hooks run).
[[noreturn, gnu::format(printf, 2, 3)]] void die(int status, const char* format, ...);

// A value the user gave, as a message quotes it: in single quotes, cut to a readable length,
// its control characters escaped.
std::string quoted_value(std::string_view text);

// text with every byte a terminal could take as a command written as a backslash and three
// octal digits (ESC as \033): the C0 controls, DEL, the C1 controls in their UTF-8 form, and
// bytes that are no UTF-8 (a lone 0x9B is CSI to an 8-bit terminal). Printable text, UTF-8
// letters included, is kept as it is, and so is a backslash, so that escaping twice changes
// nothing more.
std::string escaped_controls(std::string_view text);

} // namespace platform::host
