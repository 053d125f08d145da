// Reads help source into the model and holds it to every limit of the binary help file, so a
// compiled file always fits the reader. Parsing goes on after an error, so that one run names
// every fault of a source with its line and column.
#include "help/help_layout.h"
#include "help/help_topics.h"
#include "help_source.h"
#include "help_source_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace helpc {

int shown_width(std::string_view bytes)
{
    int width = 0;
    for (char c : bytes) {
        if (c == '\t') width += 8;
        else if (c != '`') ++width;
    }
    return width;
}

namespace {

// The widest and tallest text area a window on the screen can have.
constexpr int widest = help_last_column - 4;
constexpr int tallest = help_last_row - 4;
// Bytes beyond which a title or body line is not read character by character: no escapes or
// UTF-8 make that many bytes fit a window, and reading it would cost memory by the byte.
constexpr std::size_t longest_page_line = 64 * 1024;

} // namespace

std::string_view wide_encoding(std::string_view t)
{
    const auto at = [&](std::size_t k) { return k < t.size() ? static_cast<unsigned char>(t[k]) : 0x100u; };
    if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return "UTF-32LE";
    if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return "UTF-32BE";
    if (at(0) == 0xFF && at(1) == 0xFE) return "UTF-16LE";
    if (at(0) == 0xFE && at(1) == 0xFF) return "UTF-16BE";
    if (t.size() < 4) return {};
    if (at(0) != 0 && at(1) == 0 && at(2) == 0 && at(3) == 0) return "UTF-32LE";
    if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) != 0) return "UTF-32BE";
    if (at(0) != 0 && at(1) == 0 && at(2) != 0 && at(3) == 0) return "UTF-16LE";
    if (at(0) == 0 && at(1) != 0 && at(2) == 0 && at(3) != 0) return "UTF-16BE";
    return {};
}

namespace {

struct Token {
    std::string_view text;
    int column;
};

std::vector<Token> tokens(std::string_view line)
{
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back({line.substr(start, i - start), static_cast<int>(start) + 1});
    }
    return out;
}

bool number(std::string_view token, int& value)
{
    if (token.empty()) return false;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    return ec == std::errc() && end == token.data() + token.size();
}

// Bytes of a title or body line, each with the column of the source character it came from.
struct Text {
    std::string bytes;
    std::vector<int> columns;
    void add(char byte, int column)
    {
        bytes.push_back(byte);
        columns.push_back(column);
    }
};

struct LinkUse {
    int target, line, column;
};

struct Parser {
    explicit Parser(std::vector<SourceError>& e) : errors(e) {}
    std::vector<SourceError>& errors;
    int line = 0;
    HelpSource result;
    std::vector<LinkUse> links;
    std::size_t not_kept = 0;

    bool fail(int column, std::string message)
    {
        if (errors.size() < max_kept_errors) errors.push_back({line, column, std::move(message)});
        else ++not_kept;
        return false;
    }

    // Reads one character or escape (\\ \t \xHH) of text at i, which starts in column base.
    // A backquote is left to the caller. A bad escape is reported and passed over, so the rest
    // of the line is still read.
    bool unescape(std::string_view text, int base, std::size_t& i, Text& out)
    {
        const int column = base + static_cast<int>(i);
        const char c = text[i];
        if (c != '\\') {
            out.add(c, column);
            ++i;
            return true;
        }
        if (i + 1 >= text.size()) {
            i = text.size();
            return fail(column, "a backslash at the end of the line; write \\\\ for a backslash");
        }
        const char e = text[i + 1];
        if (e == '\\' || e == 't') {
            out.add(e == 't' ? '\t' : '\\', column);
            i += 2;
            return true;
        }
        if (e == 'x' && i + 3 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            int value = 0;
            std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
            i += 4;
            if (value == 10 || value == 13)
                return fail(column, "\\x0A and \\x0D would end the line; start a new line instead");
            if (value == 96) return fail(column, "\\x60 is a backquote, which always opens or closes a link");
            out.add(static_cast<char>(value), column);
            return true;
        }
        i += 2;
        return fail(column, "unknown escape \\" + std::string(1, e) + "; use \\\\, \\t or \\xHH");
    }

    // The column of the first byte that makes text wider than width on screen.
    static int overflow_column(const Text& text, int width)
    {
        int shown = 0;
        for (std::size_t k = 0; k < text.bytes.size(); ++k) {
            shown += shown_width(std::string_view(text.bytes).substr(k, 1));
            if (shown > width) return text.columns[k];
        }
        return 1;
    }

