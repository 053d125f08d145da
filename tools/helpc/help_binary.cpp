// Encoding the help compiler's model as the binary help file, and decoding such a file again
// for --dump, reading it the way the viewer does: title to the first LF, two-byte line ends.
#include "help_binary.h"

#include "help/help_layout.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace helpc {

namespace {

// Keeps the low 16 bits, low byte first: 2080 goes out as 20 08 in hex. A target of -1 becomes FF
// FF, which ByteReader::word turns back into -1.
void put_word(std::vector<std::uint8_t>& out, int value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Overwrites four bytes that must already exist, low byte first. The vector does not grow, so a
// topic's offset can be filled in once its place is known.
void put_dword(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
}

// The order LF, CR matters: a reader ends the title at the first LF and then steps over two bytes.
void put_line(std::vector<std::uint8_t>& out, const std::string& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.push_back(10);
    out.push_back(13);
}

// The text is built apart because its length goes in front of it. Title "A" and one line "hi" make
// 3 + 4 = 7 bytes of text, so without links the page takes 2 + 7 + 2 = 11 bytes.
std::vector<std::uint8_t> page_bytes(const PageSource& page)
{
    std::vector<std::uint8_t> text;
    put_line(text, page.title);
    for (const auto& line : page.lines) put_line(text, line);
    std::vector<std::uint8_t> out;
    put_word(out, static_cast<int>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    put_word(out, static_cast<int>(page.targets.size()));
    for (auto t : page.targets) put_word(out, t);
    return out;
}

} // namespace

std::vector<std::uint8_t> encode_help_file(const HelpSource& source)
{
    // The last topic must have the highest number, since it alone sizes the table and the present
    // flags. Topics 0, 2 and 5 give a count of 6, with 1, 3 and 4 left out.
    const int count = source.topics.empty() ? 0 : source.topics.back().number + 1;
    std::vector<std::uint8_t> out;
    put_word(out, count);
    // Reserves the whole topic table as zeros, so that the first record starts right behind it and
    // each entry can be overwritten later.
    out.resize(static_cast<std::size_t>(help_layout::topic_offset_at(count)), 0);
    std::vector<bool> present(static_cast<std::size_t>(count), false);
    for (const auto& topic : source.topics) {
        // The entry is taken from the size before any of the record is appended, so it is the
        // record's own start.
        put_dword(out, static_cast<std::size_t>(help_layout::topic_offset_at(topic.number)),
                  static_cast<std::uint32_t>(out.size()));
        present[static_cast<std::size_t>(topic.number)] = true;
        for (int v : {topic.left, topic.top, topic.width, topic.height}) put_word(out, v);
        put_word(out, static_cast<int>(topic.pages.size()));
        std::vector<std::vector<std::uint8_t>> pages;
        // Page offsets count from the end of the page table, not from the record. Pages of 11 and
        // 20 bytes get offsets 0 and 11. The page bytes wait in pages because the whole table must
        // come before them.
        int offset = 0;
        for (const auto& page : topic.pages) {
            pages.push_back(page_bytes(page));
            put_word(out, offset);
            offset += static_cast<int>(pages.back().size());
        }
        for (const auto& p : pages) out.insert(out.end(), p.begin(), p.end());
    }
    // This has to follow the records: only now is the size the final one, which readers compare an
    // entry with to see that a topic is left out.
    for (int t = 0; t < count; ++t)
        if (!present[static_cast<std::size_t>(t)])
            put_dword(out, static_cast<std::size_t>(help_layout::topic_offset_at(t)),
                      static_cast<std::uint32_t>(out.size()));
    return out;
}

namespace {

// A page's text as the viewer reads it: the title up to the first LF, then lines each ended by
// a two-byte line end. What the viewer would show differently from the bytes is warned of.
void split_page_text(const std::string& text, const std::string& where, PageSource& page,
                     std::vector<std::string>& warnings)
{
    std::size_t i = text.find('\n');
    if (i == std::string::npos) {
        warnings.push_back(where + "the title line has no LF");
        // Makes the whole text the title. The loop below then starts past the end and adds no
        // lines.
        i = text.size();
    }
    page.title = text.substr(0, i);
    std::string line;
    // Steps over the title's LF and the byte after it. In "T", LF, CR, "ab", LF, CR the LF is at
    // 1, so the body starts at 3.
    for (i += 2; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            // The byte after a line end is skipped whatever it is: LF followed by "x" loses the
            // "x". A line end that is the last byte of the text has no partner and gives no
            // warning.
            if (i + 1 < text.size() && text[i + 1] != (c == '\n' ? '\r' : '\n'))
                warnings.push_back(where + "a lone line end swallows a byte; written as LF CR");
            page.lines.push_back(line);
            line.clear();
            ++i;
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) warnings.push_back(where + "bytes after the last line end are not shown; left out");
}

// The link targets after a page's text, and a warning when they are not one a link.
bool read_targets(const ByteReader& r, std::int64_t targets, const std::string& where, PageSource& page,
                  std::vector<std::string>& warnings, std::string* err)
{
    using namespace help_layout;
    std::int16_t target_count = 0;
    if (!r.word(targets, target_count) || target_count < 0 || target_count > help_max_targets) {
        *err = where + "the link targets are cut short or more than 20";
        return false;
    }
    for (int k = 0; k < target_count; ++k) {
        std::int16_t v = 0;
        if (!r.word(target_at(targets, k), v)) {
            *err = where + "the link targets are cut short";
            return false;
        }
        page.targets.push_back(v);
    }
    std::size_t links = 0;
    // Two backquotes make one link and each line is counted by itself, so a line with three counts
    // as one link. A mismatch with the targets is only warned of, and the page is kept.
    for (const auto& l : page.lines) links += static_cast<std::size_t>(std::count(l.begin(), l.end(), '`')) / 2;
    if (links != page.targets.size())
        warnings.push_back(where + std::to_string(links) + " links but " + std::to_string(page.targets.size()) +
                           " targets");
    return true;
}

// Page p of the topic whose record is at at and which has pages pages.
bool decode_page(const ByteReader& r, std::int64_t at, int pages, int p, const std::string& where, PageSource& page,
                 std::vector<std::string>& warnings, std::string* err)
{
    using namespace help_layout;
    std::int16_t offset = 0;
    if (!r.word(page_offset_at(at, p), offset)) {
        *err = where + "the page table is cut short";
        return false;
    }
    const std::int64_t page_start = page_at(at, pages, offset);
    std::int16_t length = 0;
    // A negative start already fails in word. The last test keeps the whole text within the file,
    // which the iterators below rely on.
    if (!r.word(page_start, length) || length < 0 || targets_at(page_start, length) > r.size()) {
        *err = where + "page " + std::to_string(p) + " lies outside the file";
        return false;
    }
    const auto text_at = static_cast<std::size_t>(page_text_at(page_start));
    const std::string text(r.bytes.begin() + static_cast<std::ptrdiff_t>(text_at),
                           r.bytes.begin() + static_cast<std::ptrdiff_t>(text_at + static_cast<std::size_t>(length)));
    split_page_text(text, where, page, warnings);
    return read_targets(r, targets_at(page_start, length), where, page, warnings, err);
}

// Topic t, whose record is at at, with its pages.
bool decode_topic(const ByteReader& r, int t, std::uint32_t at, TopicSource& topic, std::vector<std::string>& warnings,
                  std::string* err)
{
    using namespace help_layout;
    const std::string where = "topic " + std::to_string(t) + ": ";
    topic.number = t;
    std::int16_t pages = 0;
    // The chain stops at the first field that cannot be read. A page count of 0 is accepted and
    // gives a topic without pages.
    if (!r.word(at + record_left, topic.left) || !r.word(at + record_top, topic.top) ||
        !r.word(at + record_width, topic.width) || !r.word(at + record_height, topic.height) ||
        !r.word(at + record_page_count, pages) || pages < 0 || pages > help_max_pages) {
        *err = where + "the record is cut short or its page count is beyond 10";
        return false;
    }
    for (int p = 0; p < pages; ++p) {
        PageSource page;
        if (!decode_page(r, at, pages, p, where, page, warnings, err)) return false;
        topic.pages.push_back(std::move(page));
    }
    return true;
}

} // namespace

bool decode_help_file(const std::vector<std::uint8_t>& bytes, HelpSource& out, std::vector<std::string>& warnings,
                      std::string* err)
{
    const ByteReader r{bytes};
    // Emptied first, so nothing of the caller's old model remains. After a failure it holds the
    // topics decoded before the one that failed.
    out = HelpSource{};
    std::int16_t count = 0;
    if (!r.word(0, count) || count < 0) {
        *err = "the file has no topic count";
        return false;
    }
    // A larger count is not an error here: the topics beyond the limit are simply not read.
    count = std::min<std::int16_t>(count, help_max_topics);
    for (int t = 0; t < count; ++t) {
        std::uint32_t at = 0;
        if (!r.dword(help_layout::topic_offset_at(t), at)) {
            *err = "the topic table ends before topic " + std::to_string(t);
            return false;
        }
        if (at == bytes.size()) continue; // a topic the file leaves out
        TopicSource topic;
        if (!decode_topic(r, t, at, topic, warnings, err)) return false;
        // Topics are added in rising number order with gaps skipped, the order encode_help_file
        // needs to size its table.
        out.topics.push_back(std::move(topic));
    }
    return true;
}

} // namespace helpc
