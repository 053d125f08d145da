// The parts of option parsing the executables' parsers share: which options take a value, the
// walk over what CLI11 read, the first error, and the simulator's options. Internal to the
// option parsers (options.cpp, selftest_options.cpp).
#pragma once

#include "main/options/option_events.h"
#include "main/options/options.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli::option_parsing {

// Which options take a value, for CLI11 to read argv by.
inline constexpr OptionShape common_shapes[] = {{"--help", false}, {"--version", false}, {"--trace", true}};
inline constexpr OptionShape simulator_shapes[] = {
    {"--board-at", true},     {"--no-board", false}, {"--chained", false},     {"--clock", true},
    {"--loopback", false},    {"--lines", true},     {"--dead-counter", true}, {"--stuck", true},
    {"--short", true},        {"--open", true},      {"--speaker-log", true},
};
inline constexpr OptionShape real_shapes[] = {{"--assume-unclaimed", false}};
inline constexpr OptionShape selftest_shapes[] = {
    {"--sim", false},    {"--base", true},         {"--plug", true},
    {"--tests", true},   {"--format", true},       {"--repeat", true},
    {"--until-fail", false}, {"--assume-unclaimed", false},
};

inline std::vector<OptionShape> shapes(std::initializer_list<std::span<const OptionShape>> parts)
{
    std::vector<OptionShape> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Walks the options CLI11 read, in the order given, and keeps the first error.
class ArgReader {
public:
    ArgReader(int argc, const char* const* argv, const std::vector<OptionShape>& shapes)
        : events_(read_option_events(argc, argv, shapes))
    {
    }

    // Next option name; false at the end or after an error.
    bool next(std::string_view& name)
    {
        using Kind = OptionEvent::Kind;
        if (!error_.empty()) return false;
        while (index_ < events_.size()) {
            const OptionEvent& e = events_[index_++];
            switch (e.kind) {
            case Kind::option:
                current_ = &e;
                name = e.name;
                return true;
            case Kind::unknown: unknown(e.name); break;
            case Kind::argument:
                if (arguments_) {
                    arguments_->push_back(e.value);
                    continue;
                }
                fail("unexpected argument " + quoted_value(e.value) + " (the program takes no arguments)");
                break;
            case Kind::missing_value: fail(e.name + " needs a value"); break;
            case Kind::flag_value: fail(e.name + " takes no value"); break;
            case Kind::other_error: fail(e.value); break;
            }
            return false;
        }
        return false;
    }

    // The value of the current option, or nullopt after reporting that it is missing.
    std::optional<std::string_view> value(std::string_view name)
    {
        if (!current_ || current_->value.empty()) {
            fail(std::string(name) + " needs a value");
            return std::nullopt;
        }
        return std::string_view(current_->value);
    }

    // Arguments that are no option are kept in list, in order, instead of being an error.
    void collect_arguments(std::vector<std::string>& list) { arguments_ = &list; }

    // A flag given a value has already stopped the walk.
    bool flag(std::string_view) { return true; }

    void fail(const std::string& text)
    {
        if (error_.empty()) error_ = text;
    }
    void unknown(std::string_view name) { fail("unknown option " + quoted_value(name)); }
    const std::string& error() const { return error_; }

private:
    std::vector<OptionEvent> events_;
    std::size_t index_ = 0;
    const OptionEvent* current_ = nullptr;
    std::vector<std::string>* arguments_ = nullptr;
    std::string error_;
};

// --help, --version and --trace, which both executables take; false when name is none of them.
template <typename Parse>
bool common_option(ArgReader& args, std::string_view name, Parse& parse, bool& help, bool& version)
{
    if (name == "--help") {
        if (args.flag(name)) help = true;
    } else if (name == "--version") {
        if (args.flag(name)) version = true;
    } else if (name == "--trace") {
        if (auto v = args.value(name)) parse.options.trace = std::string(*v);
    } else {
        return false;
    }
    return true;
}

template <typename Parse>
void finish(const ArgReader& args, Parse& parse, bool help, bool version)
{
    if (!args.error().empty()) {
        parse.action = OptionAction::error;
        parse.message = args.error();
    } else if (help) {
        parse.action = OptionAction::help;
    } else if (version) {
        parse.action = OptionAction::version;
    }
}

// Decimal, or hexadecimal after 0x / 0X; no sign, no blanks, nothing after the digits.
std::optional<std::uint64_t> parse_number(std::string_view text);

// What the simulator's options say about P2, checked once all are read.
struct SimPlugs {
    bool loopback = false;
    bool lines = false;
};

// The options of the simulated PC and board, which vx420dg-sim and the selftest's --sim share;
// false when name is none of them.
bool simulator_option(ArgReader& args, std::string_view name, SimOptions& options, SimPlugs& plugs);
void finish_plugs(ArgReader& args, SimBoardOptions& board, const SimPlugs& plugs);

} // namespace cli::option_parsing
