// Encoding the help compiler's model as the binary help file, and decoding such a file again
// for --dump, reading it the way the viewer does: title to the first LF, two-byte line ends.
#include "help_binary.h"

#include "help/help_file.h"

#include <algorithm>

namespace helpc {

namespace {

void put_word(std::vector<std::uint8_t>& out, int value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put_dword(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
}

void put_line(std::vector<std::uint8_t>& out, const std::string& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.push_back(10);
    out.push_back(13);
}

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
    const int count = source.topics.empty() ? 0 : source.topics.back().number + 1;
    std::vector<std::uint8_t> out;
    put_word(out, count);
    out.resize(2 + 4 * static_cast<std::size_t>(count), 0);
    std::vector<bool> present(static_cast<std::size_t>(count), false);
    for (const auto& topic : source.topics) {
        put_dword(out, 2 + 4 * static_cast<std::size_t>(topic.number), static_cast<std::uint32_t>(out.size()));
        present[static_cast<std::size_t>(topic.number)] = true;
        for (int v : {topic.left, topic.top, topic.width, topic.height}) put_word(out, v);
        put_word(out, static_cast<int>(topic.pages.size()));
        std::vector<std::vector<std::uint8_t>> pages;
        int offset = 0;
        for (const auto& page : topic.pages) {
            pages.push_back(page_bytes(page));
            put_word(out, offset);
            offset += static_cast<int>(pages.back().size());
        }
        for (const auto& p : pages) out.insert(out.end(), p.begin(), p.end());
    }
    for (int t = 0; t < count; ++t)
        if (!present[static_cast<std::size_t>(t)])
            put_dword(out, 2 + 4 * static_cast<std::size_t>(t), static_cast<std::uint32_t>(out.size()));
    return out;
}

bool decode_help_file(const std::vector<std::uint8_t>& bytes, HelpSource& out, std::vector<std::string>& warnings,
                      std::string& error)
{
    const ByteReader r{bytes};
    out = HelpSource{};
    std::int16_t count = 0;
    if (!r.word(0, count) || count < 0) {
        error = "the file has no topic count";
        return false;
    }
    count = std::min<std::int16_t>(count, help_max_topics);
    for (int t = 0; t < count; ++t) {
        std::uint32_t at = 0;
        if (!r.dword(2 + 4 * t, at)) {
            error = "the topic table ends before topic " + std::to_string(t);
            return false;
        }
        if (at == bytes.size()) continue; // a topic the file leaves out
        const std::string where = "topic " + std::to_string(t) + ": ";
        TopicSource topic;
        topic.number = t;
        std::int16_t pages = 0;
        if (!r.word(at, topic.left) || !r.word(at + 2, topic.top) || !r.word(at + 4, topic.width) ||
            !r.word(at + 6, topic.height) || !r.word(at + 8, pages) || pages < 0 || pages > help_max_pages) {
            error = where + "the record is cut short or its page count is beyond 10";
            return false;
        }
        for (int p = 0; p < pages; ++p) {
            std::int16_t offset = 0;
            if (!r.word(at + 10 + 2 * p, offset)) {
                error = where + "the page table is cut short";
                return false;
            }
            const std::int64_t page_at = std::int64_t{at} + 10 + 2 * pages + offset;
            std::int16_t length = 0;
            if (!r.word(page_at, length) || length < 0 || page_at + 2 + length > r.size()) {
                error = where + "page " + std::to_string(p) + " lies outside the file";
                return false;
            }
            const auto text_at = static_cast<std::size_t>(page_at + 2);
            const std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(text_at),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(text_at + static_cast<std::size_t>(length)));
            PageSource page;
            std::size_t i = text.find('\n');
            if (i == std::string::npos) {
                warnings.push_back(where + "the title line has no LF");
                i = text.size();
            }
            page.title = text.substr(0, i);
            std::string line;
            for (i += 2; i < text.size(); ++i) {
                const char c = text[i];
                if (c == '\n' || c == '\r') {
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
            std::int16_t targets = 0;
            const std::int64_t targets_at = page_at + 2 + length;
            if (!r.word(targets_at, targets) || targets < 0 || targets > help_max_targets) {
                error = where + "the link targets are cut short or more than 20";
                return false;
            }
            for (int k = 0; k < targets; ++k) {
                std::int16_t v = 0;
                if (!r.word(targets_at + 2 + 2 * k, v)) {
                    error = where + "the link targets are cut short";
                    return false;
                }
                page.targets.push_back(v);
            }
            std::size_t links = 0;
            for (const auto& l : page.lines) links += static_cast<std::size_t>(std::count(l.begin(), l.end(), '`')) / 2;
            if (links != page.targets.size())
                warnings.push_back(where + std::to_string(links) + " links but " + std::to_string(page.targets.size()) +
                                   " targets");
            topic.pages.push_back(std::move(page));
        }
        out.topics.push_back(std::move(topic));
    }
    return true;
}

} // namespace helpc
