/*
 * Sets up the Label's prompts, draws the 40-column form around them and takes each line's text
 * from the line editor into the Label. The drawing and typing steps run through the
 * StatementRunner, under a number given with each. create_label has to come first: the loops are
 * bounded by line_count(), which is -1 for a Label without rows, so nothing would be prompted or
 * asked. draw_form shows the prompts but not the stored texts; those appear as enter_lines settles
 * each line.
 */
#include "label/entry_form.hpp"

#include <string_view>

namespace galvinor {

namespace {

// Line i takes entry i - 1, so a form can have at most 5 lines.
constexpr std::string_view prompt_list[] = {" Titre", "Ligne 2", "Ligne 3", "Ligne 4", "Ligne 5"};
constexpr char horizontal_line = '\xC4';
constexpr int form_width = 40;
constexpr int field_column = 13;
// A full field of max_line_length characters covers columns 13 to 36, so the marker stands just
// after it: 13 + 24 = 37.
constexpr int marker_column = 37;
constexpr int first_field_row = 6;  // line i is on row i + 5

}  // namespace

void EntryForm::create_label(int line_count) {
    StatementRunner& run = devices_.runner;
    // Replaces the whole table, texts as well as prompts, so it must precede the loop that fills
    // the prompts in.
    run.statement(100, [&] { label_.create(line_count); });
    for (int i = 1; i <= line_count; ++i)
        run.statement(212, [&] { label_.prompt(i) = Text(prompt_list[static_cast<std::size_t>(i - 1)]); });
}

void EntryForm::draw_form() {
    StatementRunner& run = devices_.runner;
    Console& console = devices_.console;
    run.statement(3010, [&] { console.clear_screen(); });
    run.statement(3020, [&] { console.locate(4, 13); });
    run.statement(3022, [&] {
        console.put_text("< large >  pica haut");
        console.new_line();
    });
    for (int i = 1; i <= label_.line_count(); ++i) {
        run.statement(3032, [&] { console.locate(i + 5, 3); });
        run.statement(3034, [&] {
            console.put_text(label_.prompt(i));
            console.put_text(":");
            console.put_spaces(24);
            console.next_zone();
            console.put_text(">");
            console.new_line();
        });
    }
    run.statement(3050, [&] { console.locate(17, 1); });
    run.statement(3052, [&] {
        console.put_text(Text(form_width, horizontal_line));
        console.new_line();
    });
    run.statement(3060, [&] { console.locate(18, 1); });
    run.statement(3062, [&] {
        console.put_text("F5=Evard");
        console.next_zone();
        console.tab_to(20);
        console.put_text("F6=MORVALEN");
        console.new_line();
    });
    run.statement(3070, [&] { console.locate(20, 1); });
    run.statement(3072, [&] {
        console.put_text("F7=date");
        console.tab_to(20);
        console.put_text("F8=Version");
        console.new_line();
    });
    run.statement(3080, [&] { console.locate(22, 1); });
    run.statement(3082, [&] {
        console.put_text("F9=Exec. par");
        console.tab_to(20);
        console.put_text("F10=CTRL-ALT-Del");
        console.new_line();
    });
    run.statement(3090, [&] { console.locate(23, 1); });
    run.statement(3092, [&] { console.put_text(Text(form_width, horizontal_line)); });
}

void EntryForm::enter_lines() {
    StatementRunner& run = devices_.runner;
    Console& console = devices_.console;
    for (int i = 1; i <= label_.line_count(); ++i) {
        const int row = i + first_field_row - 1;
        // What the form showed before the echo, so that the rows the echo ran
        // over can be put back once the line is settled.
        const Screen before = console.screen();
        Text typed;
        // The snapshot is taken once per line, outside this loop, so restoring it also removes the
        // marker and the echo of each refused try.
        for (;;) {
            run.statement(2030, [&] { console.locate(row, field_column); });
            run.statement(2032, [&] { typed = devices_.editor.read_line("", 1); });
            bool refused = false;
            run.statement(2040, [&] {
                // 24 characters pass, 25 are refused. The return below leaves only the lambda, so
                // refused carries the verdict out to the loop.
                refused = static_cast<int>(typed.size()) > max_line_length;
                if (!refused) return;
                console.beep();
                console.locate(row, marker_column);
                console.put_text(">   ");
                console.new_line();
            });
            if (!refused) break;
        }
        run.statement(2050, [&] {
            if (!typed.empty()) label_.line_text(i) = typed;
            // The form must show what the Label holds: the field exactly the
            // stored text, and nothing left over from a longer echo.
            console.restore_rows(before, 1, window_bottom);
            // Has to follow restore_rows, which would otherwise put the field's former content
            // back over the new text.
            console.show_field(row, field_column, label_.line_text(i));
        });
    }
}

// Clears the texts and keeps the prompts. An empty entry in enter_lines leaves a line as it was,
// so emptying one is done here.
void EntryForm::new_label() {
    for (int j = 1; j <= label_.line_count(); ++j)
        devices_.runner.statement(4012, [&] { label_.line_text(j).clear(); });
}

void EntryForm::modify_label() {
    // Blanks rows 11, 13 and 15 from column 2 to 39, leaving columns 1 and 40 and the fields above
    // untouched.
    for (int r = 11; r <= 15; r += 2) {
        devices_.runner.statement(5012, [&] { devices_.console.locate(r, 2); });
        devices_.runner.statement(5014, [&] {
            devices_.console.put_text(Text(38, ' '));
            devices_.console.new_line();
        });
    }
}

}  // namespace galvinor
