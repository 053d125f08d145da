// The parts of option parsing the executables' parsers share: which options take a value, the
// walk over what CLI11 read, the first error, and the simulator's options. Internal to the
// option parsers (options.cpp, selftest_options.cpp).
#pragma once

#include "main/options/option_events.h"
#include "main/options/options.h"
#include "platform/host/messages.h"
#include "platform/vx420/sim_board_options.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli::option_parsing {

// Which options take a value, for CLI11 to read argv by.
inline constexpr OptionShape common_shapes[] = {
    {"--help", false}, {"-h", false}, {"--version", false}, {"-V", false}, {"--trace", true, "a file"}};
inline constexpr OptionShape simulator_shapes[] = {
    {"--board-at", true, "an address"},
    {"--no-board", false},
    {"--chained", false},
    {"--clock", true, "a clock rate"},
    {"--loopback", false},
    {"--lines", true, "a file"},
    {"--dead-counter", true, "a counter", true},
    {"--stuck", true, "a line and level", true},
    {"--short", true, "two lines", true},
    {"--open", true, "a line", true},
    {"--speaker-log", true, "a file"},
};
inline constexpr OptionShape real_shapes[] = {{"--assume-unclaimed", false}};
inline constexpr OptionShape selftest_shapes[] = {
    {"--sim", false},
    {"--base", true, "an address"},
    {"--plug", true, "a plug"},
    {"--tests", true, "a list of tests"},
    {"--format", true, "a report format"},
    {"--repeat", true, "a number of runs"},
    {"--until-fail", false},
    {"--assume-unclaimed", false},
    {"--duration", true, "a time"},
    {"--quiet", false},
    {"--label", true, "a label"},
};

inline std::vector<OptionShape> shapes(std::initializer_list<std::span<const OptionShape>> parts)
{
    std::vector<OptionShape> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Walks the options CLI11 read, in the order given, and keeps the first error. An option that
// is not repeatable, given again with another value, is an error: which of the two was meant
// cannot be told.
class ArgReader {
public:
    ArgReader(int argc, const char* const* argv, std::vector<OptionShape> shapes)
            : shapes_(std::move(shapes)), events_(read_option_events(argc, argv, shapes_))
    {}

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
            case Kind::argument:
                if (arguments_) {
                    arguments_->push_back(e.value);
                    continue;
                }
                fail(event_error(e, shapes_) + " (the program takes no arguments)");
                break;
            default: fail(event_error(e, shapes_)); break;
            }
            return false;
        }
        return false;
    }

    // The value of the current option, or nullopt after reporting that it is missing.
    std::optional<std::string_view> value(std::string_view name)
    {
        if (!current_ || current_->value.empty()) {
            fail(event_error({OptionEvent::Kind::missing_value, std::string(name), {}}, shapes_));
            return std::nullopt;
        }
        const std::string& value = current_->value;
        if (!repeatable(name)) {
            const auto [first, fresh] = first_values_.try_emplace(std::string(name), value);
            if (!fresh && !same_value(first->second, value)) {
                fail(std::string(name) + " is given twice, as " + quoted_value(first->second) + " and " +
                     quoted_value(value));
                return std::nullopt;
            }
        }
        return std::string_view(value);
    }

    // For a program that takes arguments: those that are no option go into into, in order, as
    // the walk passes them, instead of being an error.
    void take_arguments(std::vector<std::string>& into) { arguments_ = &into; }

    // A flag given a value has already stopped the walk.
    bool flag(std::string_view) { return true; }

    void fail(const std::string& text)
    {
        if (error_.empty()) error_ = text;
    }
    void unknown(std::string_view name) { fail("unknown option " + quoted_value(name)); }
    const std::string& error() const { return error_; }

private:
    bool repeatable(std::string_view name) const
    {
        for (const OptionShape& shape : shapes_)
            if (shape.name == name) return shape.repeatable;
        return false;
    }
    // The same text, or the same number written two ways ("768" and "0x300").
    static bool same_value(const std::string& a, const std::string& b);

    std::vector<OptionShape> shapes_;
    std::vector<OptionEvent> events_;
    std::size_t index_ = 0;
    const OptionEvent* current_ = nullptr;
    std::vector<std::string>* arguments_ = nullptr;
    std::string error_;
    std::map<std::string, std::string, std::less<>> first_values_;
};

// --help (-h), --version (-V) and --trace, which every executable takes; false when name is none
// of them.
template <typename Parse>
bool common_option(ArgReader& args, std::string_view name, Parse& parse, bool& help, bool& version)
{
    if (name == "--help" || name == "-h") {
        if (args.flag(name)) help = true;
    } else if (name == "--version" || name == "-V") {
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

inline bool ArgReader::same_value(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    const auto x = parse_number(a), y = parse_number(b);
    return x && y && *x == *y;
}

// --sim and --base, which the tools without a screen share: the back-end and the board's
// address; false when name is neither.
bool board_choice_option(ArgReader& args, std::string_view name, bool& sim, std::uint16_t& base);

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
