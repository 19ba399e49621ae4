#include "cycle/program.hpp"

namespace galvinor {

namespace {

constexpr int trap_routine_line = 64000;
constexpr int end_line = 64100;

// F7 types the date of the day as DD/MM/YY, built from today's MM-DD-YYYY.
Text date_for_soft_key(const Text& today) {
    return today.substr(3, 2) + "/" + today.substr(0, 2) + "/" + today.substr(8, 2);
}

}  // namespace

Program::Program(ConsoleHost& h, PrinterDevice& device)
    : host(h), console(h), keyboard(console, h), editor(console, keyboard), printer(device) {
    console.printer_copy = [this](std::uint8_t b) {
        if (b == '\r') printer.printer_new_line();
        else printer.printer_put_text(std::string_view(reinterpret_cast<const char*>(&b), 1));
    };
}

int Program::run() {
    std::optional<int> stray_error;
    try {
        try {
            console.start_console();
            start_up();
            Stage stage = Stage::draw_form;
            for (;;) stage = run_stage(stage);
        } catch (const BreakKey&) {
            break_ending();
        } catch (const InputEnded&) {
            // Keys come from a script or a terminal that has gone: once the
            // last key has been used, the program ends where it stands.
            console.shutdown_console();
            printer.close();
            return waiting_for_action_ ? 0 : 1;
        } catch (const BasicError& error) {
            // An error outside any statement; reported once the handler is
            // left, so that nothing the report does is thrown from it.
            stray_error = error.number;
        }
        standard_error_report(stray_error.value_or(0), current_line_);
    } catch (const ProgramEnd& end) {
        return end.status;
    }
}

void Program::start_up() {
    statement(50, [&] { keyboard.show_soft_keys(false); });
    for (int i = 11; i <= 14; ++i) statement(62, [&] { keyboard.enable_trap_key(i); });
    statement(70, [&] { keyboard.define_trap_key(15, std::string_view("\x00\x52", 2)); });
    statement(72, [&] { keyboard.enable_trap_key(15); });
    statement(74, [&] { keyboard.define_trap_key(16, std::string_view("\x40\x52", 2)); });
    statement(76, [&] { keyboard.enable_trap_key(16); });
    statement(80, [&] { line_count = 5; });
    statement(90, [&] { trap.set_error_trap(trap_routine_line); });
    create_label();
    statement(300, [&] { build_printer_codes(); });
    statement(410, [&] { keyboard.set_soft_key(7, date_for_soft_key(keyboard.today())); });
    statement(420, [&] { keyboard.set_soft_key(8, "Version "); });
    statement(422, [&] { keyboard.set_soft_key(9, "Exec. par "); });
    statement(424, [&] { keyboard.set_soft_key(10, "CTRL-ALT-Del"); });
    statement(430, [&] { keyboard.set_soft_key(5, "Evard"); });
    statement(432, [&] { keyboard.set_soft_key(6, "MORVALEN"); });
    statement(500, [&] { console.set_width(40); });
    statement(600, [&] { action_letters = "IMNQ"; });
    statement(1010, [&] { show_title_screen(); });
}

Stage Program::run_stage(Stage stage) {
    switch (stage) {
        case Stage::draw_form:
            statement(2010, [&] { draw_form(); });
            return Stage::enter_lines;
        case Stage::enter_lines:
            enter_lines();
            return Stage::choose_action;
        case Stage::choose_action:
            return choose_action();
        case Stage::print:
            return print_label();
        case Stage::modify:
            return modify_label();
        case Stage::new_label:
            return new_label();
        case Stage::quit:
            quit_program();
    }
    return Stage::choose_action;
}

Stage Program::choose_action() {
    statement(2070, [&] { console.locate(11, 13); });
    statement(2072, [&] {
        console.put_text("_");
        console.new_line();
    });
    statement(2074, [&] { show_action_prompt(); });
    statement(2076, [&] { read_action_key(); });
    statement(2078, [&] { console.locate(11, 13); });
    statement(2080, [&] {
        console.put_text(" ");
        console.new_line();
    });
    Stage next = Stage::choose_action;
    statement(2110, [&] {
        static constexpr Stage actions[] = {Stage::print, Stage::modify, Stage::new_label, Stage::quit};
        next = actions[action_index - 1];
    });
    return next;
}

void Program::quit_program() {
    statement(1510, [&] { console.set_width(80); });
    statement(1515, [&] { console.clear_screen(); });
    statement(1520, [&] { keyboard.set_soft_key(7, "LOCATE "); });
    statement(1522, [&] { keyboard.set_soft_key(8, "RENUM"); });
    statement(1524, [&] { keyboard.set_soft_key(9, "KEY "); });
    statement(1526, [&] { keyboard.set_soft_key(10, ""); });
    statement(1528, [&] { keyboard.set_soft_key(5, "EDIT"); });
    statement(1530, [&] { keyboard.set_soft_key(6, "CHR$("); });
    statement(1532, [&] { keyboard.show_soft_keys(true); });
    end_program(0);
}

void Program::end_program(int status) {
    current_line_ = end_line;
    console.shutdown_console();
    printer.close();
    throw ProgramEnd{status};
}

int run_galvinor(ConsoleHost& host, PrinterDevice& printer) {
    Program program(host, printer);
    return program.run();
}

}  // namespace galvinor
