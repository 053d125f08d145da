// Reads help source into the model and holds it to every limit of the binary help file, so a
// compiled file always fits the reader; the first fault is reported with its line.
#include "help/help_file.h"
#include "help_source.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <sstream>

namespace helpc {

int shown_width(std::string_view bytes)
{
    int width = 0;
    for (char c : bytes) {
        if (c == '\t')
            width += 8;
        else if (c != '`')
            ++width;
    }
    return width;
}

namespace {

struct Parser {
    explicit Parser(SourceError& e) : error(e) {}
    SourceError& error;
    int line = 0;
    HelpSource result;
    std::map<int, int> target_lines; // a line of each target per topic referred to, for messages

    bool fail(std::string message)
    {
        error = SourceError{line, std::move(message)};
        return false;
    }

    static bool number(std::string_view token, int& value)
    {
        if (token.empty()) return false;
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        return ec == std::errc() && end == token.data() + token.size();
    }

    // Escapes to bytes: \\ \t \xHH. A backquote or \` stays for the caller to see.
    bool unescape(std::string_view text, std::size_t& i, std::string& out)
    {
        const char c = text[i];
        if (c != '\\') {
            out.push_back(c);
            ++i;
            return true;
        }
        if (i + 1 >= text.size()) return fail("a backslash at the end of the line; write \\\\ for a backslash");
        const char e = text[i + 1];
        if (e == '\\' || e == 't') {
            out.push_back(e == 't' ? '\t' : '\\');
            i += 2;
            return true;
        }
        if (e == 'x' && i + 3 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            const int value = std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16);
            if (value == 10 || value == 13) return fail("\\x0A and \\x0D would end the line; start a new line instead");
            if (value == 96) return fail("\\x60 is a backquote, which always opens or closes a link");
            out.push_back(static_cast<char>(value));
            i += 4;
            return true;
        }
        return fail("unknown escape \\" + std::string(1, e) + "; use \\\\, \\t or \\xHH");
    }

    bool parse_title(std::string_view text, std::string& out)
    {
        out.clear();
        for (std::size_t i = 0; i < text.size();)
            if (!unescape(text, i, out)) return false;
        return true;
    }

