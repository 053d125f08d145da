// Terminal bytes to PC key bytes through the key decoder, under the terminal descriptions of
// the types people use.
#include "platform/terminal/key_decode.h"
#include "platform/terminal/terminal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::terminal::DecodedKeys;
using platform::terminal::escape_delay_ms;
using platform::terminal::KeyDecoder;
using platform::terminal::PcKey;

std::string bytes(const PcKey& k)
{
    if (k.kind == PcKey::quit) return "quit";
    return k.count == 1 ? std::to_string(k.bytes[0]) : std::to_string(k.bytes[0]) + " " + std::to_string(k.bytes[1]);
}

// Everything decodable, "|" between keys; then, when the input ends there, what the Esc delay
// decides. "dropped" when nothing came out.
std::string decode(KeyDecoder& decoder, bool then_delay = true)
{
    std::string out;
    DecodedKeys keys;
    const auto take = [&](bool delay_passed) {
        while (decoder.next(keys, delay_passed))
            for (std::size_t i = 0; i < keys.count; ++i) out += (out.empty() ? "" : "|") + bytes(keys.keys[i]);
    };
    take(false);
    if (then_delay) take(true);
    return out;
}

std::string decode(const std::string& input, KeyDecoder::Settings settings = {})
{
    KeyDecoder decoder(std::move(settings));
    decoder.push(input);
    const std::string out = decode(decoder);
    return out.empty() ? "dropped" : out;
}

struct Case {
    const char* name;
    std::string_view input;
    const char* expected;
};

using namespace std::string_view_literals;

