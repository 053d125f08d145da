// What both executables' main do alike around the machine they assemble: act on the parsed
// options before anything else, and install the machine with the terminal's keyboard, display
// and way out. Included by the mains only, so the system itself never sees a backend.
#pragma once

#include "main/options/options.h"
#include "platform/platform.h"
#include "platform/terminal/terminal.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unistd.h>

namespace launch {

// -1 to go on and run the program; otherwise the exit status main returns at once.
inline int act_on_options(platform::OptionAction action, std::string_view program, const std::string& message,
                          std::string_view usage, std::string_view version)
{
    switch (action) {
    case platform::OptionAction::help:
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return 0;
    case platform::OptionAction::version:
        std::fwrite(version.data(), 1, version.size(), stdout);
        return 0;
    case platform::OptionAction::error:
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), message.c_str());
        std::fwrite(usage.data(), 1, usage.size(), stderr);
        return 2;
    case platform::OptionAction::run:
        break;
    }
    return -1;
}

// For the exit hook, once the terminal is given back: each non-empty problem (a log file that
// did not get all its lines) goes to stderr as "<program>: <problem>", and then the process
// ends with status 1 instead of the one it was leaving with.
inline void end_on_log_problems(std::string_view program, std::initializer_list<std::string> problems)
{
    bool any = false;
    for (const std::string& problem : problems) {
        if (problem.empty()) continue;
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), problem.c_str());
        any = true;
    }
    if (!any) return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(1);
}

inline void install_machine(platform::PortBus& ports, platform::Interrupts& interrupts, platform::Speaker& speaker,
                            platform::FileSystem& files, platform::Clock& clock)
{
    platform::Machine machine;
    machine.clock = &clock;
    machine.keyboard = &platform::terminal::keyboard();
    machine.ports = &ports;
    machine.interrupts = &interrupts;
    machine.speaker = &speaker;
    machine.files = &files;
    machine.process = &platform::terminal::process();
    machine.display_adapter = platform::terminal::display_adapter();
    platform::install(machine);
}

} // namespace launch
