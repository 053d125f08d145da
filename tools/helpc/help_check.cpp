// The format's limits applied to a binary help file: the topic table, each topic's window and
// page table, and each page's title, body lines, links and targets, walked as the viewer walks.
#include "help_check.h"

#include "help/help_layout.h"
#include "help_binary.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace helpc {

namespace {

// Walks the file from run down through check_topic and check_page to check_text, collecting
// violations instead of stopping at the first. The walk keeps topic and page up to date so that
// note can stamp each finding with its place. It holds only a reference to the bytes, which must
// outlive it.
struct Checker {
    explicit Checker(const std::vector<std::uint8_t>& b) : bytes(b) {}
    const std::vector<std::uint8_t>& bytes;
    // Must stay declared after bytes: members are initialised in order of declaration, and this
    // one binds to that reference.
    ByteReader r{bytes};
    std::vector<Violation> found;
    std::vector<bool> present; // topics the table holds that point at a record
    int topic = -1;
    int page = -1;

    void note(std::int64_t offset, std::string message) { found.push_back({topic, page, offset, std::move(message)}); }

    // On failure the missing field is noted and v keeps its value. Callers then give up the page
    // or topic, since what follows depends on the field.
    bool word(std::int64_t at, std::int16_t& v, const char* what)
    {
        if (r.word(at, v)) return true;
        note(at, std::string(what) + " lies beyond the end of the file");
        return false;
    }

    // Goes over the text once, counting what would show on each line. byte has no bounds check, so
    // the caller must already know that all length bytes lie in the file.
    void check_text(std::int64_t at, int length, int width, int height, int& links)
    {
        const auto byte = [&](int i) { return bytes[static_cast<std::size_t>(at + i)]; };
        int i = 0;
        while (i < length && byte(i) != 10) ++i;
        if (i >= length) {
            note(at, "the title line has no LF");
            return;
        }
        if (i > help_max_title) note(at, "the title has " + std::to_string(i) + " bytes, at most 79");
        // Both title limits apply: a window 40 wide holds a title of 36 characters, however far
        // that is below the limit in bytes.
        if (i > width - 4)
            note(at, "the title has " + std::to_string(i) + " characters, the title row holds " +
                         std::to_string(std::max(0, width - 4)));
        int lines = 0, shown = 0;
        bool inside = false;
        std::int64_t line_at = at + i + 2, link_at = 0;
        int link_length = 0;
        const auto end_line = [&] {
            if (shown > width || shown > help_max_line)
                note(line_at, "body line " + std::to_string(lines + 1) + " has " + std::to_string(shown) +
                                  " characters, the window is " + std::to_string(width) + " wide");
            ++lines;
            shown = 0;
        };
        int last_end = i + 2;
        for (i += 2; i < length; ++i) {
            const std::uint8_t c = byte(i);
            if (c == 10 || c == 13) {
                if (inside) {
                    // A link ends with its line. Its closing backquote on the next line therefore
                    // counts as the opening of another link.
                    note(link_at, "a link runs over a line end");
                    inside = false;
                }
                end_line();
                // Skips the second byte of the line end unseen. With i now on that byte, the next
                // line starts at i + 1.
                ++i;
                last_end = i + 1;
                line_at = at + i + 1;
            } else if (c == 96) {
                if (!inside) {
                    link_at = at + i;
                    link_length = 0;
                    // Counted when a link opens, so a backquote without its pair counts too. The
                    // length can only be judged at the closing one: 59 characters pass, 60 are
                    // noted.
                    ++links;
                } else if (link_length > help_max_link_text) {
                    note(link_at, "link text has " + std::to_string(link_length) + " characters, at most 59");
                }
                inside = !inside;
                last_end = i + 1;
            } else {
                // A tab counts as 8 wherever it stands, so a tab and "ab" show 10 characters.
                // Within a link's text it counts as one.
                shown += c == 9 ? 8 : 1;
                if (inside) ++link_length;
            }
        }
        if (inside) note(link_at, "a backquote without its pair");
        if (last_end < length) note(at + last_end, "bytes after the last line end are not shown");
        if (lines > height)
            note(at, "the page has " + std::to_string(lines) + " body lines, the window " + std::to_string(height));
        if (links > help_max_links) note(at, "the page has " + std::to_string(links) + " links, at most 20");
    }

    void check_page(std::int64_t page_start, int width, int height)
    {
        using namespace help_layout;
        std::int16_t length = 0;
        if (page_start < 0) {
            note(page_start, "the page would start before the file");
            return;
        }
        if (!word(page_start, length, "the page's text_length")) return;
        if (length < 0 || length > help_max_text)
            note(page_start, "text_length " + std::to_string(length) + " is outside 0 to 2080");
        // A text that is too long is noted and still walked, but a negative length gives no place
        // for the targets.
        if (length < 0) return;
        // Keeps check_text's unchecked reads within the file.
        if (targets_at(page_start, length) > r.size()) {
            note(page_text_at(page_start), "the page text runs past the end of the file");
            return;
        }
        int links = 0;
        check_text(page_text_at(page_start), length, width, height, links);
        const std::int64_t targets = targets_at(page_start, length);
        std::int16_t count = 0;
        if (!word(targets, count, "the page's target_count")) return;
        if (count < 0 || count > help_max_targets)
            note(targets, "target_count " + std::to_string(count) + " is outside 0 to 20");
        if (count != links)
            note(targets, "target_count " + std::to_string(count) + " differs from the " + std::to_string(links) +
                              " links of the text");
        // The clamp bounds the walk after a bad count has been noted: 25 targets are read as 20,
        // and a negative count as none.
        for (int k = 0; k < std::clamp<int>(count, 0, help_max_targets); ++k) {
            std::int16_t target = 0;
            if (!word(target_at(targets, k), target, "a link target")) return;
            const bool held =
                target >= 0 && target < static_cast<int>(present.size()) && present[static_cast<std::size_t>(target)];
            // -1 stands for a link that leads nowhere and is allowed. A topic left out of the file
            // is no valid target, even if its number is within the table.
            if (target != -1 && !held)
                note(target_at(targets, k), "target " + std::to_string(target) + " of link " + std::to_string(k) +
                                                " is neither -1 nor a topic the file holds");
        }
    }

