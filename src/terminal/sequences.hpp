// The escape sequences for the terminal modes the program changes, shared by
// the terminal's set-up and tear-down and by the renderer.
#pragma once

#include <string_view>

namespace galvinor::host::sequences {

inline constexpr std::string_view enter_alternate_screen = "\x1b[?1049h";
inline constexpr std::string_view leave_alternate_screen = "\x1b[?1049l";
// Default colours, then a blank screen with the cursor at its start: in a
// terminal without an alternate screen the shell comes back to that, not to
// the last frame in the last colours sent.
inline constexpr std::string_view clear_in_default_colours = "\x1b[m\x1b[H\x1b[2J";
inline constexpr std::string_view hide_cursor = "\x1b[?25l";
inline constexpr std::string_view show_cursor = "\x1b[?25h";
inline constexpr std::string_view terminal_cursor_shape = "\x1b[0 q";
inline constexpr std::string_view blinking_underline = "\x1b[3 q";
inline constexpr std::string_view blinking_block = "\x1b[1 q";
inline constexpr std::string_view enable_paste = "\x1b[?2004h";
inline constexpr std::string_view disable_paste = "\x1b[?2004l";
inline constexpr std::string_view push_keyboard_flags = "\x1b[>25u";
inline constexpr std::string_view pop_keyboard_flags = "\x1b[<u";
// CAN: a crash can cut a frame in the middle of an escape sequence, and
// the restore string must not become its tail.
inline constexpr std::string_view cancel_sequence = "\x18";

}  // namespace galvinor::host::sequences
