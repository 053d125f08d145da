// The trace's lines parsed by nlohmann-json (without exceptions), then checked field by field.
#include "trace/trace_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace trace {

namespace {

using json = nlohmann::json;

// A whole number field within [0, limit]; absent leaves value as it is.
bool number_field(const json& object, const char* name, std::uint64_t limit, bool required, std::uint64_t& value,
                  std::string* err)
{
    const auto it = object.find(name);
    if (it == object.end()) {
        if (required) *err = std::string("no \"") + name + "\"";
        return !required;
    }
    // Negative numbers and fractions, even 1.0, are not of the unsigned type and are refused. The
    // type is tested before get converts the value.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > limit) {
        *err = std::string("\"") + name + "\" is not a whole number from 0 to " + std::to_string(limit);
        return false;
    }
    value = it->get<std::uint64_t>();
    return true;
}

} // namespace

// Builds the access in a local and copies it out only at the end, so a refused line leaves the
// caller's access unchanged.
bool parse_trace_line(std::string_view text, Access& access, std::string* err)
{
    // The last argument turns exceptions off; a text that does not parse comes back as a discarded
    // value instead.
    const json object = json::parse(text.begin(), text.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        *err = "not a JSON object";
        return false;
    }
    Access a;
    std::uint64_t t = 0, last = 0, port = 0, value = 0, count = 1;
    const auto max_time = static_cast<std::uint64_t>(max_time_us);
    if (!number_field(object, "t_us", max_time, true, t, err) ||
        !number_field(object, "port", 65535, true, port, err) ||
        !number_field(object, "value", 255, true, value, err) ||
        !number_field(object, "count", max_run_count, false, count, err))
        return false;
    // The default end is the start just read, so this has to stand between the two number_field
    // calls.
    last = t;
    if (!number_field(object, "last_us", max_time, false, last, err)) return false;
    // number_field accepts 0 as within range, so an empty run is refused here.
    if (count == 0) {
        *err = "\"count\" is 0";
        return false;
    }
    if (last < t) {
        *err = "\"last_us\" is before \"t_us\"";
        return false;
    }
    const auto dir = object.find("dir");
    if (dir == object.end() || !dir->is_string() || (*dir != "in" && *dir != "out")) {
        *err = "\"dir\" is not \"in\" or \"out\"";
        return false;
    }
    if (const auto refused = object.find("refused"); refused != object.end()) {
        if (!refused->is_boolean()) {
            *err = "\"refused\" is not true or false";
            return false;
        }
        a.refused = refused->get<bool>();
    }
    // The limits checked above make these narrowing casts lossless.
    a.t_us = static_cast<std::int64_t>(t);
    a.last_us = static_cast<std::int64_t>(last);
    a.count = count;
    a.out = *dir == "out";
    a.port = static_cast<std::uint16_t>(port);
    a.value = static_cast<std::uint8_t>(value);
    access = a;
    return true;
}

TraceReader::TraceReader(std::FILE* in) : in_(in), block_(64 * 1024) {}

// Overwrites the block, so it may be called only once begin_ has reached end_. A short read is not
// the end; only a read of nothing is, and ferror then tells a failure from a plain end.
bool TraceReader::fill()
{
    if (eof_) return false;
    begin_ = 0;
    end_ = std::fread(block_.data(), 1, block_.size(), in_);
    if (end_ == 0) {
        eof_ = true;
        read_failed_ = std::ferror(in_) != 0;
        return false;
    }
    return true;
}

void TraceReader::bad(const std::string& why)
{
    ++bad_;
    if (problems_.size() < kept_problems) problems_.push_back("line " + std::to_string(line_) + ": " + why);
}

bool TraceReader::next(Access& access)
{
    for (;;) {
        // One line, never more than max_line_bytes kept: the rest of a longer one is skipped.
        line_text_.clear();
        // any tells an empty line from the end of the file, and lets a last line without a newline
        // still count.
        bool too_long = false, any = false;
        for (;;) {
            if (begin_ == end_ && !fill()) break;
            any = true;
            const char* start = block_.data() + begin_;
            const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
            const std::size_t length = newline ? static_cast<std::size_t>(newline - start) : end_ - begin_;
            // A line may span blocks and is joined piece by piece. With 3000 bytes in one block
            // and 2000 in the next, the second piece would pass 4096, so the line is marked too
            // long and the rest only skipped.
            if (!too_long && line_text_.size() + length <= max_line_bytes) line_text_.append(start, length);
            else too_long = true;
            begin_ += length;
            if (newline) {
                ++begin_;
                break;
            }
        }
        if (!any) return false;
        // Blank and bad lines count too, so the numbers match what an editor shows.
        ++line_;
        if (too_long) {
            bad("longer than " + std::to_string(max_line_bytes) + " bytes");
            continue;
        }
        // Takes off the carriage return of files with CRLF line ends.
        if (!line_text_.empty() && line_text_.back() == '\r') line_text_.pop_back();
        if (line_text_.find_first_not_of(" \t") == std::string::npos) continue; // blank lines carry nothing
        std::string why;
        if (!parse_trace_line(line_text_, access, &why)) {
            bad(why);
            continue;
        }
        // parse_trace_line replaces the whole access, its line included, so the number is set
        // afterwards.
        access.line = line_;
        return true;
    }
}

} // namespace trace
