// The program: its few program-wide values and the routines that work on
// them, run statement by statement under their line numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "console/host.hpp"
#include "console/keyboard.hpp"
#include "console/line_editor.hpp"
#include "console/printer_channel.hpp"
#include "console/printer_device.hpp"
#include "errors/basic_error.hpp"
#include "errors/error_trap.hpp"
#include "label/label.hpp"
#include "printing/printer_codes.hpp"

namespace galvinor {

// Where the main cycle goes on after a stage or an action.
enum class Stage { draw_form, enter_lines, choose_action, print, modify, new_label, quit };

class Program {
public:
    Program(ConsoleHost& host, PrinterDevice& printer);

    // Runs the program from start-up to its end; returns the exit status.
    int run();

    // Runs one numbered statement. An error it raises goes to the error
    // trap, which may run the statement again from its start.
    template <class Step>
    void statement(int line, Step&& step) {
        for (;;) {
            std::optional<int> failed;
            current_line_ = line;
            keyboard.event_check();
            try {
                step();
                return;
            } catch (const BasicError& error) {
                failed = error.number;
            }
            if (!handle_error(*failed, line)) return;
        }
    }

    int current_line() const { return current_line_; }

    // cycle/
    void start_up();
    Stage run_stage(Stage stage);
    Stage choose_action();
    [[noreturn]] void quit_program();
    [[noreturn]] void end_program(int status);
    void show_action_prompt();
    void read_action_key();
    static void uppercase_ascii(Text& text);

    // label/
    void create_label();
    void draw_form();
    void enter_lines();
    Stage new_label();
    Stage modify_label();

    // printing/
    void build_printer_codes();
    static int centre_offset(int width, int length);
    Stage print_label();

    // screens/
    void prepare_credits();
    void show_title_screen();
    void show_instructions();

    // errors/
    [[noreturn]] void standard_error_report(int number, int line);
    [[noreturn]] void break_ending();

    ConsoleHost& host;
    Console console;
    Keyboard keyboard;
    LineEditor editor;
    PrinterChannel printer;
    ErrorTrap trap;

    int line_count = 0;
    Text action_letters;
    int action_index = 0;
    Text typed_text;
    Label label;
    PrinterCodes printer_codes;

    struct Credit {
        Text text;
        int column = 0;
    };
    std::vector<Credit> credits;

private:
    // Returns whether the failed statement is to run again.
    bool handle_error(int number, int line);
    // The trap routine of line 64000; returns only to retry.
    void error_trap_routine();
    // The common end of a fatal report and of a break: the key prompt,
    // the console put back, the end.
    [[noreturn]] void key_prompt_ending(int status);

    int current_line_ = 0;
    bool waiting_for_action_ = false;
    std::vector<std::string> report_lines_;
};

// The program's entry for main(): builds it on a host and runs it.
int run_galvinor(ConsoleHost& host, PrinterDevice& printer);

}  // namespace galvinor
