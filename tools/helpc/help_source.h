// The help compiler's model of a help file: topics with their window and pages, each page a
// title, body lines (links in backquotes) and the link targets; read from and written as source.
//
// Source syntax, one statement a line:
//   # a comment (outside pages), blank lines are ignored
//   topic 2 left 5 top 3 width 60 height 10
//   page
//   title The board
//   |a body line with a `link`{6} and a `dead end`{-1}
//   end
// A body line is everything after "|". The source is UTF-8; each character of a title or body
// line becomes the code page 437 byte with its glyph (é, ─, ↑). Escapes: \\ a backslash,
// \t a tab, \xHH any byte. A backquote opens and closes a link; the closing one is followed at
// once by the target topic in braces.
#pragma once

#include "help/help_topics.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace helpc {

struct PageSource {
    std::string title;              // bytes, without the line end
    std::vector<std::string> lines; // bytes, backquotes included, without the line ends
    std::vector<std::int16_t> targets;
};

struct TopicSource {
    int number = 0;
    std::int16_t left = 0, top = 0, width = 0, height = 0;
    std::vector<PageSource> pages;
    int source_line = 0; // where the topic began, for messages
};

struct HelpSource {
    std::vector<TopicSource> topics; // in ascending topic number
};

struct SourceError {
    int line;   // from 1
    int column; // from 1, counted in characters
    std::string message;
};

// Parses source text and checks it against every limit of the binary format. Every error found
// is added to errors, in the order of lines and columns, up to max_kept_errors; those beyond are
// counted in *not_kept when it is given. The model is good only when there is none. A UTF-8
// byte order mark is passed over; a UTF-16 or UTF-32 source is one error naming its encoding.
inline constexpr std::size_t max_kept_errors = 1000;
HelpSource parse_help_source(std::string_view text, std::vector<SourceError>& errors, std::size_t* not_kept = nullptr);

// Text in UTF-16 or UTF-32, by its byte order mark or by the zero bytes of ASCII in it: the
// encoding's name ("UTF-16LE"), or empty.
std::string_view wide_encoding(std::string_view text);

// The topics the program opens that the model does not define.
std::vector<HelpTopicUse> missing_topics(const HelpSource& source);

// Writes a model as source text that parse_help_source reads back to the same model.
std::string write_help_source(const HelpSource& source);

// Width of a body line or title on screen: tabs count 8, backquotes nothing.
int shown_width(std::string_view bytes);

} // namespace helpc
