// Hand-built help files for the tests: topics laid out byte by byte as the format describes,
// with room for the odd layouts (gaps before a page, page tables with several entries).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct Page {
    std::string text; // the page text exactly as stored
    std::vector<std::int16_t> targets;
};

struct Topic {
    std::int16_t left = 5, top = 3, width = 60, height = 10;
    std::vector<Page> pages;
    int gap = 0; // bytes between the page table and page 0; page_offset[0] says so
};

inline void word(std::vector<std::uint8_t>& out, int v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

inline void set_dword(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

inline std::vector<std::uint8_t> page_bytes(const Page& p)
{
    std::vector<std::uint8_t> out;
    word(out, static_cast<int>(p.text.size()));
    out.insert(out.end(), p.text.begin(), p.text.end());
    word(out, static_cast<int>(p.targets.size()));
    for (auto t : p.targets) word(out, t);
    return out;
}

// Topics 0 .. n-1, one record after the other behind the topic table.
inline std::vector<std::uint8_t> file(const std::vector<Topic>& topics)
{
    std::vector<std::uint8_t> out;
    word(out, static_cast<int>(topics.size()));
    out.resize(2 + 4 * topics.size());
    for (std::size_t t = 0; t < topics.size(); ++t) {
        const Topic& topic = topics[t];
        set_dword(out, 2 + 4 * t, static_cast<std::uint32_t>(out.size()));
        for (int v : {topic.left, topic.top, topic.width, topic.height}) word(out, v);
        word(out, static_cast<int>(topic.pages.size()));
        int offset = topic.gap;
        std::vector<std::vector<std::uint8_t>> pages;
        for (const auto& p : topic.pages) {
            pages.push_back(page_bytes(p));
            word(out, offset);
            offset += static_cast<int>(pages.back().size());
        }
        out.insert(out.end(), static_cast<std::size_t>(topic.gap), 0xEE);
        for (const auto& p : pages) out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// One topic, one page: the commonest case.
inline std::vector<std::uint8_t> single(const std::string& text, std::vector<std::int16_t> targets = {})
{
    return file({Topic{5, 3, 60, 10, {Page{text, std::move(targets)}}, 0}});
}

} // namespace testing_support
