// Typing the label lines into the form, and the New and Modify actions.
#include "cycle/program.hpp"

namespace galvinor {

namespace {

constexpr int field_column = 13;
constexpr int marker_column = 37;
constexpr int first_field_row = 6;  // line i is on row i + 5

}  // namespace

void Program::enter_lines() {
    for (int i = 1; i <= line_count; ++i) {
        const int row = i + first_field_row - 1;
        // What the form showed before the echo, so that the rows the echo ran
        // over can be put back once the line is settled.
        const Screen before = console.screen();
        for (;;) {
            statement(2030, [&] { console.locate(row, field_column); });
            statement(2032, [&] { typed_text = editor.read_line("", 1); });
            bool refused = false;
            statement(2040, [&] {
                refused = static_cast<int>(typed_text.size()) > max_line_length;
                if (!refused) return;
                console.beep();
                console.locate(row, marker_column);
                console.put_text(">   ");
                console.new_line();
            });
            if (!refused) break;
        }
        statement(2050, [&] {
            if (!typed_text.empty()) label.line_text(i) = typed_text;
            // The form must show what the Label holds: the field exactly the
            // stored text, and nothing left over from a longer echo.
            console.restore_rows(before, 1, window_bottom);
            console.show_field(row, field_column, label.line_text(i));
        });
    }
}

Stage Program::new_label() {
    for (int j = 1; j <= line_count; ++j) statement(4012, [&] { label.line_text(j).clear(); });
    return Stage::draw_form;
}

Stage Program::modify_label() {
    for (int r = 11; r <= 15; r += 2) {
        statement(5012, [&] { console.locate(r, 2); });
        statement(5014, [&] {
            console.put_text(Text(38, ' '));
            console.new_line();
        });
    }
    return Stage::enter_lines;
}

}  // namespace galvinor
