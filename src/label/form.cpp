// The Label's creation and the entry form it is typed into.
#include "cycle/program.hpp"

namespace galvinor {

namespace {

// The prompts differ in length: printed from column 3, the first has 6 characters and its colon in
// column 9, the others have 7 and theirs in column 10.
constexpr std::string_view prompt_list[] = {" Titre", "Ligne 2", "Ligne 3", "Ligne 4", "Ligne 5"};
// A single CP850 code, so repeating it form_width times fills exactly 40 columns.
constexpr char horizontal_line = '\xC4';
constexpr int form_width = 40;

}  // namespace

// line_count must not exceed the 5 entries of prompt_list, since line i reads entry i - 1.
void Program::create_label() {
    statement(100, [&] { label.create(line_count); });
    for (int i = 1; i <= line_count; ++i)
        statement(212, [&] { label.prompt(i) = Text(prompt_list[static_cast<std::size_t>(i - 1)]); });
}

// The fields come out blank even when label holds texts: only the prompts are read from it here.
void Program::draw_form() {
    statement(3010, [&] { console.clear_screen(); });
    statement(3020, [&] { console.locate(4, 13); });
    statement(3022, [&] {
        console.put_text("< large >  pica haut");
        console.new_line();
    });
    for (int i = 1; i <= line_count; ++i) {
        statement(3032, [&] { console.locate(i + 5, 3); });
        statement(3034, [&] {
            console.put_text(label.prompt(i));
            console.put_text(":");
            console.put_spaces(24);
            console.next_zone();
            console.put_text(">");
            console.new_line();
        });
    }
    statement(3050, [&] { console.locate(17, 1); });
    statement(3052, [&] {
        console.put_text(Text(form_width, horizontal_line));
        console.new_line();
    });
    statement(3060, [&] { console.locate(18, 1); });
    statement(3062, [&] {
        console.put_text("F5=Evard");
        console.next_zone();
        console.tab_to(20);
        console.put_text("F6=MORVALEN");
        console.new_line();
    });
    statement(3070, [&] { console.locate(20, 1); });
    statement(3072, [&] {
        console.put_text("F7=date");
        console.tab_to(20);
        console.put_text("F8=Version");
        console.new_line();
    });
    statement(3080, [&] { console.locate(22, 1); });
    statement(3082, [&] {
        console.put_text("F9=Exec. par");
        // Column 20 lies past the longest left-hand text, the 12 characters printed just above, so
        // the right-hand ones line up.
        console.tab_to(20);
        console.put_text("F10=CTRL-ALT-Del");
        console.new_line();
    });
    statement(3090, [&] { console.locate(23, 1); });
    // No new_line follows, unlike the other printed rows, so the cursor is not sent on below row
    // 23, the form's last.
    statement(3092, [&] { console.put_text(Text(form_width, horizontal_line)); });
}

}  // namespace galvinor
