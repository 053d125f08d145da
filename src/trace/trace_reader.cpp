// The recorder's own line shape read directly; any other spelling parsed by nlohmann-json
// (without exceptions, duplicate keys refused), then checked field by field.
#include "trace/trace_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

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

// The checks every line passes, however it was spelt.
bool check_fields(std::uint64_t t, std::uint64_t last, std::uint64_t count, std::string* err)
{
    if (count == 0) {
        *err = "\"count\" is 0";
        return false;
    }
    if (last < t) {
        *err = "\"last_us\" is before \"t_us\"";
        return false;
    }
    return true;
}

// Reads a literal at p; advances past it.
bool literal(const char*& p, const char* end, std::string_view text)
{
    if (static_cast<std::size_t>(end - p) < text.size() || std::memcmp(p, text.data(), text.size()) != 0) return false;
    p += text.size();
    return true;
}

// A JSON whole number of at most 16 digits (2^53 has 16), no leading zero, within limit.
bool digits(const char*& p, const char* end, std::uint64_t limit, std::uint64_t& value)
{
    const char* start = p;
    std::uint64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9' && p - start < 17) v = v * 10 + static_cast<std::uint64_t>(*p++ - '0');
    const auto n = p - start;
    if (n == 0 || n > 16 || (n > 1 && *start == '0') || v > limit) return false;
    value = v;
    return true;
}

// The shape the recorder writes, exactly:
// {"t_us":N,"dir":"in","port":N,"value":N[,"refused":true][,"count":N,"last_us":N]}
// False for anything else, which the general parse then reads (and names, if it is wrong).
bool parse_fixed_shape(std::string_view text, Access& access)
{
    const char* p = text.data();
    const char* end = p + text.size();
    std::uint64_t t = 0, port = 0, value = 0, count = 1, last = 0;
    const auto max_time = static_cast<std::uint64_t>(max_time_us);
    if (!literal(p, end, "{\"t_us\":") || !digits(p, end, max_time, t) || !literal(p, end, ",\"dir\":\"")) return false;
    bool out = false;
    if (literal(p, end, "out\"")) out = true;
    else if (!literal(p, end, "in\"")) return false;
    if (!literal(p, end, ",\"port\":") || !digits(p, end, 65535, port) || !literal(p, end, ",\"value\":") ||
        !digits(p, end, 255, value))
        return false;
    const bool refused = literal(p, end, ",\"refused\":true");
    last = t;
    if (literal(p, end, ",\"count\":")) {
        if (!digits(p, end, max_run_count, count) || !literal(p, end, ",\"last_us\":") ||
            !digits(p, end, max_time, last))
            return false;
    }
    if (p + 1 != end || *p != '}' || count == 0 || last < t) return false;
    access.t_us = static_cast<std::int64_t>(t);
    access.last_us = static_cast<std::int64_t>(last);
    access.count = count;
    access.out = out;
    access.port = static_cast<std::uint16_t>(port);
    access.value = static_cast<std::uint8_t>(value);
    access.refused = refused;
    return true;
}

std::string time_text(std::int64_t t_us)
{
    char text[48];
    std::snprintf(text, sizeof text, "%" PRId64 ".%03" PRId64 " ms", t_us / 1000, t_us % 1000);
    return text;
}

} // namespace

bool parse_trace_line(std::string_view text, Access& access, std::string* err)
{
    if (parse_fixed_shape(text, access)) return true;
    // A key given twice is refused: which of its values the recorder meant cannot be known.
    std::vector<std::string> keys;
    std::string duplicate;
    const json::parser_callback_t note_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1) {
            std::string key = parsed.get<std::string>();
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
                if (duplicate.empty()) duplicate = key;
            } else {
                keys.push_back(std::move(key));
            }
        }
        return true;
    };
    const json object = json::parse(text.begin(), text.end(), note_keys, false);
    if (object.is_discarded() || !object.is_object()) {
        *err = "not a JSON object";
        return false;
    }
    if (!duplicate.empty()) {
        std::string shown;
        for (char ch : duplicate) shown += (ch >= 0x20 && ch < 0x7f) ? ch : '?';
        *err = "the key \"" + shown + "\" is given twice";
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
    last = t;
    if (!number_field(object, "last_us", max_time, false, last, err) || !check_fields(t, last, count, err))
        return false;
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

bool TraceReader::fill()
{
    if (eof_) return false;
    begin_ = 0;
    end_ = std::fread(block_.data(), 1, block_.size(), in_);
    if (end_ == 0) {
        eof_ = true;
        if (std::ferror(in_)) {
            read_failed_ = true;
            read_errno_ = errno;
        }
        return false;
    }
    return true;
}

void TraceReader::bad(const std::string& why)
{
    ++bad_;
    if (problems_.size() < kept_problems) {
        problems_.push_back("line " + std::to_string(line_) + ": " + why);
        if (tell_) tell_(problems_.back());
    }
    if (strict_) stopped_ = true;
}

// What one line cannot be, beside its own fields: earlier than a line before it, or a run of
// more accesses than its time span could hold.
bool TraceReader::check_line(const Access& a, std::string* why)
{
    if (a.t_us < latest_us_) {
        *why = "its time " + time_text(a.t_us) + " is before " + time_text(latest_us_) + " of line " +
               std::to_string(latest_line_) + " (time goes back: a damaged trace, or two joined)";
        if (!backward_line_) backward_line_ = line_;
        return false;
    }
    const auto span = static_cast<std::uint64_t>(a.last_us - a.t_us) + 1;
    if (a.count > 1 && (span > max_run_count / max_accesses_per_us ? false : a.count > span * max_accesses_per_us)) {
        *why = "a run of " + std::to_string(a.count) + " accesses in " + std::to_string(span) +
               (span == 1 ? " microsecond" : " microseconds") + " cannot have happened (at most " +
               std::to_string(max_accesses_per_us) + " a microsecond)";
        return false;
    }
    return true;
}

bool TraceReader::next(Access& access)
{
    for (;;) {
        if (stopped_) return false;
        // One line, never more than max_line_bytes kept: the rest of a longer one is skipped,
        // and the line named as soon as it passes the bound.
        line_text_.clear();
        bool too_long = false, any = false;
        for (;;) {
            if (begin_ == end_ && !fill()) break;
            any = true;
            const char* start = block_.data() + begin_;
            const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
            const std::size_t length = newline ? static_cast<std::size_t>(newline - start) : end_ - begin_;
            if (!too_long && line_text_.size() + length <= max_line_bytes) {
                line_text_.append(start, length);
            } else if (!too_long) {
                too_long = true;
                ++line_;
                bad("longer than " + std::to_string(max_line_bytes) + " bytes");
                if (stopped_) return false;
            }
            begin_ += length;
            if (newline) {
                ++begin_;
                break;
            }
        }
        if (!any) return false;
        if (too_long) continue;
        ++line_;
        if (!line_text_.empty() && line_text_.back() == '\r') line_text_.pop_back();
        if (line_text_.find_first_not_of(" \t") == std::string::npos) continue; // blank lines carry nothing
        std::string why;
        if (!parse_trace_line(line_text_, access, &why) || !check_line(access, &why)) {
            bad(why);
            continue;
        }
        latest_us_ = access.t_us;
        latest_line_ = line_;
        access.line = line_;
        return true;
    }
}

} // namespace trace
