// Parses the help compiler's options: one of compiling, --check, --dump and --preview, with
// their files, and the usage and version texts.
#include "helpc_options.h"

#include "help/help_layout.h"
#include "main/options/option_events.h"
#include "platform/host/messages.h"
#include "platform/version.h"

#include <charconv>
#include <cstddef>
#include <system_error>
#include <utility>
#include <vector>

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
    "  -h, --help              show this text and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 the file has errors, or cannot be read or written;\n"
    "2 bad usage.\n";

constexpr std::string_view version_text = "vx420-helpc " VX420_VERSION "\n" VX420_LICENCE_LINE;

// The same reading of a command line as the other executables': "-o F", "-o=F", "--check=F".
constexpr cli::OptionShape shapes[] = {
    {"-o", true, "a file"},
    {"--check", true, "a file"},
    {"--dump", true, "a file"},
    {"--preview", true, "a file"},
    {"--allow-missing-topics", false},
    {"--help", false},
    {"--version", false},
    {"-h", false},
    {"-V", false},
};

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
    using Kind = cli::OptionEvent::Kind;
    HelpcOptions o;
    bool have_mode = false, have_source = false;
    std::string_view mode_name;
    const std::vector<cli::OptionEvent> events = cli::read_option_events(argc, argv, shapes);
    for (std::size_t k = 0; k < events.size(); ++k) {
        const cli::OptionEvent& e = events[k];
        if (e.kind == Kind::argument) {
            if (have_source) return error("one SOURCE only, not also " + cli::quoted_value(e.value));
            o.source = e.value;
            have_source = true;
            continue;
        }
        if (e.kind == Kind::missing_value && e.name == "--preview") return error("--preview needs FILE and TOPIC");
        if (e.kind != Kind::option) return error(cli::event_error(e, shapes));
        const std::string_view a = e.name;
        if (a == "--help" || a == "-h" || a == "--version" || a == "-V") {
            o.action = a == "--help" || a == "-h" ? Action::help : Action::version;
            return o;
        }
        if (a == "--allow-missing-topics") {
            o.allow_missing_topics = true;
            continue;
        }
        const Action action = a == "-o"        ? Action::compile
                              : a == "--check" ? Action::check
                              : a == "--dump"  ? Action::dump
                                               : Action::preview;
        if (have_mode)
            return error(std::string(a) +
                         (a == mode_name ? " is given twice" : " cannot be given with " + std::string(mode_name)));
        have_mode = true;
        o.action = action;
        mode_name = a;
        if (e.value.empty()) return error(std::string(a) + " needs a file");
        (action == Action::compile ? o.output : o.file) = e.value;
        if (action == Action::preview) {
            // TOPIC is the argument right after FILE.
            if (k + 1 == events.size() || events[k + 1].kind != Kind::argument)
                return error("--preview needs FILE and TOPIC");
            const std::string_view t = events[++k].value;
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), o.topic);
            if (ec != std::errc() || end != t.data() + t.size() || o.topic < 0 || o.topic >= help_max_topics)
                return error("--preview: TOPIC must be a topic number from 0 to 100, not " + cli::quoted_value(t));
        }
    }
    if (!have_mode) {
        if (have_source)
            return error("SOURCE " + cli::quoted_value(o.source) + " needs -o FILE, the help file to write");
        return error("nothing to do: give SOURCE -o FILE, --check FILE, --dump FILE or --preview FILE TOPIC");
    }
    if (o.action == Action::compile && !have_source) return error("-o needs a SOURCE to compile");
    if (o.action != Action::compile && have_source)
        return error(std::string(mode_name) + " takes no SOURCE, but " + cli::quoted_value(o.source) + " was given");
    if (o.action != Action::compile && o.allow_missing_topics) return error("--allow-missing-topics goes with -o only");
    return o;
}

std::string_view helpc_usage() { return usage_text; }
std::string_view helpc_version_line() { return version_text; }

} // namespace helpc
