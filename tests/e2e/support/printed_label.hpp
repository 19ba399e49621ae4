// A label as the user types it and as the printer gets it, and the
// program's printer prompt, for the end-to-end tests that print.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "program_view.hpp"

namespace galvinor::e2e {

inline constexpr std::string_view not_ready_prompt = "Imprimante NON PRETE !! Tapez ENTER ";
inline constexpr int prompt_row = 2;
inline constexpr int prompt_col = 2;

inline bool at_not_ready_prompt(Harness& h) { return wait_for_grid_text(h, prompt_row, prompt_col, not_ready_prompt); }

// One label line as typed (UTF-8) and as the printer gets it (code page 850).
struct Line {
    std::string typed;
    std::string printed;
};
using Label = std::array<Line, 5>;

// Leading blanks that centre n characters in width columns; a half goes to
// the even neighbour.
inline std::size_t centre_offset(int width, std::size_t n) {
    int free = width - static_cast<int>(n);
    int half = free / 2;
    if (free % 2 != 0 && half % 2 != 0) ++half;
    return static_cast<std::size_t>(half);
}

inline std::string label_bytes(const Label& label) {
    const std::string esc = "\x1b";
    const std::string new_line = "\r\n";
    const std::string& title = label[0].printed;
    std::string out = esc + "@" + esc + "x" + '\x01' + esc + "E";
    if (title.size() <= 12)
        out += esc + "W" + '\x01' + std::string(centre_offset(12, title.size()), ' ') + title + esc + "W" + '\0';
    else
        out += esc + "w" + '\x01' + std::string(centre_offset(24, title.size()), ' ') + title + esc + "w" + '\0';
    out += new_line + esc + "F" + new_line;
    for (std::size_t i = 1; i < label.size(); ++i) {
        const std::string& text = label[i].printed;
        if (!text.empty()) out += std::string(centre_offset(24, text.size()), ' ') + text;
        out += new_line;
    }
    out += esc + "@";
    for (int i = 0; i < 3; ++i) out += new_line;
    return out;
}

inline void type_label(Harness& h, const Label& label) {
    ASSERT_TRUE(wait_for_grid_text(h, 23, 3, title_prompt)) << h.screen_text();
    h.type(" ");
    ASSERT_TRUE(wait_for_grid_text(h, 6, 3, title_field)) << h.screen_text();
    for (const Line& line : label) h.type(line.typed + "\r");
    ASSERT_TRUE(at_action_prompt(h)) << h.screen_text();
}

}  // namespace galvinor::e2e
