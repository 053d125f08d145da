// Runs CLI11 over argv with every option's callback fired as it is parsed, so that options,
// strays and the first error keep the order they were given in.
#include "main/options/option_events.h"

#include <CLI/CLI.hpp>

#include <algorithm>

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

} // namespace

std::vector<OptionEvent> read_option_events(int argc, const char* const* argv, std::span<const OptionShape> shapes)
{
    std::vector<OptionEvent> events;
    Strays strays;
    CLI::App app;
    app.set_help_flag();
    app.allow_extras();
    for (const OptionShape& shape : shapes) {
        const std::string name(shape.name);
        if (shape.takes_value) {
            app.add_option_function<std::string>(name, [&, name](const std::string& value) {
                   strays.take(app, events);
                   events.push_back({Kind::option, name, value});
               })
                ->trigger_on_parse();
        } else {
            app.add_flag_callback(name, [&, name] {
                   strays.take(app, events);
                   events.push_back({Kind::option, name, {}});
               })
                ->trigger_on_parse()
                ->disable_flag_override();
        }
    }
    // CLI11 takes the arguments last first.
    std::vector<std::string> args;
    for (int i = argc - 1; i >= 1; --i) args.emplace_back(argv[i] ? argv[i] : "");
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
    return events;
}

} // namespace cli
