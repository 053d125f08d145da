// The command line as CLI11 reads it, as a list of events in the order given: each option with
// its value, each unknown option or stray argument, and where CLI11 stopped on an error. The
// messages the user sees are made from these by the options' own parser.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct OptionShape {
    std::string_view name; // "--clock"
    bool takes_value;
};

struct OptionEvent {
    enum class Kind : std::uint8_t {
        option,         // name, and value when the option takes one
        unknown,        // name: an option nobody defined
        argument,       // value: an argument that is no option
        missing_value,  // name: an option that takes a value got none
        flag_value,     // name: a flag given a value ("--loopback=yes")
        other_error,    // value: what CLI11 said
    };
    Kind kind;
    std::string name;
    std::string value;
};

// argv[0] is skipped; a null entry reads as an empty argument.
std::vector<OptionEvent> read_option_events(int argc, const char* const* argv, std::span<const OptionShape> shapes);

} // namespace cli
