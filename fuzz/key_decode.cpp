// Feeds arbitrary bytes to the terminal's key decoder in pieces, deciding by the Esc delay
// between some of them, so that whatever a terminal (or a paste) sends can only give keys.
//
// Input: byte 0 picks the locale (bit 0: UTF-8), whether xterm's description is looked up
// first (bit 1) and the byte the terminal's Backspace sends (bit 2: Ctrl+H, else DEL); then pieces, each a length byte (its low 6 bits; bit 7: the delay passes
// after it) and that many bytes.
#include "platform/terminal/key_decode.h"
#include "platform/terminal/terminal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace platform::terminal;
    if (size == 0) return 0;
    static const std::vector<KeyString> xterm = described_keys("xterm-256color");
    KeyDecoder::Settings settings;
    settings.utf8 = (data[0] & 1) != 0;
    if (data[0] & 2) settings.strings = xterm;
    if (data[0] & 4) settings.backspace = 8;
    KeyDecoder decoder(settings);
    DecodedKeys keys;
    for (std::size_t at = 1; at < size;) {
        const std::size_t length = std::min<std::size_t>(data[at] & 0x3F, size - at - 1);
        const bool delay = (data[at] & 0x80) != 0;
        decoder.push(std::string_view(reinterpret_cast<const char*>(data + at + 1), length));
        at += 1 + length;
        while (decoder.next(keys, false))
            for (std::size_t i = 0; i < keys.count; ++i)
                if (keys.keys[i].kind == PcKey::key && (keys.keys[i].count < 1 || keys.keys[i].count > 2))
                    __builtin_trap(); // a key is one byte or two
        if (delay)
            while (decoder.next(keys, true)) {}
    }
    while (decoder.next(keys, true)) {}
    // The delay decides everything but a control string, which waits for its terminator.
    if (decoder.pending() && !decoder.in_control_string()) __builtin_trap();
    return 0;
}
