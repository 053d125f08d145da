// Terminal bytes to PC key bytes through the key decoder, under the terminal descriptions of
// the types people use.
#include "platform/terminal/key_decode.h"
#include "platform/terminal/terminal.h"

#include <gtest/gtest.h>

#include <chrono>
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
    {"CSI u a key the PC has not (Caps Lock)", "\033[57358u", "dropped"},
    {"CSI u Alt+Esc", "\033[27;3u", "0 1"},
    {"CSI u Alt+,", "\033[44;3u", "0 51"},
    {"CSI u Alt+Backspace", "\033[127;3u", "0 14"},
    {"CSI u Alt+Space is a space", "\033[32;3u", "32"},
    {"CSI u Alt+e acute has no code", "\033[233;3u", "dropped"},
    {"modifyOtherKeys Alt+Enter", "\033[27;3;13~", "0 28"},
    {"modifyOtherKeys Alt+,", "\033[27;3;44~", "0 51"},
    // kitty: the keypad's functional codes, the event types (press, repeat, release).
    {"kitty keypad 0", "\033[57399u", "48"},
    {"kitty keypad /", "\033[57410u", "47"},
    {"kitty keypad Enter", "\033[57414u", "13"},
    {"kitty keypad =", "\033[57415u", "61"},
    {"kitty keypad Up", "\033[57419u", "0 72"},
    {"kitty keypad Ctrl+Del", "\033[57426;5u", "0 147"},
    {"kitty keypad Begin", "\033[57427u", "0 76"},
    {"kitty F1 as a bare CSI P", "\033[P", "0 59"},
    {"kitty F2 as a bare CSI Q", "\033[Q", "0 60"},
    {"kitty Up repeated acts", "\033[1;1:2A", "0 72"},
    {"kitty Up released", "\033[1;1:3A", "dropped"},
    {"kitty PgUp released", "\033[5;1:3~", "dropped"},
    {"kitty F1 released", "\033[1;1:3P", "dropped"},
    // Sequences that are no key, and strings: nothing, and nothing of them typed.
    {"bracketed paste start", "\033[200~", "dropped"},
    {"an unknown numbered key", "\033[99~", "dropped"},
    {"a device attributes reply", "\033[?1;2c", "dropped"},
    {"a mode report", "\033[?1;2$y", "dropped"},
    {"a mouse report", "\033[<0;10;5M", "dropped"},
    {"an X10 mouse report", "\033[M !!", "dropped"},
    {"an X10 mouse report of high positions", "\033[M#\xFF\xC3", "dropped"},
    {"a urxvt mouse report", "\033[32;10;5M", "dropped"},
    {"an ANSI mode report", "\033[4;2$y", "dropped"},
    {"another ANSI mode report", "\033[20;2$y", "dropped"},
    {"an 8-bit CSI (invalid UTF-8)",
     "\x9b"
     "A",
     "dropped"},
    {"an 8-bit SS3",
     "\x8f"
     "P",
     "dropped"},
    {"an 8-bit OSC up to the 8-bit ST",
     "\x9d"
     "0;title\x9c",
     "dropped"},
    {"an OSC cancelled by CAN", "\033]0;ti\030", "dropped"},
    {"an unknown SS3 key", "\033O~", "dropped"},
    {"OSC ended by BEL", "\033]0;title\007", "dropped"},
    {"OSC ended by ST", "\033]11;rgb:0000/0000/0000\033\\", "dropped"},
    {"DCS", "\033P1$r0m\033\\", "dropped"},
    {"APC", "\033_Gi=1;OK\033\\", "dropped"},
    // Characters, and Esc before a key.
    {"letter", "a", "97"},
    {"Enter", "\r", "13"},
    {"Backspace as DEL", "\177", "8"},
    {"Ctrl+Backspace: Ctrl+H where Backspace is DEL", "\b", "127"},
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
    {"Esc + [ alone is Alt+[", "\033[", "0 26"},
    {"Esc + ] alone is Alt+]", "\033]", "0 27"},
    {"Esc + F1 is Alt+F1", "\033\033OP", "0 104"},
    {"Esc + Ctrl+F1 is Alt+F1", "\033\033[1;5P", "0 104"},
    {"Esc + F11: Alt+F11 has no code", "\033\033[23~", "dropped"},
    {"Esc + Down is Alt+Down", "\033\033[B", "0 160"},
    {"urxvt Alt+Up", "\033\033[A", "0 152"},
    {"Esc + Home (SS3) is Alt+Home", "\033\033OH", "0 151"},
    {"Esc + Ctrl+Up is Alt+Up", "\033\033[1;5A", "0 152"},
    {"Esc + keypad Enter is Alt+Enter", "\033\033OM", "0 28"},
    {"Esc + keypad 1 has no Alt form", "\033\033Oq", "dropped"},
    {"Esc + unknown sequence is nothing", "\033\033[99~", "dropped"},
    // Alt with the keys of the main block, as kitty, urxvt and xterm send them.
    {"Alt+Enter", "\033\r", "0 28"},
    {"Alt+Backspace (DEL)", "\033\177", "0 14"},
    {"Alt+Backspace (Ctrl+H)", "\033\b", "0 14"},
    {"Alt+Space is a space", "\033 ", "32"},
    {"Alt+,", "\033,", "0 51"},
    {"Alt+<, the shifted comma key", "\033<", "0 51"},
    {"Alt+.", "\033.", "0 52"},
    {"Alt+/", "\033/", "0 53"},
    {"Alt+;", "\033;", "0 39"},
    {"Alt+'", "\033'", "0 40"},
    {"Alt+`", "\033`", "0 41"},
    {"Alt+\\", "\033\\", "0 43"},
    {"Alt+!, the shifted 1 key", "\033!", "0 120"},
    {"Alt+Ctrl+A has no code", "\033\001", "dropped"},
    {"Alt+Ctrl+C is still the wish to leave", "\033\003", "quit"},
    {"Alt+e acute has no code", "\033\xC3\xA9", "dropped"},
    {"Esc + Esc: two Esc", "\033\033", "27|27"},
    {"Esc + Esc + letter: Esc, then Alt+letter", "\033\033q", "27|0 16"},
    {"a sequence cut short by the delay is dropped", "\033[1;5", "dropped"},
    {"a string not ended yet gives nothing", "\033]0;tit", "dropped"},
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
    return !decoder.pending() && !decoder.in_control_string();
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
    EXPECT_EQ(decode("\033\t"), "0 165");          // elsewhere Alt+Tab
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
    // There the C1 bytes are the 8-bit forms of CSI and SS3, and an Esc before e acute is Alt
    // with a key that has no Alt form.
    EXPECT_EQ(decode("\x9b"
                     "A",
                     settings),
              "0 72");
    EXPECT_EQ(decode("\x8f"
                     "P",
                     settings),
              "0 59");
    EXPECT_EQ(decode("\x9d"
                     "0;t\x9c"
                     "a",
                     settings),
              "97");
    EXPECT_EQ(decode("\033\xE9", settings), "dropped");
}

