// Terminal input to PC key bytes: the bytes read from the terminal, split into units, become
// the BIOS codes the system reads, 0 and a scan code for an extended key.
#pragma once

#include "platform/terminal/input_split.h"
#include "platform/terminal/key_forms.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::terminal {

// A sequence the terminal's description names for a key; these are looked up before the
// forms every terminal type is read with.
struct KeyString {
    std::string bytes;
    TerminalKey key;
};

// What one unit gives the system: at most an Esc and one key.
struct DecodedKeys {
    std::array<PcKey, 2> keys{};
    std::uint8_t count = 0;
};
inline constexpr int max_decoded_bytes = 3;

// Turns the bytes read into PC keys, a whole unit at a time: one unit gives one key or nothing.
// An Esc right before a sequence or a character (within the Esc delay) is Alt with that key:
// its PC Alt code, or nothing where the PC has none; only an Esc before another Esc stays an
// Esc of its own. A lone Esc (and a sequence cut short) is decided once nothing more has
// arrived within the Esc delay, which the reader keeps. Control strings are swallowed up to
// their terminator however long they are and however slowly they come.
// The Esc delay in ms, as ncurses reads ESCDELAY: a whole number (decimal, 0x hex or 0 octal)
// of at most 10000; otherwise 100.
inline constexpr int default_escape_delay_ms = 100;

class KeyDecoder {
public:
    static constexpr std::size_t capacity = 4096; // bytes read and not yet decoded

    struct Settings {
        std::vector<KeyString> strings; // the terminal description's keys
        bool utf8 = true;
        // The modifiers held now (the Linux console's shift state), added to the key of every
        // sequence but the keypad's characters and F11 and F12, which the console sends for
        // Shift+F1 and Shift+F2.
        int (*held_modifiers)() = nullptr;
        // The byte the terminal's Backspace sends (127 or 8); the other one is Ctrl+Backspace.
        std::uint8_t backspace = 127;
        // The Linux console, whose Pause key sends a bare CSI P (elsewhere F1).
        bool linux_console = false;
    };

    KeyDecoder() = default;
    explicit KeyDecoder(Settings settings) : settings_(std::move(settings)) {}

    std::size_t room() const { return capacity - (buffer_.size() - start_); }
    void push(std::string_view bytes); // at most room() bytes are kept
    bool pending() const { return start_ < buffer_.size(); }
    // Inside a control string not yet ended: no delay decides it, only its terminator.
    bool in_control_string() const { return skip_ == Skip::string || skip_ == Skip::string_8bit; }

    // Takes the next whole unit and gives its keys (none for a unit that is no key); false
    // when no whole unit waits. delay_passed: the Esc delay has passed since the last byte.
    bool next(DecodedKeys& out, bool delay_passed = false);

private:
    // What is being passed over without keeping it: the rest of a control string, or of a
    // control sequence longer than the buffer.
    enum class Skip : std::uint8_t { none, string, string_8bit, sequence };

    TerminalKey sequence_key(const InputUnit& unit, std::string_view bytes) const;
    const KeyString* described(std::string_view bytes) const;
    bool skip_ahead(); // true when what was skipped has ended

    Settings settings_;
    std::string buffer_;
    std::size_t start_ = 0; // the first byte not decoded
    Skip skip_ = Skip::none;
};

// The decoder with its Esc delay on a clock it is handed (the reader's steady clock, a test's
// moved one): what has begun is decided once the delay has passed since the last bytes came.
class PacedDecoder {
public:
    using Clock = std::chrono::steady_clock;

    PacedDecoder() = default;
    PacedDecoder(KeyDecoder::Settings settings, std::chrono::milliseconds delay)
            : decoder_(std::move(settings)), delay_(delay)
    {}

    std::size_t room() const { return decoder_.room(); }
    void push(std::string_view bytes, Clock::time_point now)
    {
        decoder_.push(bytes);
        last_ = now;
    }
    bool next(DecodedKeys& out, Clock::time_point now)
    {
        const auto left = time_left(now);
        return decoder_.next(out, left && *left == Clock::duration::zero());
    }
    // The time until an unfinished unit is decided; none while nothing waits on the delay (a
    // control string waits for its terminator alone).
    std::optional<Clock::duration> time_left(Clock::time_point now) const
    {
        if (!decoder_.pending() || decoder_.in_control_string()) return std::nullopt;
        return std::max(last_ + delay_ - now, Clock::duration::zero());
    }

private:
    KeyDecoder decoder_;
    std::chrono::milliseconds delay_{default_escape_delay_ms};
    Clock::time_point last_{};
};

int escape_delay_ms(const char* escdelay);

} // namespace platform::terminal
