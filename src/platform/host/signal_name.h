// A signal as a report names it, shared by the tools that end cleanly on SIGINT, SIGTERM and
// SIGHUP and say which one ended them.
#pragma once

#include <string>

namespace platform::host {

// "SIGINT", "SIGTERM", "SIGHUP" (any signal by its name), else "signal N".
std::string signal_name(int signal);

} // namespace platform::host