// Backspace is the byte the terminal's Backspace sends; the other one is Ctrl+Backspace (127
// on a PC). Alt with either is Alt+Backspace.
TEST(KeyDecode, BackspaceAndCtrlBackspace)
{
    KeyDecoder::Settings del, ctrl_h;
    ctrl_h.backspace = 8;
    EXPECT_EQ(decode("\177|\b|\033\177|\033\b", del), "8|124|127|124|0 14|124|0 14");
    EXPECT_EQ(decode("\177|\b|\033\177|\033\b", ctrl_h), "127|124|8|124|0 14|124|0 14");
}

// The Linux console's Pause key sends a bare CSI P, which elsewhere is kitty's F1.
TEST(KeyDecode, TheConsolesPauseIsNoKey)
{
    KeyDecoder::Settings settings;
    settings.linux_console = true;
    EXPECT_EQ(decode("\033[P", settings), "dropped");
    EXPECT_EQ(decode("\033[Q", settings), "0 60");
}

// Bytes as they arrive over a slow link, on a clock the test moves: an Esc and the rest of a
// sequence within the delay are one key; apart by more, an Esc and then characters; a control
// string lasts, whatever its length and pace, until its terminator.
TEST(KeyDecode, PiecesOnTheClock)
{
    using platform::terminal::PacedDecoder;
    using std::chrono::milliseconds;
    struct Piece {
        int at_ms;
        std::string bytes;
    };
    const struct {
        const char* name;
        std::vector<Piece> pieces;
        int end_ms; // when the last look is taken
        const char* expected;
    } cases[] = {
        {"Down split 53 ms apart", {{0, "\033"}, {53, "[B"}}, 400, "0 80"},
        {"Down split 99 ms apart", {{0, "\033"}, {99, "[B"}}, 400, "0 80"},
        {"Esc, then [B 150 ms later", {{0, "\033"}, {150, "[B"}}, 400, "27|91|66"},
        {"Ctrl+Right in three pieces", {{0, "\033["}, {60, "1;"}, {120, "5C"}}, 400, "0 116"},
        {"a sequence cut short by the delay", {{0, "\033[1;"}, {150, "x"}}, 400, "120"},
        {"Esc, then Alt+x 150 ms later", {{0, "\033"}, {150, "\033x"}}, 400, "27|0 45"},
        {"a lone Esc waits the delay", {{0, "\033"}}, 99, ""},
        {"a lone Esc after the delay", {{0, "\033"}}, 100, "27"},
        {"an OSC in pieces 30 ms apart", {{0, "\033]52;c;"}, {30, "aGVsbG8="}, {60, "\007q"}}, 400, "113"},
        {"an OSC in pieces 500 ms apart",
         {{0, "\033]52;c;YWJj"}, {500, "ZGVm"}, {1000, "\033"}, {1500, "\\w"}},
         2000,
         "119"},
        {"an OSC ended by an Esc that is no ST", {{0, "\033]0;x"}, {500, "\033"}, {1000, "x"}}, 1100, "0 45"},
        {"an OSC cancelled by SUB", {{0, "\033]0;x"}, {500, "\032"}, {600, "z"}}, 700, "122"},
    };
    for (const auto& c : cases) {
        PacedDecoder decoder({}, milliseconds(platform::terminal::default_escape_delay_ms));
        const PacedDecoder::Clock::time_point zero{};
        std::string out;
        DecodedKeys keys;
        const auto take = [&](int ms) {
            while (decoder.next(keys, zero + milliseconds(ms)))
                for (std::size_t i = 0; i < keys.count; ++i) out += (out.empty() ? "" : "|") + bytes(keys.keys[i]);
        };
        for (const Piece& p : c.pieces) {
            take(p.at_ms); // the reader looks when the delay would pass, and when bytes come
            decoder.push(p.bytes, zero + milliseconds(p.at_ms));
            take(p.at_ms);
        }
        take(c.end_ms);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// A 6,000-byte OSC 52 (a clipboard copy) in pieces of the terminal's sizes is swallowed whole;
// what follows it is read as typed.
TEST(KeyDecode, AControlStringLongerThanTheBuffer)
{
    const std::string osc = "\033]52;c;" + std::string(6000, 'A') + "\033\\";
    for (std::size_t piece : {1u, 7u, 1024u, 4096u}) {
        KeyDecoder decoder;
        std::string out;
        const std::string input = osc + "1";
        for (std::size_t at = 0; at < input.size(); at += piece) {
            decoder.push(std::string_view(input).substr(at, piece));
            out += decode(decoder, false);
        }
        EXPECT_EQ(out, "49") << "pieces of " << piece;
    }
}

// A unit is decided only when it is whole, however the bytes arrive; a sequence longer than
// the decoder's buffer is passed over up to its final byte.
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
    full.push("3;A\033OP"); // the rest of it, up to its final byte, then F1
    EXPECT_EQ(decode(full, false), "0 59");
}

TEST(KeyDecode, EscapeDelayFromTheEnvironment)
{
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {nullptr, 100},
        {"", 100},
        {"0", 0},
        {"40", 40},
        {"10000", 10000},
        {"10001", 100},
        {"abc", 100},
        {"12ms", 100},
        {"-5", 100},
        {" 40", 40},
        {"0x20", 32},
        {"010", 8},
        {"99999999999999999999999", 100},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_delay_ms(c.value), c.expected) << (c.value ? c.value : "(unset)");
}

} // namespace
