// The JSON reports. json: one document, written as the runs end (its beginning, each run as an
// element of "runs", then the summary's fields), so it is whole however the runs end. jsonl:
// a compact object a line: "start", one "run" per run, then "summary".
#include "selftest/report_parts.h"

#include "selftest/report.h"
#include "selftest/selftest.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace selftest::report_parts {

namespace {

// A value dumped with indent 2, its later lines shifted right to sit at depth columns.
std::string nested(const Json& value, int depth)
{
    std::string text = value.dump(2);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\n') out.append(static_cast<std::size_t>(depth), ' ');
    }
    return out;
}

std::string members(const Json& object, bool& first)
{
    std::string text;
    for (auto it = object.begin(); it != object.end(); ++it) {
        text += (first ? "\n  " : ",\n  ") + Json(it.key()).dump() + ": " + nested(it.value(), 2);
        first = false;
    }
    return text;
}

class JsonWriter final : public ReportWriter {
public:
    explicit JsonWriter(bool quiet) : quiet_(quiet) {}

    std::string begin(const ReportHeader& header) override
    {
        header_ = header;
        bool first = true;
        std::string text = "{" + members(header_json(header), first);
        if (!quiet_) text += ",\n  \"runs\": [";
        return text;
    }

    std::string run(const RunResult& r) override
    {
        if (quiet_) return {};
        const std::string text =
            (runs_ == 0 ? "\n    " : ",\n    ") + nested(run_json(r, r.number == 1 || !r.passed()), 4);
        ++runs_;
        return text;
    }

    std::string end(const Summary& s) override
    {
        std::string text;
        if (!quiet_) text += runs_ == 0 ? "]" : "\n  ]";
        bool first = false;
        return text + members(summary_json(s, header_), first) + "\n}\n";
    }

private:
    bool quiet_;
    ReportHeader header_;
    std::size_t runs_ = 0;
};

class JsonLinesWriter final : public ReportWriter {
public:
    explicit JsonLinesWriter(bool quiet) : quiet_(quiet) {}

    std::string begin(const ReportHeader& header) override
    {
        header_ = header;
        if (quiet_) return {};
        Json j{{"type", "start"}};
        j.update(header_json(header));
        return j.dump() + "\n";
    }

    std::string run(const RunResult& r) override
    {
        if (quiet_) return {};
        Json j{{"type", "run"}};
        j.update(run_json(r, !r.passed()));
        return j.dump() + "\n";
    }

    std::string end(const Summary& s) override
    {
        Json j{{"type", "summary"}};
        j.update(header_json(header_));
        j.update(summary_json(s, header_));
        return j.dump() + "\n";
    }

private:
    bool quiet_;
    ReportHeader header_;
};

} // namespace

std::unique_ptr<ReportWriter> json_writer(bool quiet) { return std::make_unique<JsonWriter>(quiet); }
std::unique_ptr<ReportWriter> jsonl_writer(bool quiet) { return std::make_unique<JsonLinesWriter>(quiet); }

} // namespace selftest::report_parts
