// The help file reader. The file comes from outside: every count, length and offset is cut to
// what the fixed buffers hold, and bytes beyond the end of the file read as absent.
#include "help/help_file.h"

#include <algorithm>
#include <cstddef>

std::unique_ptr<platform::File> help_file;
std::array<std::uint32_t, help_max_topics> topic_offsets{};
std::int16_t help_topic_count = 0;
std::array<std::uint8_t, help_max_text> page_text{};
std::int16_t text_length = 0;
std::int16_t target_count = 0;
std::array<std::int16_t, help_max_targets> link_targets{};

namespace {

// Reads up to count bytes, as many as the file still has.
std::size_t read_bytes(platform::File& file, std::uint8_t* buffer, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        const std::size_t n = file.read(buffer + got, count - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

// A count from the file, cut to 0 .. limit.
int cut_count(std::int16_t count, int limit) { return std::clamp<int>(count, 0, limit); }

} // namespace

std::int16_t read_help_word(platform::File& file)
{
    std::uint8_t b[2] = {0, 0};
    read_bytes(file, b, 2);
    return static_cast<std::int16_t>(b[0] | (b[1] << 8));
}

namespace {

// A help file as written: a topic table that holds topics and is not cut short, each record
// starting inside the file or at its end (where the compiler points the numbers it has no
// topic for). A topic that cannot be shown is the viewer's to refuse; a table pointing past
// the end is a file cut short or overwritten.
bool serves_as_help(platform::File& file)
{
    const int wanted = cut_count(read_help_word(file), help_max_topics);
    if (!file.seek(0, true)) return false;
    read_topic_table(topic_offsets, file);
    if (help_topic_count == 0 || help_topic_count < wanted) return false;
    for (int topic = 0; topic < help_topic_count; ++topic) {
        const std::int64_t offset = topic_offsets[static_cast<std::size_t>(topic)];
        std::uint8_t byte;
        if (offset > 0 && (!file.seek(offset - 1, true) || file.read(&byte, 1) != 1)) return false;
    }
    return file.seek(0, true);
}

} // namespace

std::unique_ptr<platform::File> open_help_file(bool* damaged)
{
    if (damaged) *damaged = false;
    std::size_t place = 0;
    while (auto file = file_open_read_from(help_file_name, &place)) {
        if (serves_as_help(*file)) return file;
        if (damaged) *damaged = true;
    }
    return nullptr;
}

void read_topic_table(std::array<std::uint32_t, help_max_topics>& offsets, platform::File& file)
{
    offsets.fill(0);
    const int wanted = cut_count(read_help_word(file), help_max_topics);
    int held = 0;
    // An offset cut short by the end of the file is no offset: the table ends before it.
    while (held < wanted) {
        std::uint8_t b[4];
        if (read_bytes(file, b, 4) < 4) break;
        offsets[static_cast<std::size_t>(held++)] =
            static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    help_topic_count = static_cast<std::int16_t>(held);
}

bool help_window_fits(const HelpTopic& t)
{
    return t.left >= 1 && t.top >= 1 && t.width >= help_min_width && t.height >= 1 &&
           t.left + t.width + 3 <= help_last_column && t.top + t.height + 3 <= help_last_row;
}

bool read_help_topic(const std::array<std::uint32_t, help_max_topics>& offsets, platform::File& file, int topic,
                     int page, HelpTopic& out)
{
    out = HelpTopic{};
    if (topic < 0 || topic >= help_topic_count || page < 0 || page >= help_max_pages) return false;
    const std::uint32_t record = offsets[static_cast<std::size_t>(topic)];
    if (!file.seek(record, true)) return false;
    out.left = read_help_word(file);
    out.top = read_help_word(file);
    out.width = read_help_word(file);
    out.height = read_help_word(file);
    if (!help_window_fits(out)) return false;

    const std::int16_t pages_in_file = read_help_word(file);
    out.page_count = static_cast<std::int16_t>(cut_count(pages_in_file, help_max_pages));
    for (int p = 0; p < out.page_count; ++p) out.page_offsets[static_cast<std::size_t>(p)] = read_help_word(file);
    if (page >= out.page_count) return false;

    // The offset counts from the end of the whole page table, also of one longer than we keep.
    out.page_position = help_layout::page_at(record, pages_in_file, out.page_offsets[static_cast<std::size_t>(page)]);
    return out.page_position >= 0;
}

void read_page_text(platform::File& file, const HelpTopic& record)
{
    text_length = 0;
    if (!file.seek(record.page_position, true)) return;
    const std::int16_t length_in_file = read_help_word(file);
    const int wanted = cut_count(length_in_file, help_max_text);
    text_length = static_cast<std::int16_t>(read_bytes(file, page_text.data(), static_cast<std::size_t>(wanted)));
    // The targets follow the whole text, also the part beyond what page_text holds.
    if (length_in_file > wanted) file.seek(length_in_file - wanted, false);
}

void read_link_targets(platform::File& file)
{
    const int wanted = cut_count(read_help_word(file), help_max_targets);
    int held = 0;
    while (held < wanted) {
        std::uint8_t b[2];
        if (read_bytes(file, b, 2) < 2) break;
        link_targets[static_cast<std::size_t>(held++)] = static_cast<std::int16_t>(b[0] | (b[1] << 8));
    }
    target_count = static_cast<std::int16_t>(held);
}

void reset_help_file_state()
{
    help_file.reset();
    topic_offsets.fill(0);
    help_topic_count = 0;
    page_text.fill(0);
    text_length = 0;
    target_count = 0;
    link_targets.fill(0);
}
