// The entry form: the prompts of the Label, the form they are shown in, and
// the typing of the lines into it, for a new label and for Modify.
#pragma once

#include "console/console.hpp"
#include "console/line_editor.hpp"
#include "errors/statement_runner.hpp"
#include "label/label.hpp"

namespace galvinor {

class EntryForm {
public:
    struct Devices {
        Console& console;
        LineEditor& editor;
        StatementRunner& runner;
    };

    EntryForm(Devices devices, Label& label) : devices_(devices), label_(label) {}

    // Makes the Label's rows and gives each line its prompt.
    void create_label(int line_count);
    void draw_form();
    // Asks for every line in turn; Enter alone keeps what the line holds.
    void enter_lines();
    // New: every line emptied, for the form to be drawn afresh.
    void new_label();
    // Modify: the action prompt cleared, for the lines to be asked again.
    void modify_label();

private:
    Devices devices_;
    Label& label_;
};

}  // namespace galvinor
