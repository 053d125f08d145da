// vx420-helpc: compiles UTF-8 help source into the binary help file, checks a help file against
// the format's limits, dumps a help file back into source and previews a topic's page.
#include "help/help_layout.h"
#include "help/help_topics.h"
#include "help_binary.h"
#include "help_check.h"
#include "help_preview.h"
#include "help_source.h"
#include "helpc_options.h"
#include "platform/cp437.h"
#include "platform/host/messages.h"
#include "platform/host/output_file.h"
#include "platform/host/standard_output.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One line for the user, written out when the statement ends, its control characters escaped:
// names and messages echo the user's paths and help source. told() goes to standard error,
// printed() to standard output.
class Line {
public:
    explicit Line(std::FILE* stream) : stream_(stream) {}
    ~Line() { platform::host::write_all(stream_, platform::host::escaped_controls(text_.str()) + '\n'); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    template <class T>
    Line& operator<<(const T& value)
    {
        text_ << value;
        return *this;
    }

private:
    std::FILE* stream_;
    std::ostringstream text_;
};

Line told() { return Line(stderr); }
Line printed() { return Line(stdout); }

// Errors of a source beyond this many are counted, not listed.
constexpr std::size_t max_listed_errors = 20;

// The whole file, in one allocation of its size where it has one (a pipe grows as it comes).
bool read_all(const std::string& name, std::string& out)
{
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0 && in) {
        out.resize(static_cast<std::size_t>(size));
        in.read(out.data(), size);
        out.resize(static_cast<std::size_t>(in.gcount()));
        return !in.bad();
    }
    in.clear();
    in.seekg(0, std::ios::beg);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::vector<std::uint8_t> as_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// FILE:LINE:COL: error: ..., the form editors jump to.
// not_kept: errors the parser counted without keeping them.
void list_errors(const std::string& name, const std::vector<helpc::SourceError>& errors, std::size_t not_kept = 0)
{
    for (std::size_t k = 0; k < errors.size() && k < max_listed_errors; ++k)
        told() << name << ":" << errors[k].line << ":" << errors[k].column << ": error: " << errors[k].message;
    const std::size_t all = errors.size() + not_kept;
    if (all > max_listed_errors) told() << name << ": error: " << all - max_listed_errors << " more errors not listed";
}

std::string missing_message(const HelpTopicUse& use)
{
    return "topic " + std::to_string(use.topic) + " is missing; the program opens it for " + std::string(use.where);
}

int compile(const helpc::HelpcOptions& o)
{
    // Nothing at the output's path is touched before the whole file is ready: a failed compile
    // leaves the old help file as it was, and an output that is the source, a device or a
    // directory is refused outright.
    if (std::string refused; !platform::host::check_output(o.output, {o.source}, &refused)) {
        platform::host::warn(stderr, "%s", refused.c_str());
        return 1;
    }
    std::string text;
    if (!read_all(o.source, text)) {
        told() << o.source << ": cannot be read";
        return 1;
    }
    std::vector<helpc::SourceError> errors;
    std::size_t not_kept = 0;
    const auto source = helpc::parse_help_source(text, errors, &not_kept);
    // Text in another encoding is that one error: its topics were never read, so none is missing.
    const bool other_encoding = !helpc::wide_encoding(text).empty();
    text = std::string(); // the source is in the model now; only the model's size stays
    std::vector<std::string> warnings;
    for (const auto& use : other_encoding ? std::vector<HelpTopicUse>{} : helpc::missing_topics(source)) {
        if (o.allow_missing_topics) warnings.push_back(o.source + ":1:1: warning: " + missing_message(use));
        else errors.push_back({1, 1, missing_message(use)});
    }
    list_errors(o.source, errors, not_kept);
    for (const auto& w : warnings) told() << w;
    if (!errors.empty()) return 1;
    const auto bytes = helpc::encode_help_file(source);
    if (const auto problems = helpc::check_help_file(bytes); !problems.empty()) {
        for (const auto& v : problems) told() << helpc::format_violation(o.output, v);
        return 1;
    }
    std::string error;
    if (!platform::host::write_file_atomically(o.output, {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                                               {o.source}, &error)) {
        platform::host::warn(stderr, "%s", error.c_str());
        return 1;
    }
    return 0;
}

// Reads a file that must be a compiled help file; says in one line when it is not one.
bool read_help_file(const std::string& name, std::vector<std::uint8_t>& bytes)
{
    std::string data;
    if (!read_all(name, data)) {
        told() << name << ": cannot be read";
        return false;
    }
    bytes = as_bytes(data);
    if (helpc::looks_like_help_file(bytes)) return true;
    if (data.empty()) {
        told() << name << ": is empty, not a compiled help file";
        return false;
    }
    // A topic count no text begins with (its high byte is below a space): the file is meant as
    // a help file, so the limit it breaks is named.
    if (data.size() >= 2) {
        const int count = static_cast<unsigned char>(data[0]) | static_cast<unsigned char>(data[1]) << 8;
        const std::int64_t table_end = help_layout::topic_offset_at(count);
        if (const std::string_view wide = helpc::wide_encoding(data);
            !wide.empty() && (count < 1 || count > help_max_topics)) {
            told() << name << ": not a compiled help file but " << wide << " text";
            return false;
        }
        if (count > help_max_topics && count < 0x2000) {
            told() << name << ": not a help file the program can read: its table holds " << count << " topics, at most "
                   << help_max_topics;
            return false;
        }
        if (count >= 1 && count <= help_max_topics) {
            told() << name << ": truncated at byte " << data.size() << ": its table of " << count << " topics needs "
                   << table_end << " bytes";
            return false;
        }
        if (count == 0) {
            told() << name << ": not a help file the program can read: its table holds no topic";
            return false;
        }
    }
    bool text = data.find('\0') == std::string::npos;
    for (std::size_t at = 0; text && at < data.size();) text = platform::next_utf8(data, at).has_value();
    if (text)
        told() << name << ": not a compiled help file but text; help source is compiled with vx420-helpc " << name
               << " -o FILE";
    else told() << name << ": not a compiled help file: it does not begin with a table of 1 to 101 topics";
    return false;
}

int check(const std::string& name)
{
    std::vector<std::uint8_t> bytes;
    if (!read_help_file(name, bytes)) return 1;
    const auto problems = helpc::check_help_file(bytes);
    for (const auto& v : problems) printed() << helpc::format_violation(name, v);
    if (!problems.empty()) return 1;
    printed() << name << ": within every limit of the help file format";
    return 0;
}

int dump(const std::string& name)
{
    std::vector<std::uint8_t> bytes;
    if (!read_help_file(name, bytes)) return 1;
    helpc::HelpSource source;
    std::vector<std::string> warnings;
    std::string error;
    if (!helpc::decode_help_file(bytes, source, warnings, &error)) {
        told() << name << ": " << error;
        return 1;
    }
    for (const auto& w : warnings) told() << name << ": " << w;
    platform::host::write_all(stdout, helpc::write_help_source(source));
    return 0;
}

// A compiled help file is shown as it is; help source is compiled in memory first.
int preview(const std::string& name, int topic)
{
    std::string data;
    if (!read_all(name, data)) {
        told() << name << ": cannot be read";
        return 1;
    }
    std::vector<std::uint8_t> bytes = as_bytes(data);
    if (!helpc::looks_like_help_file(bytes)) {
        std::vector<helpc::SourceError> errors;
        std::size_t not_kept = 0;
        const auto source = helpc::parse_help_source(data, errors, &not_kept);
        if (!errors.empty()) {
            list_errors(name, errors, not_kept);
            return 1;
        }
        bytes = helpc::encode_help_file(source);
    }
    const auto page = helpc::preview_page(bytes, topic);
    if (!page) {
        told() << name << ": topic " << topic
               << " cannot be shown: it is not in the file, has no page or its window lies off the screen";
        return 1;
    }
    platform::host::write_all(stdout, *page);
    return 0;
}

int run(int argc, char** argv)
{
    using Action = helpc::HelpcOptions::Action;
    const auto o = helpc::parse_helpc_options(argc, argv);
    switch (o.action) {
    case Action::help: platform::host::write_all(stdout, helpc::helpc_usage()); return 0;
    case Action::version: platform::host::write_all(stdout, helpc::helpc_version_line()); return 0;
    case Action::compile: return compile(o);
    case Action::check: return check(o.file);
    case Action::dump: return dump(o.file);
    case Action::preview: return preview(o.file, o.topic);
    case Action::error: break;
    }
    platform::host::warn(stderr, "%s", o.message.c_str());
    platform::host::write_all(stderr, helpc::helpc_usage());
    return 2;
}

} // namespace

// Every mode's output is checked as it is closed: a dump, a preview or a check that did not reach
// standard output in full is a failure (status 1), never a silent success.
int main(int argc, char** argv)
{
    platform::host::set_program_name("vx420-helpc");
    platform::host::claim_standard_streams();
    return platform::host::close_standard_output(run(argc, argv), 1);
}
