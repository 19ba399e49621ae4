// The line editor: one line typed with echo, editing keys and soft-key
// texts, returned whole (read_line) or as one item (read_item).
#pragma once

#include <string_view>

#include "console/console.hpp"
#include "console/keyboard.hpp"

namespace galvinor {

inline constexpr int longest_line = 255;
inline constexpr int pending_group_limit = 16;
// The flags value of read_line that keeps the cursor on the row after Enter.
inline constexpr int no_new_line_after_enter = 2;

// Ctrl+C or Ctrl+Break while a line was typed: "*Rupture*" has been
// written, the type-ahead emptied; the program ends.
struct BreakKey {};

class LineEditor {
public:
    LineEditor(Console& console, Keyboard& keyboard) : console_(console), keyboard_(keyboard) {}

    Text read_line(std::string_view prompt, int flags);
    Text read_item(std::string_view prompt, bool no_question_mark);

private:
    // Runs the editor at the cursor until Enter; returns the text.
    Text edit();

    Console& console_;
    Keyboard& keyboard_;
};

}  // namespace galvinor
