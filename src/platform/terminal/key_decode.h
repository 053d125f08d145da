// Terminal input to PC key bytes: the bytes read from the terminal, split into units, become
// the BIOS codes the system reads, 0 and a scan code for an extended key.
#pragma once

#include "platform/terminal/input_split.h"
#include "platform/terminal/key_forms.h"

#include <array>
#include <cstddef>
#include <cstdint>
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

// Turns the bytes read into PC keys, a whole unit at a time. An Esc right before a sequence
// gives Alt+that key where the key is F1 to F10; before any other key it is an Esc of its
// own, then the key. An Esc before a character gives Alt+that character where the PC has
// that Alt form, otherwise the Esc and the character. A lone Esc (and a sequence cut short)
// is decided once nothing more has arrived within the Esc delay, which the reader keeps.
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
    };

    KeyDecoder() = default;
    explicit KeyDecoder(Settings settings) : settings_(std::move(settings)) {}

    std::size_t room() const { return capacity - (buffer_.size() - start_); }
    void push(std::string_view bytes); // at most room() bytes are kept
    bool pending() const { return start_ < buffer_.size(); }

    // Takes the next whole unit and gives its keys (none for a unit that is no key); false
    // when no whole unit waits. delay_passed: the Esc delay has passed since the last byte.
    bool next(DecodedKeys& out, bool delay_passed = false);

private:
    TerminalKey sequence_key(const InputUnit& unit, std::string_view bytes) const;
    const KeyString* described(std::string_view bytes) const;

    Settings settings_;
    std::string buffer_;
    std::size_t start_ = 0; // the first byte not decoded
};

// The Esc delay in ms: ESCDELAY when it is a whole number of at most 10000, else 25.
int escape_delay_ms(const char* escdelay);

} // namespace platform::terminal