// Each form on every terminal type: what it gives does not depend on what the terminal
// description lists.
constexpr Case forms[] = {
    // Plain keys in the common forms.
    {"F1 (SS3)", "\033OP", "0 59"},
    {"F4 (SS3)", "\033OS", "0 62"},
    {"F1 (vt220)", "\033[11~", "0 59"},
    {"F5", "\033[15~", "0 63"},
    {"F10", "\033[21~", "0 68"},
    {"F11 stands for Ctrl+F1", "\033[23~", "0 94"},
    {"F12 stands for Alt+F1", "\033[24~", "0 104"},
    {"Up (normal mode)", "\033[A", "0 72"},
    {"Up (application mode)", "\033OA", "0 72"},
    {"Left (application mode)", "\033OD", "0 75"},
    {"Home", "\033[H", "0 71"},
    {"End (application mode)", "\033OF", "0 79"},
    {"Home (vt220 Find)", "\033[1~", "0 71"},
    {"End (vt220 Select)", "\033[4~", "0 79"},
    {"Home (rxvt)", "\033[7~", "0 71"},
    {"End (rxvt)", "\033[8~", "0 79"},
    {"Ins", "\033[2~", "0 82"},
    {"Del", "\033[3~", "0 83"},
    {"PgUp", "\033[5~", "0 73"},
    {"PgDn", "\033[6~", "0 81"},
    {"keypad centre", "\033[E", "0 76"},
    {"keypad centre (Linux console)", "\033[G", "0 76"},
    {"Shift+Tab", "\033[Z", "0 15"},
    // xterm's modifier parameter.
    {"Ctrl+Left", "\033[1;5D", "0 115"},
    {"Ctrl+Right", "\033[1;5C", "0 116"},
    {"Ctrl+Up", "\033[1;5A", "0 141"},
    {"Ctrl+Down", "\033[1;5B", "0 145"},
    {"Ctrl+Home", "\033[1;5H", "0 119"},
    {"Ctrl+End", "\033[1;5F", "0 117"},
    {"Ctrl+PgUp", "\033[5;5~", "0 132"},
    {"Ctrl+PgDn", "\033[6;5~", "0 118"},
    {"Alt+Up", "\033[1;3A", "0 152"},
    {"Alt+Left", "\033[1;3D", "0 155"},
    {"Alt+Right", "\033[1;3C", "0 157"},
    {"Alt+Down", "\033[1;3B", "0 160"},
    {"Meta+Down is Alt+Down", "\033[1;33B", "0 160"},
    {"Shift+Up is Up", "\033[1;2A", "0 72"},
    {"Shift+Right is Right", "\033[1;2C", "0 77"},
    {"Shift+Del is Del", "\033[3;2~", "0 83"},
    {"Ctrl+Shift+Up is Ctrl+Up", "\033[1;6A", "0 141"},
    {"Ctrl+Alt+Up is Alt+Up", "\033[1;7A", "0 152"},
    {"Caps Lock held changes nothing", "\033[1;69C", "0 116"},
    {"Super+Up: no PC key", "\033[1;9A", "dropped"},
    {"Shift+F1", "\033[1;2P", "0 84"},
    {"Ctrl+F1", "\033[1;5P", "0 94"},
    {"Alt+F1", "\033[1;3P", "0 104"},
    {"Ctrl+F4", "\033[1;5S", "0 97"},
    {"Shift+F5", "\033[15;2~", "0 88"},
    {"Ctrl+F10", "\033[21;5~", "0 103"},
    {"Alt+F10", "\033[21;3~", "0 113"},
    {"Ctrl+Shift+F1 is Ctrl+F1", "\033[1;6P", "0 94"},
    {"Ctrl+F11 is nothing", "\033[23;5~", "dropped"},
    {"Shift+F12 is nothing", "\033[24;2~", "dropped"},
    // rxvt's forms.
    {"rxvt Ctrl+F1", "\033[11^", "0 94"},
    {"rxvt Ctrl+F10", "\033[21^", "0 103"},
    {"rxvt Ctrl+Shift+F1", "\033[11@", "0 94"},
    {"rxvt Shift+F3", "\033[25~", "0 86"},
    {"rxvt Shift+F10", "\033[34~", "0 93"},
    {"rxvt Shift+F11 is nothing", "\033[23$", "dropped"},
    {"rxvt Ctrl+PgUp", "\033[5^", "0 132"},
    {"rxvt Ctrl+Home", "\033[7^", "0 119"},
    {"rxvt Ctrl+End", "\033[8^", "0 117"},
    {"rxvt Shift+Ins", "\033[2$", "0 82"},
    {"rxvt Shift+Del", "\033[3$", "0 83"},
    {"rxvt Ctrl+Up", "\033Oa", "0 141"},
    {"rxvt Ctrl+Down", "\033Ob", "0 145"},
    {"rxvt Ctrl+Right", "\033Oc", "0 116"},
    {"rxvt Ctrl+Left", "\033Od", "0 115"},
    {"rxvt Shift+Up", "\033[a", "0 72"},
    {"rxvt Shift+Left", "\033[d", "0 75"},
    // The Linux console's F1 to F5.
    {"Linux F1", "\033[[A", "0 59"},
    {"Linux F5", "\033[[E", "0 63"},
    // The keypad in application mode.
    {"keypad Enter", "\033OM", "13"},
    {"keypad 0", "\033Op", "48"},
    {"keypad 1", "\033Oq", "49"},
    {"keypad 5", "\033Ou", "53"},
    {"keypad 9", "\033Oy", "57"},
    {"keypad *", "\033Oj", "42"},
    {"keypad +", "\033Ok", "43"},
    {"keypad ,", "\033Ol", "44"},
    {"keypad -", "\033Om", "45"},
    {"keypad .", "\033On", "46"},
    {"keypad /", "\033Oo", "47"},
    {"keypad =", "\033OX", "61"},
    // modifyOtherKeys.
    {"Ctrl+Enter", "\033[27;5;13~", "10"},
    {"Shift+Enter", "\033[27;2;13~", "13"},
    {"Ctrl+A", "\033[27;5;97~", "1"},
    {"Ctrl+C is still the wish to leave", "\033[27;5;99~", "quit"},
    {"Alt+X", "\033[27;3;120~", "0 45"},
    {"Shift+Tab", "\033[27;2;9~", "0 15"},
    // CSI u.
    {"CSI u Ctrl+Enter", "\033[13;5u", "10"},
    {"CSI u Alt+Enter", "\033[13;3u", "0 28"},
    {"CSI u Ctrl+A", "\033[97;5u", "1"},
    {"CSI u Ctrl+C", "\033[99;5u", "quit"},
    {"CSI u Alt+X", "\033[120;3u", "0 45"},
    {"CSI u Alt+1", "\033[49;3u", "0 120"},
    {"CSI u Esc", "\033[27u", "27"},
    {"CSI u Backspace", "\033[127u", "8"},
    {"CSI u Ctrl+Backspace", "\033[127;5u", "127"},
    {"CSI u Shift+Tab", "\033[9;2u", "0 15"},
    {"CSI u Shift+a", "\033[97;2u", "65"},
    {"CSI u Shift+1 with its shifted key", "\033[49:33;2u", "33"},
    {"CSI u a key's release", "\033[97;1:3u", "dropped"},
    {"CSI u a key the PC has not", "\033[57399u", "dropped"},
    // Sequences that are no key, and strings: nothing, and nothing of them typed.
    {"bracketed paste start", "\033[200~", "dropped"},
    {"an unknown numbered key", "\033[99~", "dropped"},
    {"a device attributes reply", "\033[?1;2c", "dropped"},
    {"a mode report", "\033[?1;2$y", "dropped"},
    {"a mouse report", "\033[<0;10;5M", "dropped"},
    {"the Linux console's Pause", "\033[P", "dropped"},
    {"an unknown SS3 key", "\033O~", "dropped"},
    {"OSC ended by BEL", "\033]0;title\007", "dropped"},
    {"OSC ended by ST", "\033]11;rgb:0000/0000/0000\033\\", "dropped"},
    {"DCS", "\033P1$r0m\033\\", "dropped"},
    {"APC", "\033_Gi=1;OK\033\\", "dropped"},
    // Characters, and Esc before a key.
    {"letter", "a", "97"},
    {"Enter", "\r", "13"},
    {"Backspace as DEL", "\177", "8"},
    {"Backspace as Ctrl+H", "\b", "8"},
    {"Ctrl+Space", "\0"sv, "0 3"},
    {"Ctrl+C", "\003", "quit"},
    {"typed e acute", "\xC3\xA9", "130"},
    {"typed euro has no byte", "\xE2\x82\xAC", "dropped"},
    {"an invalid byte", "\xFF", "dropped"},
    {"lone Esc after the delay", "\033", "27"},
    {"Esc + letter is Alt+letter", "\033x", "0 45"},
    {"Esc + digit is Alt+digit", "\0331", "0 120"},
    {"Esc + = is Alt+=", "\033=", "0 131"},
    {"Esc + Shift+P is Alt+P", "\033P", "0 25"},
    {"Esc + O alone is Alt+O", "\033O", "0 24"},
    {"Esc + [ alone is Esc, then [", "\033[", "27|91"},
    {"Esc + F1 is Alt+F1", "\033\033OP", "0 104"},
    {"Esc + Ctrl+F1 is Alt+F1", "\033\033[1;5P", "0 104"},
    {"Esc + F11 is Esc, then F11", "\033\033[23~", "27|0 94"},
    {"Esc + Down is Esc, then Down", "\033\033[B", "27|0 80"},
    {"Esc + Ctrl+Up is Esc, then Ctrl+Up", "\033\033[1;5A", "27|0 141"},
    {"Esc + keypad Enter is Esc, then Enter", "\033\033OM", "27|13"},
    {"Esc + unknown sequence is the Esc", "\033\033[99~", "27"},
    {"Esc + Enter is Esc, then Enter", "\033\r", "27|13"},
    {"Esc + Space is Esc, then Space", "\033 ", "27|32"},
    {"Esc + Ctrl+C is Esc, then the wish to leave", "\033\003", "27|quit"},
    {"Esc + e acute is Esc, then e acute", "\033\xC3\xA9", "27|130"},
    {"Esc + Esc: two Esc", "\033\033", "27|27"},
    {"Esc + Esc + letter: Esc, then Alt+letter", "\033\033q", "27|0 16"},
    {"a sequence cut short by the delay is dropped", "\033[1;5", "dropped"},
    {"a string cut short by the delay is dropped", "\033]0;tit", "dropped"},
    {"a sequence cut short by a key: the key", "\033[1;5\r", "13"},
    {"a sequence cut short by another", "\033[1;\033[A", "0 72"},
};

