// The help file reader: the topic table, a topic's window and page table, a page's text and
// its link targets, read from "VX420DG.F1" and held in fixed buffers that no file can overrun.
#pragma once

#include "help/help_layout.h"
#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

constexpr std::string_view help_file_name = "VX420DG.F1";

// Reader state, read afresh each time the viewer opens the file and each time a page is shown.
extern std::unique_ptr<platform::File> help_file;
extern std::array<std::uint32_t, help_max_topics> topic_offsets;
extern std::int16_t help_topic_count; // topics the table holds, 0 to 101
extern std::array<std::uint8_t, help_max_text> page_text;
extern std::int16_t text_length; // bytes of page_text that belong to the page on screen
extern std::int16_t target_count;
extern std::array<std::int16_t, help_max_targets> link_targets;

// A topic's record up to its page table, as read from the file.
struct HelpTopic {
    std::int16_t left, top, width, height;
    std::int16_t page_count; // entries kept, at most 10
    std::array<std::int16_t, help_max_pages> page_offsets;
    std::int64_t page_position; // absolute file offset of the page asked for
};

// The first help file in the lookup order that can be read as one: its topic table holds
// topics and each of them reads. A file found that cannot (cut short, overwritten) is passed
// over for the next place; damaged tells whether one was (when none served, the error names it).
std::unique_ptr<platform::File> open_help_file(bool* damaged = nullptr);
void read_topic_table(std::array<std::uint32_t, help_max_topics>& offsets, platform::File& file);

// Whether the window of a topic lies on the screen, rows 1 to 24 and columns 1 to 80.
bool help_window_fits(const HelpTopic& topic);

// Reads the record of a topic and finds the page asked for. False (nothing to show) for a topic
// outside the table, a window off the screen, a page not in the topic's page table, or a page
// that would start before the file does.
bool read_help_topic(const std::array<std::uint32_t, help_max_topics>& offsets, platform::File& file, int topic,
                     int page, HelpTopic& out);

// Reads the text of the page found by read_help_topic into page_text and leaves the file just
// behind the text, where its link targets follow.
void read_page_text(platform::File& file, const HelpTopic& record);

void read_link_targets(platform::File& file);

// A 16-bit word, little-endian; bytes beyond the end of the file read as 0.
std::int16_t read_help_word(platform::File& file);

void reset_help_file_state();