    void parse_title(std::string_view text, int base, const TopicSource& topic, PageSource& page)
    {
        Text title;
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] == '`') {
                fail(base + static_cast<int>(i), "a backquote in the title");
                ++i;
                continue;
            }
            unescape(text, base, i, title);
        }
        const int room = std::min(help_max_title, std::max(0, topic.width - 4));
        if (static_cast<int>(title.bytes.size()) > room)
            fail(title.columns[static_cast<std::size_t>(room)], "the title has " + std::to_string(title.bytes.size()) +
                                                                    " characters, the window's title row " +
                                                                    std::to_string(room));
        page.title = std::move(title.bytes);
    }

    // A link's text from its opening backquote at i, the closing backquote and {target}; false
    // after an error, with i where reading the line can go on.
    bool parse_link(std::string_view text, int base, std::size_t& i, Text& out, PageSource& page)
    {
        const int open = base + static_cast<int>(i);
        out.add('`', open);
        ++i;
        Text link;
        bool good = true;
        while (i < text.size() && text[i] != '`') good = unescape(text, base, i, link) && good;
        if (i >= text.size()) return fail(open, "a link has no closing backquote on its line");
        if (static_cast<int>(link.bytes.size()) > help_max_link_text)
            fail(link.columns[help_max_link_text], "link text has " + std::to_string(link.bytes.size()) +
                                                       " characters, at most " + std::to_string(help_max_link_text));
        if (const auto tab = link.bytes.find('\t'); tab != std::string::npos)
            fail(link.columns[tab], "a tab inside a link");
        for (std::size_t k = 0; k < link.bytes.size(); ++k) out.add(link.bytes[k], link.columns[k]);
        out.add('`', base + static_cast<int>(i));
        ++i;
        const int after = base + static_cast<int>(i);
        const std::size_t close = text.find('}', i);
        int target = 0;
        if (i >= text.size() || text[i] != '{' || close == std::string_view::npos ||
            !number(text.substr(i + 1, close - i - 1), target))
            return fail(after, "a link's closing backquote must be followed by its target, as {6} or {-1}");
        i = close + 1;
        if (target != -1 && (target < 0 || target >= help_max_topics))
            return fail(after + 1, "link target " + std::to_string(target) + " is not -1 or a topic from 0 to 100");
        page.targets.push_back(static_cast<std::int16_t>(target));
        if (page.targets.size() == std::size_t{help_max_links} + 1) fail(open, "the page has more than 20 links");
        if (target >= 0) links.push_back({target, line, after + 1});
        return good;
    }

    void parse_body_line(std::string_view text, int base, const TopicSource& topic, PageSource& page)
    {
        Text bytes;
        std::size_t i = 0;
        bool good = true;
        // Every fault of the line is named: reading goes on after one.
        while (i < text.size())
            good = (text[i] == '`' ? parse_link(text, base, i, bytes, page) : unescape(text, base, i, bytes)) && good;
        const int width = shown_width(bytes.bytes);
        if (good && width > topic.width)
            fail(overflow_column(bytes, topic.width), "body line is " + std::to_string(width) +
                                                          " characters wide, the window " +
                                                          std::to_string(topic.width));
        page.lines.push_back(std::move(bytes.bytes));
        if (static_cast<int>(page.lines.size()) == topic.height + 1)
            fail(1, "the page has more body lines than the window's " + std::to_string(topic.height) + " rows");
    }

    // A topic line; the topic is kept even when the line is wrong, so its pages are still read.
    void parse_topic(std::string_view text)
    {
        const auto words = tokens(text);
        TopicSource topic;
        topic.source_line = line;
        topic.number = -1;
        int values[5] = {-1, 0, 0, 0, 0};
        const char* names[5] = {"topic", "left", "top", "width", "height"};
        // The first word that is not where the syntax wants it, or the end of a short line.
        int wrong = words.size() > 10 ? words[10].column : 0;
        for (std::size_t w = 10; w-- > 0;) {
            if (w >= words.size()) wrong = static_cast<int>(text.size()) + 1;
            else if (w % 2 == 0 ? words[w].text != names[w / 2] : !number(words[w].text, values[w / 2]))
                wrong = words[w].column;
        }
        const bool good = wrong == 0;
        const auto column = [&](std::size_t w) { return w < words.size() ? words[w].column : 1; };
        if (!good) fail(wrong, "a topic line reads: topic N left L top T width W height H");
        if (good || (words.size() > 1 && number(words[1].text, values[0]))) {
            if (values[0] < 0 || values[0] >= help_max_topics) {
                fail(column(1), "topic " + std::to_string(values[0]) + " is not a topic from 0 to 100");
            } else if (std::any_of(result.topics.begin(), result.topics.end(),
                                   [&](const TopicSource& t) { return t.number == values[0]; })) {
                fail(column(1), "topic " + std::to_string(values[0]) + " is defined twice");
            } else {
                topic.number = values[0];
            }
        }
        int left = values[1], top = values[2], width = values[3], height = values[4];
        if (good) {
            const char* what[4] = {"left", "top", "width", "height"};
            for (int k = 0; k < 4; ++k)
                if (values[k + 1] < 1)
                    fail(column(2 * static_cast<std::size_t>(k) + 3), std::string(what[k]) + " must be at least 1");
            if (width >= 1 && width < help_min_width)
                fail(column(7), "width must be at least " + std::to_string(help_min_width) +
                                    ", or the title row cannot hold \"HELP: \"");
            if (left >= 1 && width >= 1 && left + width + 3 > help_last_column)
                fail(column(7), "the window's right frame would stand in column " + std::to_string(left + width + 3) +
                                    ", beyond 80");
            if (top >= 1 && height >= 1 && top + height + 3 > help_last_row)
                fail(column(9), "the window's bottom frame would stand in row " + std::to_string(top + height + 3) +
                                    ", beyond 24");
        }
        // A window that cannot be drawn still checks its pages against the largest one.
        if (width < 1 || width > widest) width = widest;
        if (height < 1 || height > tallest) height = tallest;
        topic.left = static_cast<std::int16_t>(left);
        topic.top = static_cast<std::int16_t>(top);
        topic.width = static_cast<std::int16_t>(width);
        topic.height = static_cast<std::int16_t>(height);
        result.topics.push_back(std::move(topic));
    }

    void end_page(const PageSource& page)
    {
        std::size_t length = page.title.size() + 2;
        for (const auto& l : page.lines) length += l.size() + 2;
        if (length > static_cast<std::size_t>(help_max_text))
            fail(1, "the page text is " + std::to_string(length) + " bytes, at most 2080");
    }

    void no_page(const TopicSource& topic)
    {
        const int here = line;
        line = topic.source_line;
        fail(1, topic.number < 0 ? std::string("the topic has no page")
                                 : "topic " + std::to_string(topic.number) + " has no page");
        line = here;
    }

    // One source line, converted to the code page, as the line-by-line reading sees it.
    struct SourceLine {
        std::string converted;
        std::vector<TextProblem> problems;
        std::size_t more_problems = 0;
        std::string_view text;    // the converted line
        std::string_view trimmed; // without its leading and trailing blanks
        std::size_t first = 0;    // where trimmed begins
        bool topic_line = false;
    };

    enum class State { outside, topic, page };
    State state = State::outside;
    bool have_title = false;

    // Lines never converted: blank lines and comments outside a page (a huge one costs nothing),
    // and a page line too long for any window (reported).
    bool passed_over(std::string_view raw)
    {
        if (state != State::page) {
            const auto lead = raw.find_first_not_of(" \t");
            return lead == std::string_view::npos || raw[lead] == '#';
        }
        if (raw.size() <= longest_page_line) return false;
        fail(1, "the line is " + std::to_string(raw.size()) + " bytes long; a page's lines hold at most " +
                    std::to_string(widest) + " characters");
        return true;
    }

    static void convert(std::string_view raw, SourceLine& s)
    {
        s.converted = code_page_line(raw, s.problems, s.more_problems);
        const std::string_view l = s.converted;
        s.text = l;
        s.first = l.find_first_not_of(" \t");
        s.trimmed = s.first == std::string_view::npos ? std::string_view{}
                                                      : l.substr(s.first, l.find_last_not_of(" \t") + 1 - s.first);
        const std::string_view t = s.trimmed;
        s.topic_line = t.substr(0, 5) == "topic" && (t.size() == 5 || t[5] == ' ' || t[5] == '\t');
    }

    // The characters of the line that are no text, reported once it is known to be read as text.
    void text_problems(const SourceLine& s)
    {
        for (const auto& p : s.problems) fail(p.index + 1, p.message);
        if (s.more_problems > 0)
            fail(static_cast<int>(s.text.size()),
                 std::to_string(s.more_problems) + " more characters of this line that are no text");
    }

    // A line inside a page: its title, a body line or its end. False when the line is not the
    // page's (a topic or page line where the end line is missing): it is then read as outside.
    bool page_line(const SourceLine& s)
    {
        const std::string_view l = s.text;
        if (s.topic_line || s.trimmed == "page") {
            fail(1, "the page above has no end line");
            state = State::topic;
            return false;
        }
        TopicSource& topic = result.topics.back();
        PageSource& page = topic.pages.back();
        if (!have_title) {
            have_title = true;
            if (l.substr(0, 5) == "title" && (l.size() == 5 || l[5] == ' ')) {
                text_problems(s);
                parse_title(l.size() > 5 ? l.substr(6) : std::string_view{}, 7, topic, page);
                return true;
            }
            fail(1, "a page begins with its title line: title TEXT");
        }
        if (l == "end") {
            end_page(page);
            state = State::topic;
        } else if (!l.empty() && l[0] == '|') {
            text_problems(s);
            parse_body_line(l.substr(1), 2, topic, page);
        } else {
            fail(1, "inside a page each line is a body line starting with | or end");
        }
        return true;
    }

    // A line outside a page: a topic line, a page line, or a comment.
    void structure_line(const SourceLine& s)
    {
        if (s.trimmed.empty() || s.trimmed[0] == '#') return;
        const int column = static_cast<int>(s.first) + 1;
        if (s.topic_line) {
            if (state == State::topic && result.topics.back().pages.empty()) no_page(result.topics.back());
            parse_topic(s.text);
            state = State::topic;
        } else if (s.trimmed == "page") {
            if (state != State::topic) {
                fail(column, "a page outside a topic");
                result.topics.push_back(TopicSource{-1, 1, 1, widest, tallest, {}, line});
            } else if (static_cast<int>(result.topics.back().pages.size()) == help_max_pages) {
                fail(column, "a topic has at most 10 pages");
            }
            result.topics.back().pages.emplace_back();
            have_title = false;
            state = State::page;
        } else {
            fail(column, "expected topic, page or a # comment");
        }
    }

    // After the last line: what the source left open or undefined, then the errors in source
    // order and the topics by number.
    void finish()
    {
        if (state == State::page) fail(1, "the last page has no end");
        if (state == State::topic && result.topics.back().pages.empty()) no_page(result.topics.back());
        if (result.topics.empty()) {
            line = 1;
            fail(1, "the source defines no topic");
        }

        for (const auto& link : links) {
            const bool defined = std::any_of(result.topics.begin(), result.topics.end(),
                                             [&](const TopicSource& t) { return t.number == link.target; });
            if (!defined) {
                line = link.line;
                fail(link.column, "a link leads to topic " + std::to_string(link.target) + ", which is not defined");
            }
        }
        std::stable_sort(errors.begin(), errors.end(), [](const SourceError& a, const SourceError& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
        std::sort(result.topics.begin(), result.topics.end(),
                  [](const TopicSource& a, const TopicSource& b) { return a.number < b.number; });
    }

    void run(std::string_view source)
    {
        std::size_t start = 0;
        while (start < source.size()) {
            std::size_t end = source.find('\n', start);
            if (end == std::string_view::npos) end = source.size();
            std::string_view raw = source.substr(start, end - start);
            if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            start = end + 1;
            ++line;
            if (passed_over(raw)) continue;
            SourceLine s;
            convert(raw, s);
            if (state == State::page && page_line(s)) continue;
            structure_line(s);
        }
        finish();
    }
};

} // namespace

HelpSource parse_help_source(std::string_view text, std::vector<SourceError>& errors, std::size_t* not_kept)
{
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());
    if (const std::string_view wide = wide_encoding(text); !wide.empty()) {
        errors.push_back({1, 1,
                          "the source is " + std::string(wide) +
                              " text, but help source is read as UTF-8; "
                              "convert it first, e.g. iconv -f " +
                              std::string(wide) + " -t UTF-8"});
        return {};
    }
    Parser parser(errors);
    parser.run(text);
    if (not_kept) *not_kept = parser.not_kept;
    return std::move(parser.result);
}

std::vector<HelpTopicUse> missing_topics(const HelpSource& source)
{
    std::vector<HelpTopicUse> missing;
    for (const auto& use : help_topics_used)
        if (std::none_of(source.topics.begin(), source.topics.end(),
                         [&](const TopicSource& t) { return t.number == use.topic; }))
            missing.push_back(use);
    return missing;
}

} // namespace helpc