// Input that ends in an Esc, or in a unit the delay decides, cannot be followed by another
// case without changing what it is.
bool complete_alone(const Case& c)
{
    KeyDecoder decoder;
    decoder.push(c.input);
    decode(decoder, false);
    return !decoder.pending();
}

class FormsUnder : public ::testing::TestWithParam<const char*> {};

TEST_P(FormsUnder, EachFormIsOneKeyOrNothing)
{
    KeyDecoder::Settings settings;
    settings.strings = platform::terminal::described_keys(GetParam());
    ASSERT_FALSE(settings.strings.empty()) << "no terminal description for " << GetParam();
    for (const Case& c : forms)
        EXPECT_EQ(decode(std::string(c.input), settings), c.expected) << c.name << " under " << GetParam();
}

// Forms and plain keys in a random order, read in pieces of random sizes, come out as the
// same keys in the same order.
TEST_P(FormsUnder, AMixReadInPiecesGivesTheSameKeysInOrder)
{
    KeyDecoder::Settings settings;
    settings.strings = platform::terminal::described_keys(GetParam());
    std::vector<const Case*> pool;
    for (const Case& c : forms)
        if (complete_alone(c)) pool.push_back(&c);
    ASSERT_GT(pool.size(), 100u);
    std::mt19937 random(18);
    for (int run = 0; run < 20; ++run) {
        std::string input, expected;
        for (int n = 0; n < 200; ++n) {
            const Case& c = *pool[random() % pool.size()];
            input += std::string(c.input);
            if (std::string_view(c.expected) != "dropped")
                expected += (expected.empty() ? "" : "|") + std::string(c.expected);
        }
        KeyDecoder decoder(settings);
        std::string out;
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t piece = std::min<std::size_t>(1 + random() % 12, input.size() - at);
            decoder.push(std::string_view(input).substr(at, piece));
            at += piece;
            const std::string keys = decode(decoder, false);
            if (!keys.empty()) out += (out.empty() ? "" : "|") + keys;
        }
        EXPECT_EQ(out, expected) << "under " << GetParam() << ", run " << run;
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, FormsUnder,
                         ::testing::Values("xterm-256color", "tmux-256color", "screen", "screen-256color", "linux",
                                           "putty", "rxvt-unicode-256color", "vt220", "konsole", "gnome-256color",
                                           "st-256color", "alacritty"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// Where the description names a sequence the forms do not know, its key is taken.
TEST(KeyDecode, TheDescriptionsOwnSequencesFirst)
{
    KeyDecoder::Settings settings;
    settings.strings = platform::terminal::described_keys("linux");
    EXPECT_EQ(decode("\033\t", settings), "0 15"); // the Linux console's Shift+Tab
    EXPECT_EQ(decode("\033\t"), "27|9");
    settings.strings = platform::terminal::described_keys("vt52");
    EXPECT_EQ(decode("\033A", settings), "0 72"); // Up, where others have Alt+A
    EXPECT_EQ(decode("\033A"), "0 30");
    EXPECT_TRUE(platform::terminal::described_keys("no-such-terminal-type").empty());
}

// On the Linux console the shift state held is added to a sequence's key, but not to F11 and
// F12, which it sends for Shift+F1 and Shift+F2.
TEST(KeyDecode, TheConsolesHeldModifiers)
{
    KeyDecoder::Settings settings;
    settings.held_modifiers = [] { return platform::terminal::mod_ctrl; };
    EXPECT_EQ(decode("\033[[A", settings), "0 94");
    EXPECT_EQ(decode("\033[B", settings), "0 145");
    EXPECT_EQ(decode("\033[23~", settings), "0 94");
    EXPECT_EQ(decode("a", settings), "97");
    EXPECT_EQ(decode("\033Oq", settings), "49");
    settings.held_modifiers = [] { return platform::terminal::mod_shift; };
    EXPECT_EQ(decode("\033[24~", settings), "0 104");
    EXPECT_EQ(decode("\033[[B", settings), "0 85");
}

TEST(KeyDecode, CharactersOutsideAUtf8Locale)
{
    KeyDecoder::Settings settings;
    settings.utf8 = false;
    EXPECT_EQ(decode("\xE9", settings), "130");         // ISO 8859-1 e acute
    EXPECT_EQ(decode("\xC7\xE9", settings), "128|130"); // C cedilla, e acute: no UTF-8 here
}

// A unit is decided only when it is whole, however the bytes arrive; one that can never end
// is dropped when it fills the decoder, and what follows is read again.
TEST(KeyDecode, UnitsAcrossReadsAndOneThatNeverEnds)
{
    KeyDecoder decoder;
    decoder.push("\033[1;");
    EXPECT_EQ(decode(decoder, false), "");
    decoder.push("5C\xC3");
    EXPECT_EQ(decode(decoder, false), "0 116");
    decoder.push("\xA9");
    EXPECT_EQ(decode(decoder, false), "130");

    KeyDecoder full;
    std::string endless = "\033[";
    while (endless.size() < KeyDecoder::capacity) endless += "1;";
    full.push(endless);
    EXPECT_EQ(full.room(), 0u);
    EXPECT_EQ(decode(full, false), "");
    EXPECT_FALSE(full.pending());
    full.push("A\033OP");
    EXPECT_EQ(decode(full, false), "65|0 59");
}

TEST(KeyDecode, EscapeDelayFromTheEnvironment)
{
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {nullptr, 25},
        {"", 25},
        {"0", 0},
        {"40", 40},
        {"10000", 10000},
        {"10001", 25},
        {"abc", 25},
        {"12ms", 25},
        {"-5", 25},
        {" 40", 25},
        {"99999999999999999999999", 25},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_delay_ms(c.value), c.expected) << (c.value ? c.value : "(unset)");
}

} // namespace
