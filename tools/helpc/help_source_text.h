// How help source text stands for code page 437 bytes: UTF-8 characters read as the bytes
// whose glyphs they are, and bytes written back as UTF-8 or escapes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace helpc {

struct TextProblem {
    int index; // the character's place in the line, counted in characters from 0
    std::string message;
};

// One source line as code page 437, one byte per character, so that byte i of the result is the
// character in column i + 1. ASCII stays as it is; other characters become the byte with their
// glyph. Bytes that are not UTF-8, characters without a code page 437 form and glyphs a page
// cannot show (those of the tab and line end bytes) are problems and stand as '?'. At most
// max_line_problems of them are kept; the rest are counted in more.
inline constexpr std::size_t max_line_problems = 100;
std::string code_page_line(std::string_view utf8, std::vector<TextProblem>& problems, std::size_t& more);

// Appends one byte of a title or body line as source: printable ASCII as it is, a backslash and
// a tab escaped, glyphs as UTF-8, and the bytes no glyph shows plainly (0, line ends, 255) as
// \xHH.
void append_source_byte(std::string& out, char byte);

} // namespace helpc
