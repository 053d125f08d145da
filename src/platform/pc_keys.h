// The PC's key codes as con_getkey returns them, by name: an ordinary key is its character
// code; an extended key is 0 and then its BIOS scan code. The screens, the terminal's key
// decoder and the tests all name keys from here.
#pragma once

namespace pc_key {

// Ordinary keys: their character codes.
inline constexpr int backspace = 8, tab = 9, enter = 13, esc = 27, space = 32;

// Extended keys: the scan code that follows the 0.
inline constexpr int ctrl_2 = 3, shift_tab = 15;
inline constexpr int f1 = 59, f5 = 63; // F2 to F10 follow F1 in order
inline constexpr int home = 71, up = 72, page_up = 73, left = 75, centre = 76, right = 77;
inline constexpr int end = 79, down = 80, page_down = 81, insert = 82, del = 83;
inline constexpr int shift_f1 = 84, ctrl_f1 = 94, alt_f1 = 104;                   // each followed by F2 to F10 likewise
inline constexpr int alt_1 = 120, alt_0 = 129, alt_minus = 130, alt_equals = 131; // Alt+2 to Alt+9 follow Alt+1

// The enhanced keyboard's Ctrl and Alt forms of the cursor and editing keys (Shift leaves
// them as they are), and of Tab, Backspace and Enter.
inline constexpr int alt_backspace = 14, alt_enter = 28;
inline constexpr int ctrl_left = 115, ctrl_right = 116, ctrl_end = 117, ctrl_page_down = 118, ctrl_home = 119;
inline constexpr int ctrl_page_up = 132, ctrl_up = 141, ctrl_centre = 143, ctrl_down = 145;
inline constexpr int ctrl_insert = 146, ctrl_del = 147, ctrl_tab = 148;
inline constexpr int alt_home = 151, alt_up = 152, alt_page_up = 153, alt_left = 155, alt_right = 157;
inline constexpr int alt_end = 159, alt_down = 160, alt_page_down = 161, alt_insert = 162, alt_del = 163;
inline constexpr int alt_tab = 165;

// The enhanced keyboard's Alt forms of Esc and the punctuation keys, by the key (Shift
// leaves them as they are: Alt+< is Alt+,).
inline constexpr int alt_esc = 1, alt_left_bracket = 26, alt_right_bracket = 27, alt_semicolon = 39;
inline constexpr int alt_apostrophe = 40, alt_backquote = 41, alt_backslash = 43, alt_comma = 51;
inline constexpr int alt_period = 52, alt_slash = 53;

} // namespace pc_key
