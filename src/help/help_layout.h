// The layout of the help file, as its reader, the help compiler and the help checker all take
// it. Numbers are little-endian: words are 16 bits, offsets 32 bits.
//   the file:       topic_count (word), then one offset (from the file's start) per topic's record
//   a topic record: left, top, width, height, page_count (words), then page_count page offsets
//                   (words), each counted from the end of the page table
//   a page:         text_length (word), the text (the title, then each body line, ended by LF CR),
//                   target_count (word), then one target topic (word) per link
#pragma once

#include <cstdint>

// What the reader can hold; a file beyond these limits is cut to them or its topic refused.
constexpr int help_max_topics = 101;
constexpr int help_max_pages = 10;
constexpr int help_max_text = 2080;
constexpr int help_max_title = 79;
constexpr int help_max_line = 79;
constexpr int help_max_links = 20;
constexpr int help_max_link_text = 59;
constexpr int help_max_targets = 20;
constexpr int help_last_row = 24; // row 25 carries the status line
// The title row, between the frame's sides, is width + 2 cells; it holds at least "HELP: ".
constexpr int help_min_width = 4;
constexpr int help_last_column = 80;

namespace help_layout {

inline constexpr int word_bytes = 2;
inline constexpr int offset_bytes = 4;

// Where topic's offset stands in the topic table.
constexpr std::int64_t topic_offset_at(std::int64_t topic) { return word_bytes + offset_bytes * topic; }

// A topic record's fields, from the record's start; the page table follows the header.
inline constexpr int record_left = 0, record_top = 2, record_width = 4, record_height = 6, record_page_count = 8;
inline constexpr int record_header_bytes = 10;

constexpr std::int64_t page_offset_at(std::int64_t record, std::int64_t page)
{
    return record + record_header_bytes + word_bytes * page;
}

// A page's start from its offset in the table: past the whole table of page_count entries.
constexpr std::int64_t page_at(std::int64_t record, std::int64_t page_count, std::int64_t offset)
{
    return page_offset_at(record, page_count) + offset;
}

constexpr std::int64_t page_text_at(std::int64_t page) { return page + word_bytes; }
constexpr std::int64_t targets_at(std::int64_t page, std::int64_t text_length)
{
    return page_text_at(page) + text_length;
}
constexpr std::int64_t target_at(std::int64_t targets, std::int64_t k) { return targets + word_bytes + word_bytes * k; }

} // namespace help_layout
