// UTF-8 help source to code page 437 and back, character by character.
#include "help_source_text.h"

#include "platform/cp437.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace helpc {

namespace {

std::string code_point(char32_t u)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(u));
    return hex;
}

} // namespace

std::string code_page_line(std::string_view utf8, std::vector<TextProblem>& kept, std::size_t& more)
{
    // A line of nothing but bad bytes must not cost a message per byte.
    struct Problems {
        std::vector<TextProblem>& kept;
        std::size_t& more;
        void push_back(TextProblem p)
        {
            if (kept.size() < max_line_problems) kept.push_back(std::move(p));
            else ++more;
        }
    } problems{kept, more};
    more = 0;
    std::string out;
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::size_t start = at;
        const int index = static_cast<int>(out.size());
        const auto u = platform::next_utf8(utf8, at);
        if (!u) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(utf8[start]));
            problems.push_back({index, std::string("byte ") + hex + " is not UTF-8; the source is read as UTF-8"});
            out.push_back('?');
            continue;
        }
        if (*u < 128) {
            out.push_back(static_cast<char>(*u));
            continue;
        }
        const std::string shown = "'" + std::string(utf8.substr(start, at - start)) + "' (" + code_point(*u) + ")";
        const auto byte = platform::cp437_byte(*u);
        if (!byte) {
            problems.push_back({index, shown + " has no code page 437 form"});
            out.push_back('?');
        } else if (*byte == 9 || *byte == 10 || *byte == 13) {
            problems.push_back({index, shown + " is code page 437 byte " + std::to_string(*byte) +
                                           ", which a page reads as a " + (*byte == 9 ? "tab" : "line end")});
            out.push_back('?');
        } else {
            out.push_back(static_cast<char>(*byte));
        }
    }
    return out;
}

void append_source_byte(std::string& out, char byte)
{
    const auto b = static_cast<unsigned char>(byte);
    if (byte == '\\') {
        out += "\\\\";
    } else if (byte == '\t') {
        out += "\\t";
    } else if (b >= 32 && b < 127) {
        out.push_back(byte);
    } else if (b == 0 || b == 10 || b == 13 || b == 255) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
    } else {
        platform::append_utf8(out, platform::cp437_unicode(b));
    }
}

} // namespace helpc