    void check_topic(std::uint32_t at)
    {
        using namespace help_layout;
        std::int16_t left = 0, top = 0, width = 0, height = 0, pages = 0;
        if (!word(at + record_left, left, "the topic record") || !word(at + record_top, top, "top") ||
            !word(at + record_width, width, "width") || !word(at + record_height, height, "height") ||
            !word(at + record_page_count, pages, "page_count"))
            return;
        if (left < 1) note(at + record_left, "left " + std::to_string(left) + " is below 1");
        if (top < 1) note(at + record_top, "top " + std::to_string(top) + " is below 1");
        if (width < 1) note(at + record_width, "width " + std::to_string(width) + " is below 1");
        else if (width < help_min_width)
            note(at + record_width, "width " + std::to_string(width) + " is below " + std::to_string(help_min_width) +
                                        ": the title row cannot hold \"HELP: \"");
        if (height < 1) note(at + record_height, "height " + std::to_string(height) + " is below 1");
        // Columns count from 1 and the frame ends at left + width + 3: with left 1, a width of 76
        // reaches column 80 and fits, while 77 reaches 81.
        if (left + width + 3 > help_last_column)
            note(at + record_width,
                 "the right frame stands in column " + std::to_string(left + width + 3) + ", beyond 80");
        if (top + height + 3 > help_last_row)
            note(at + record_height,
                 "the bottom frame stands in row " + std::to_string(top + height + 3) + ", beyond 24");
        if (pages < 1 || pages > help_max_pages)
            note(at + record_page_count, "page_count " + std::to_string(pages) + " is outside 1 to 10");
        for (int p = 0; p < std::clamp<int>(pages, 0, help_max_pages); ++p) {
            page = p;
            std::int16_t offset = 0;
            if (!word(page_offset_at(at, p), offset, "the page table")) return;
            // Takes the page count as stored, not the clamped one, because the pages start behind
            // the whole page table.
            check_page(help_layout::page_at(at, pages, offset), width, height);
        }
        page = -1;
    }

    // Reads the entire topic table before checking any topic, because a link may lead to a later
    // topic and check_page looks its target up in present.
    void run()
    {
        std::int16_t count = 0;
        if (!word(0, count, "topic_count")) return;
        if (count < 1 || count > help_max_topics)
            note(0, "topic_count " + std::to_string(count) + " is outside 1 to 101");
        const int held = std::clamp<int>(count, 0, help_max_topics);
        std::vector<std::uint32_t> offsets;
        for (int t = 0; t < held; ++t) {
            std::uint32_t at = 0;
            if (!r.dword(help_layout::topic_offset_at(t), at)) {
                note(help_layout::topic_offset_at(t), "the topic table ends before topic " + std::to_string(t));
                // The topics whose entries were read are still checked.
                break;
            }
            offsets.push_back(at);
        }
        // A topic whose offset is the file's end is left out on purpose: nothing may lead there.
        for (auto at : offsets) present.push_back(at != bytes.size());
        for (std::size_t t = 0; t < offsets.size(); ++t) {
            // Only an offset equal to the file size means left out. One beyond it counts as
            // present, and check_topic then notes that the record lies past the end.
            if (!present[t]) continue;
            topic = static_cast<int>(t);
            check_topic(offsets[t]);
        }
    }
};

} // namespace

std::vector<Violation> check_help_file(const std::vector<std::uint8_t>& bytes)
{
    Checker checker(bytes);
    checker.run();
    // The move is needed to avoid a copy, since a member of a local object is not moved from by
    // itself on return. An empty result means that no limit was broken.
    return std::move(checker.found);
}

bool looks_like_help_file(const std::vector<std::uint8_t>& bytes)
{
    std::int16_t count = 0;
    const ByteReader r{bytes};
    // The tests run in order, so the table's end is worked out only for a count in range. Text
    // starting with "He" reads as 25928 and fails.
    return r.word(0, count) && count >= 1 && count <= help_max_topics &&
           r.size() >= help_layout::topic_offset_at(count);
}

// Leaves out the parts that are -1. Topic and page are printed as stored, so the first page
// appears as page 0.
std::string format_violation(const std::string& file, const Violation& v)
{
    std::string s = file + ": ";
    if (v.topic >= 0) s += "topic " + std::to_string(v.topic) + ", ";
    if (v.page >= 0) s += "page " + std::to_string(v.page) + ", ";
    return s + "offset " + std::to_string(v.offset) + ": " + v.message;
}

} // namespace helpc
