// Runs CLI11 over argv with every option's callback fired as it is parsed, so that options,
// strays and the first error keep the order they were given in.
#include "main/options/option_events.h"

#include <CLI/CLI.hpp>

#include <cstddef>
#include <optional>

namespace cli {

namespace {

using Kind = OptionEvent::Kind;

// What CLI11 could not place: options nobody defined and arguments; "--" ends the options.
struct Strays {
    std::size_t taken = 0;
    bool options_done = false;
    void take(const CLI::App& app, std::vector<OptionEvent>& events)
    {
        const std::vector<std::string> left = app.remaining();
        for (; taken < left.size(); ++taken) {
            const std::string& arg = left[taken];
            if (arg == "--" && !options_done) {
                options_done = true;
                continue;
            }
            const bool option = !options_done && arg.size() >= 2 && arg[0] == '-';
            events.push_back(option ? OptionEvent{Kind::unknown, arg, {}} : OptionEvent{Kind::argument, {}, arg});
        }
    }
};

// CLI11's ArgumentMismatch names the option at the start of its message.
OptionEvent mismatch(const std::string& what)
{
    constexpr std::string_view flag_text = " was given a disallowed flag override";
    if (const auto at = what.find(flag_text); at != std::string::npos) {
        const std::string name = what.substr(0, at);
        return {Kind::flag_value, name.rfind("--", 0) == 0 ? name : "--" + name, {}};
    }
    return {Kind::missing_value, what.substr(0, what.find(':')), {}};
}

const OptionShape* shape_of(std::span<const OptionShape> shapes, std::string_view name)
{
    for (const OptionShape& shape : shapes)
        if (shape.name == name) return &shape;
    return nullptr;
}

bool names_option(std::span<const OptionShape> shapes, std::string_view value)
{
    return value.size() >= 2 && value[0] == '-' && shape_of(shapes, value.substr(0, value.find('=')));
}

// The arguments as CLI11 is to read them, each value joined to its option so that CLI11 cannot
// take it for an option of its own; broken is the first rule CLI11 does not keep, if any, and
// then only the arguments before it are given.
std::vector<std::string> arguments(int argc, const char* const* argv, std::span<const OptionShape> shapes,
                                   std::optional<OptionEvent>& broken)
{
    std::vector<std::string> args;
    bool options_done = false;
    for (int i = 1; i < argc && !broken; ++i) {
        const std::string a = argv[i] ? argv[i] : "";
        if (options_done || a.size() < 2 || a[0] != '-') {
            args.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
            args.push_back(a);
            continue;
        }
        const auto equals = a.find('=');
        const std::string name = a.substr(0, equals);
        const OptionShape* shape = shape_of(shapes, name);
        if (!shape || (!shape->takes_value && equals == std::string::npos)) {
            args.push_back(a);
        } else if (!shape->takes_value) {
            broken = OptionEvent{Kind::flag_value, name, {}};
        } else if (equals == std::string::npos && i + 1 == argc) {
            args.push_back(a); // CLI11 says the value is missing
        } else {
            const std::string value = equals != std::string::npos ? a.substr(equals + 1) : argv[++i] ? argv[i] : "";
            // An empty value is none: passed on, it would take the next argument in its place.
            if (value.empty()) broken = OptionEvent{Kind::missing_value, name, {}};
            else if (names_option(shapes, value)) broken = OptionEvent{Kind::value_is_option, name, value};
            else args.push_back(name + (name.size() == 2 ? "" : "=") + value); // "-oF", "--trace=F"
        }
    }
    return args;
}

} // namespace

std::vector<OptionEvent> read_option_events(int argc, const char* const* argv, std::span<const OptionShape> shapes)
{
    std::optional<OptionEvent> broken;
    const std::vector<std::string> given = arguments(argc, argv, shapes, broken);
    std::vector<OptionEvent> events;
    Strays strays;
    CLI::App app;
    app.set_help_flag();
    app.allow_extras();
    for (const OptionShape& shape : shapes) {
        const std::string name(shape.name);
        if (shape.takes_value) {
            app.add_option_function<std::string>(name,
                                                 [&, name](const std::string& value) {
                                                     strays.take(app, events);
                                                     events.push_back({Kind::option, name, value});
                                                 })
                ->trigger_on_parse();
        } else {
            app.add_flag_callback(name,
                                  [&, name] {
                                      strays.take(app, events);
                                      events.push_back({Kind::option, name, {}});
                                  })
                ->trigger_on_parse()
                ->disable_flag_override();
        }
    }
    // CLI11 takes the arguments last first.
    std::vector<std::string> args(given.rbegin(), given.rend());
    try {
        app.parse(args);
    } catch (const CLI::ArgumentMismatch& e) {
        strays.take(app, events);
        events.push_back(mismatch(e.what()));
        return events;
    } catch (const CLI::ParseError& e) {
        strays.take(app, events);
        events.push_back({Kind::other_error, {}, e.what()});
        return events;
    }
    strays.take(app, events);
    if (broken) events.push_back(*broken);
    return events;
}

std::string event_error(const OptionEvent& e, std::span<const OptionShape> shapes)
{
    const OptionShape* shape = shape_of(shapes, e.name);
    const std::string needs(shape ? shape->needs : "a value");
    switch (e.kind) {
    case Kind::option: return {};
    case Kind::unknown: return "unknown option " + quoted_value(e.name);
    case Kind::argument: return "unexpected argument " + quoted_value(e.value);
    case Kind::missing_value: return e.name + " needs " + needs;
    case Kind::flag_value: return e.name + " takes no value";
    case Kind::value_is_option:
        return e.name + " needs " + needs + "; " + e.value + " is an option" +
               (needs == "a file" ? " (to mean a file of that name, give " + e.name + "=./" + e.value + ")" : "");
    case Kind::other_error: return e.value;
    }
    return e.value;
}

} // namespace cli
