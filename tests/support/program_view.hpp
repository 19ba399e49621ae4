// Where the program's screens stand in the terminal, as the end-to-end
// tests and the benchmark wait for them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"

namespace galvinor::e2e {

inline constexpr std::string_view title_prompt = "Tapez une touche  (I=Instructions)";
inline constexpr std::string_view title_field = " Titre:";
inline constexpr std::string_view answer_prompt = "Réponse (I,M,N,Q)";
inline constexpr int form_grid_width = 40;
inline constexpr std::string_view not_ready_prompt = "Imprimante NON PRETE !! Tapez ENTER ";
inline constexpr int prompt_row = 2;
inline constexpr int prompt_col = 2;
// The title's row and the first column of every field on the form.
inline constexpr int title_row = 6;
inline constexpr int field_col = 13;

// Characters, not bytes, of a UTF-8 text: what it takes on the screen.
inline int glyph_count(std::string_view utf8) {
    int n = 0;
    for (unsigned char byte : utf8)
        if ((byte & 0xC0) != 0x80) ++n;
    return n;
}

// The lines of a text wider than a terminal of `columns`, so that a help
// page that wraps on an 80-column screen fails by naming the line.
inline std::vector<std::string> lines_wider_than(std::string_view text, int columns) {
    std::vector<std::string> wide;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        if (glyph_count(line) > columns) wide.emplace_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return wide;
}

inline bool wait_for_grid_text(Harness& h, int row, int col, std::string_view utf8, int width = form_grid_width) {
    return h.wait_for([&] { return h.grid_text(row, col, glyph_count(utf8), width) == utf8; });
}

inline bool at_title(Harness& h) { return wait_for_grid_text(h, 23, 3, title_prompt); }
inline bool at_form(Harness& h) { return wait_for_grid_text(h, 6, 3, title_field); }
inline bool at_action_prompt(Harness& h) { return wait_for_grid_text(h, 24, 11, answer_prompt); }
inline bool at_not_ready_prompt(Harness& h) { return wait_for_grid_text(h, prompt_row, prompt_col, not_ready_prompt); }

// The line editor shows the cursor at the place of the next character.
inline bool cursor_in_field(Harness& h, int row, int col) {
    return h.wait_for([&] {
        const GridOrigin o = h.grid_origin();
        return h.dec_mode(25) == true && h.cursor_row() == o.row + row - 1 && h.cursor_col() == o.col + col - 1;
    });
}

// From a fresh start past the title screen to the form, the cursor at the
// start of the title.
inline void reach_form(Harness& h) {
    ASSERT_TRUE(at_title(h)) << h.screen_text();
    h.type(" ");
    ASSERT_TRUE(at_form(h)) << h.screen_text();
    ASSERT_TRUE(cursor_in_field(h, title_row, field_col)) << h.screen_text();
}

}  // namespace galvinor::e2e
