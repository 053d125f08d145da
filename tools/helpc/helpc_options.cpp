// Parses the help compiler's options: one of compiling, --check, --dump and --preview, with
// their files, and the usage and version texts.
#include "helpc_options.h"

#include "help/help_file.h"
#include "platform/version.h"

#include <charconv>

namespace helpc {

namespace {

constexpr std::string_view usage_text =
    "Usage: vx420-helpc SOURCE -o FILE [--allow-missing-topics]\n"
    "       vx420-helpc --check FILE\n"
    "       vx420-helpc --dump FILE\n"
    "       vx420-helpc --preview FILE TOPIC\n"
    "Compiles UTF-8 help source into the help file of the VX420 diagnostics\n"
    "(VX420DG.F1), checks and dumps help files, and shows a topic's page as the\n"
    "help viewer draws it.\n"
    "\n"
    "  -o FILE                 compile SOURCE into the help file FILE; every error\n"
    "                          is reported as SOURCE:LINE:COL: error: ..., and then\n"
    "                          no FILE is written\n"
    "  --allow-missing-topics  with -o: a topic the program opens that SOURCE lacks\n"
    "                          is a warning, not an error\n"
    "  --check FILE            check a compiled help file against the format's limits\n"
    "  --dump FILE             write a compiled help file back as help source (UTF-8)\n"
    "  --preview FILE TOPIC    draw TOPIC's page as the help viewer lays it out; FILE\n"
    "                          is help source or a compiled help file\n"
    "  --help                  show this text and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 the file has errors, or cannot be read or written;\n"
    "2 bad usage.\n";

constexpr std::string_view version_text = "vx420-helpc " VX420_VERSION "\n" VX420_LICENCE_LINE;

// An argument as messages echo it: cut to a length that fits a line.
std::string echoed(std::string_view argument)
{
    constexpr std::size_t longest = 40;
    if (argument.size() <= longest) return std::string(argument);
    return std::string(argument.substr(0, longest)) + "...";
}

HelpcOptions error(std::string message)
{
    HelpcOptions o;
    o.action = HelpcOptions::Action::error;
    o.message = std::move(message);
    return o;
}

} // namespace

HelpcOptions parse_helpc_options(int argc, const char* const* argv)
{
    using Action = HelpcOptions::Action;
    HelpcOptions o;
    bool have_mode = false, have_source = false, options_done = false;
    std::string_view mode_name;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const auto values = [&](int count) { return i + count < argc; };
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            if (have_source) return error("one SOURCE only, not also " + echoed(a));
            o.source = a;
            have_source = true;
        } else if (a == "--") {
            options_done = true;
        } else if (a == "--help" || a == "--version") {
            o.action = a == "--help" ? Action::help : Action::version;
            return o;
        } else if (a == "--allow-missing-topics") {
            o.allow_missing_topics = true;
        } else if (a == "-o" || a == "--check" || a == "--dump" || a == "--preview") {
            const Action action = a == "-o" ? Action::compile : a == "--check" ? Action::check
                                                              : a == "--dump"  ? Action::dump
                                                                               : Action::preview;
            if (have_mode)
                return error(std::string(a) + (a == mode_name ? " is given twice" : " cannot be given with " +
                                                                                        std::string(mode_name)));
            have_mode = true;
            o.action = action;
            mode_name = a;
            if (!values(action == Action::preview ? 2 : 1))
                return error(std::string(a) + (action == Action::preview ? " needs FILE and TOPIC" : " needs FILE"));
            (action == Action::compile ? o.output : o.file) = argv[++i];
            if (action == Action::preview) {
                const std::string_view t = argv[++i];
                const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), o.topic);
                if (ec != std::errc() || end != t.data() + t.size() || o.topic < 0 || o.topic >= help_max_topics)
                    return error("--preview: TOPIC must be a topic number from 0 to 100, not '" + echoed(t) + "'");
            }
        } else {
            return error("unknown option " + echoed(a));
        }
    }
    if (!have_mode) {
        if (have_source) return error("SOURCE " + echoed(o.source) + " needs -o FILE, the help file to write");
        return error("nothing to do: give SOURCE -o FILE, --check FILE, --dump FILE or --preview FILE TOPIC");
    }
    if (o.action == Action::compile && !have_source) return error("-o needs a SOURCE to compile");
    if (o.action != Action::compile && have_source)
        return error(std::string(mode_name) + " takes no SOURCE, but " + echoed(o.source) + " was given");
    if (o.action != Action::compile && o.allow_missing_topics)
        return error("--allow-missing-topics goes with -o only");
    return o;
}

std::string_view helpc_usage() { return usage_text; }
std::string_view helpc_version_line() { return version_text; }

} // namespace helpc