    bool parse_body_line(std::string_view text, const TopicSource& topic, PageSource& page)
    {
        std::string bytes;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] != '`') {
                if (!unescape(text, i, bytes)) return false;
                continue;
            }
            // A link: its text up to the closing backquote, then {target}.
            bytes.push_back('`');
            ++i;
            std::string link;
            while (i < text.size() && text[i] != '`')
                if (!unescape(text, i, link)) return false;
            if (i >= text.size()) return fail("a link has no closing backquote on its line");
            if (static_cast<int>(link.size()) > help_max_link_text)
                return fail("link text has " + std::to_string(link.size()) + " characters, at most " +
                            std::to_string(help_max_link_text));
            if (link.find('\t') != std::string::npos) return fail("a tab inside a link");
            bytes += link;
            bytes.push_back('`');
            ++i;
            const std::size_t close = text.find('}', i);
            int target = 0;
            if (i >= text.size() || text[i] != '{' || close == std::string_view::npos ||
                !number(text.substr(i + 1, close - i - 1), target))
                return fail("a link's closing backquote must be followed by its target, as {6} or {-1}");
            if (target != -1 && (target < 0 || target >= help_max_topics))
                return fail("link target " + std::to_string(target) + " is not -1 or a topic from 0 to 100");
            page.targets.push_back(static_cast<std::int16_t>(target));
            if (target >= 0) target_lines.try_emplace(target, line);
            i = close + 1;
        }
        const int width = shown_width(bytes);
        if (width > topic.width || width > help_max_line)
            return fail("body line is " + std::to_string(width) + " characters wide, the window " +
                        std::to_string(topic.width));
        page.lines.push_back(std::move(bytes));
        return true;
    }

    bool parse_topic(std::string_view text, TopicSource& topic)
    {
        std::istringstream in{std::string(text)};
        std::string words[10];
        for (auto& w : words) in >> w;
        std::string extra;
        int values[5] = {};
        const char* names[5] = {"topic", "left", "top", "width", "height"};
        bool good = !(in >> extra);
        for (int k = 0; k < 5 && good; ++k) good = words[2 * k] == names[k] && number(words[2 * k + 1], values[k]);
        if (!good) return fail("a topic line reads: topic N left L top T width W height H");
        topic.number = values[0];
        if (topic.number < 0 || topic.number >= help_max_topics)
            return fail("topic " + std::to_string(topic.number) + " is not a topic from 0 to 100");
        for (const auto& t : result.topics)
            if (t.number == topic.number) return fail("topic " + std::to_string(topic.number) + " is defined twice");
        const int left = values[1], top = values[2], width = values[3], height = values[4];
        if (left < 1 || top < 1 || width < 1 || height < 1)
            return fail("left, top, width and height must each be at least 1");
        if (left + width + 3 > help_last_column)
            return fail("the window's right frame would stand in column " + std::to_string(left + width + 3) +
                        ", beyond 80");
        if (top + height + 3 > help_last_row)
            return fail("the window's bottom frame would stand in row " + std::to_string(top + height + 3) +
                        ", beyond 24");
        topic.left = static_cast<std::int16_t>(left);
        topic.top = static_cast<std::int16_t>(top);
        topic.width = static_cast<std::int16_t>(width);
        topic.height = static_cast<std::int16_t>(height);
        topic.source_line = line;
        return true;
    }

    bool end_page(const TopicSource& topic, const PageSource& page)
    {
        if (static_cast<int>(page.lines.size()) > topic.height)
            return fail("the page has " + std::to_string(page.lines.size()) + " body lines, the window " +
                        std::to_string(topic.height));
        if (static_cast<int>(page.targets.size()) > help_max_links)
            return fail("the page has " + std::to_string(page.targets.size()) + " links, at most 20");
        std::size_t length = page.title.size() + 2;
        for (const auto& l : page.lines) length += l.size() + 2;
        if (length > static_cast<std::size_t>(help_max_text))
            return fail("the page text is " + std::to_string(length) + " bytes, at most 2080");
        return true;
    }

    bool run(std::string_view text)
    {
        enum class State { outside, topic, page } state = State::outside;
        bool have_title = false;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view l = text.substr(start, end - start);
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            start = end + 1;
            ++line;

            if (state == State::page) {
                TopicSource& topic = result.topics.back();
                PageSource& page = topic.pages.back();
                if (l == "end") {
                    if (!have_title) return fail("the page has no title line");
                    if (!end_page(topic, page)) return false;
                    state = State::topic;
                } else if (!have_title) {
                    if (l.substr(0, 5) != "title" || (l.size() > 5 && l[5] != ' '))
                        return fail("a page begins with its title line: title TEXT");
                    if (!parse_title(l.size() > 5 ? l.substr(6) : std::string_view{}, page.title)) return false;
                    const int width = static_cast<int>(page.title.size());
                    if (width > help_max_title || width > topic.width - 4)
                        return fail("the title has " + std::to_string(width) + " characters, the window's title row " +
                                    std::to_string(std::max(0, topic.width - 4)));
                    if (page.title.find('`') != std::string::npos) return fail("a backquote in the title");
                    have_title = true;
                } else if (!l.empty() && l[0] == '|') {
                    if (!parse_body_line(l.substr(1), topic, page)) return false;
                } else {
                    return fail("inside a page each line is a body line starting with | or end");
                }
                continue;
            }
            const std::string_view trimmed = l.substr(0, l.find_last_not_of(" \t") + 1);
            if (trimmed.empty() || trimmed.find_first_not_of(" \t") == std::string_view::npos ||
                trimmed[trimmed.find_first_not_of(" \t")] == '#')
                continue;
            if (trimmed.substr(0, 6) == "topic ") {
                if (state == State::topic && result.topics.back().pages.empty())
                    return fail("topic " + std::to_string(result.topics.back().number) + " has no page");
                TopicSource topic;
                if (!parse_topic(trimmed, topic)) return false;
                result.topics.push_back(std::move(topic));
                state = State::topic;
            } else if (trimmed == "page") {
                if (state != State::topic) return fail("a page outside a topic");
                if (static_cast<int>(result.topics.back().pages.size()) >= help_max_pages)
                    return fail("a topic has at most 10 pages");
                result.topics.back().pages.emplace_back();
                have_title = false;
                state = State::page;
            } else {
                return fail("expected topic, page or a # comment");
            }
        }
        if (state == State::page) return fail("the last page has no end");
        if (state == State::topic && result.topics.back().pages.empty())
            return fail("topic " + std::to_string(result.topics.back().number) + " has no page");
        if (result.topics.empty()) return fail("the source defines no topic");

        std::sort(result.topics.begin(), result.topics.end(),
                  [](const TopicSource& a, const TopicSource& b) { return a.number < b.number; });
        for (const auto& link : target_lines) {
            const auto target = link.first;
            const bool defined = std::any_of(result.topics.begin(), result.topics.end(),
                                             [&](const TopicSource& t) { return t.number == target; });
            if (!defined) {
                line = link.second;
                return fail("a link leads to topic " + std::to_string(target) + ", which is not defined");
            }
        }
        return true;
    }
};

} // namespace

std::optional<HelpSource> parse_help_source(std::string_view text, SourceError& error)
{
    Parser parser(error);
    if (!parser.run(text)) return std::nullopt;
    return std::move(parser.result);
}

} // namespace helpc
