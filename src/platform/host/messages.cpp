// The program's name and the two ways to tell the user something went wrong.
#include "platform/host/messages.h"

#include "platform/cp437.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace platform::host {

namespace {

// A fixed buffer, not a std::string: messages may still be written from exit hooks after static
// objects are destroyed.
char name_buffer[64] = "vx420";

void vwarn(std::FILE* stream, const char* format, std::va_list args)
{
    std::va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(name_buffer);
    line += ": ";
    if (length > 0) {
        const std::size_t start = line.size();
        line.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(line.data() + start, static_cast<std::size_t>(length) + 1, format, args);
        line.resize(start + static_cast<std::size_t>(length));
    }
    line = escaped_controls(line);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

} // namespace

void set_program_name(std::string_view name)
{
    const std::size_t n = std::min(name.size(), sizeof name_buffer - 1);
    std::memcpy(name_buffer, name.data(), n);
    name_buffer[n] = '\0';
}

const char* program_name() { return name_buffer; }

void warn(std::FILE* stream, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    vwarn(stream, format, args);
    va_end(args);
}

void die(int status, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    vwarn(stderr, format, args);
    va_end(args);
    std::exit(status);
}

std::string quoted_value(std::string_view text)
{
    // Enough for any path or value a person types; a longer one is cut and says so. Counted in
    // UTF-8 characters (a stray byte counts as one), so no character is cut in two.
    constexpr std::size_t shown = 80;
    std::size_t characters = 0, cut = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
        platform::next_utf8(text, at);
        if (characters + 1 == shown) cut = at;
    }
    if (characters <= shown) return "'" + escaped_controls(text) + "'";
    return "'" + escaped_controls(text.substr(0, cut)) + "'... (" + std::to_string(characters) + " characters)";
}

std::string escaped_controls(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&](std::string_view bytes) {
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            const char digits[] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                                   static_cast<char>('0' + (b & 7))};
            shown.append(digits, sizeof digits);
        }
    };
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const std::optional<char32_t> c = platform::next_utf8(text, at);
        const std::string_view bytes = text.substr(start, at - start);
        if (!c || *c < 0x20 || (*c >= 0x7F && *c < 0xA0)) escape(bytes);
        else shown.append(bytes);
    }
    return shown;
}

} // namespace platform::host
