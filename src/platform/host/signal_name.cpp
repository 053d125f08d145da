// Signal names from the C library's own table, so no list of ours can fall behind it.
#include "platform/host/signal_name.h"

#include <string.h>

namespace platform::host {

std::string signal_name(int signal)
{
    const char* abbreviation = ::sigabbrev_np(signal); // "INT" for SIGINT
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

} // namespace platform::host
