// The command line as CLI11 reads it, as a list of events in the order given: each option with
// its value, each unknown option or stray argument, and where CLI11 stopped on an error. The
// messages the user sees are made from these by the options' own parser.
#pragma once

#include "platform/host/messages.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct OptionShape {
    std::string_view name; // "--clock"
    bool takes_value;
    std::string_view needs = "a value"; // what the value is, for "--trace needs a file"
    bool repeatable = false;            // may be given again with another value (--stuck)
};

struct OptionEvent {
    enum class Kind : std::uint8_t {
        option,          // name, and value when the option takes one
        unknown,         // name: an option nobody defined
        argument,        // value: an argument that is no option
        missing_value,   // name: an option that takes a value got none
        flag_value,      // name: a flag given a value ("--loopback=yes", "--no-board=")
        value_is_option, // name, value: a value that is another of the program's options
        other_error,     // value: what CLI11 said
    };
    Kind kind;
    std::string name;
    std::string value;
};

// argv[0] is skipped; a null entry reads as an empty argument. "--opt=value" and "--opt value"
// read alike for every option that takes a value, a short one too ("-o=F", "-o F"). A value that
// begins with "-" and names one of shapes is no value but a slip ("--trace --loopback"); the
// user writes "--trace=./--loopback" to mean such a file. The first such slip, or a flag given
// "=...", ends the events at that point.
std::vector<OptionEvent> read_option_events(int argc, const char* const* argv, std::span<const OptionShape> shapes);

// The one-line message of an event that is an error (every kind but option), the same in every
// executable: "--trace needs a file", "unknown option '--frob'", ... No program name in front.
std::string event_error(const OptionEvent& event, std::span<const OptionShape> shapes);

using platform::host::quoted_value;

} // namespace cli
