#include "cycle/error_trap.hpp"

#include <cstdio>
#include <string_view>

#include "cycle/program_end.hpp"
#include "errors/error_messages.hpp"
#include "printing/printout.hpp"

namespace galvinor {

namespace {

constexpr std::string_view key_prompt = "Appuyez sur une touche pour retourner au système"_cp850;
constexpr std::string_view printer_prompt = "Imprimante NON PRETE !! Tapez ENTER "_cp850;

// The code location of the report: the module's code segment and the
// failing line as the offset, so that one line always shows one address.
Text code_location(int line) {
    constexpr unsigned code_segment = 0x1F6A;
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", code_segment, static_cast<unsigned>(line) & 0xFFFFu);
    return text;
}

// The standard report of an error: its message, its line and where it is.
Text report_line(int number, int line) {
    Text report(error_message(number));
    report += " dans ligne " + std::to_string(line) + " de module GALVINOR";
    report += " à l'adresse "_cp850;
    report += code_location(line);
    return report;
}

Text row_text(const Screen& screen, int row) {
    Text text;
    for (int c = 1; c <= screen.width; ++c) text.push_back(static_cast<char>(screen.at(row, c).ch));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

bool ErrorTrap::handle_error(int number, int line) {
    if (!is_set() || inside_trap_) standard_error_report(number, line);
    error_number_ = number;
    error_line_ = line;
    inside_trap_ = true;
    error_trap_routine();
    return true;
}

void ErrorTrap::error_trap_routine() {
    StatementRunner& run = devices_.runner;
    Console& console = devices_.console;
    run.statement(64010, [&] { console.beep(); });
    // A target that holds the whole label until its end (a CUPS job, the
    // preview's files) has printed nothing of a label that failed there:
    // the printer is made ready and the label printed again from its first
    // byte, as after a failure at its first byte.
    const bool nothing_delivered = printout_goes_again(error_line_, devices_.printer.holds_printouts());
    if (error_line_ == first_printer_step || nothing_delivered) {
        run.statement(64020, [&] {
            console.locate(2, 2);
            devices_.editor.read_item(printer_prompt, true);
        });
        run.statement(64022, [&] { console.locate(2, 2); });
        run.statement(64024, [&] {
            console.put_text(Text(38, ' '));
            console.new_line();
        });
        run.statement(64026, [&] { inside_trap_ = false; });
        if (nothing_delivered) throw PrintoutAgain{};
        return;
    }
    run.statement(64030, [&] { console.locate(1, 2); });
    run.statement(64032, [&] {
        console.put_text("Erreur non prévue N° "_cp850);
        console.put_number(error_number_);
        console.put_text(" Ligne ");
        console.put_number(error_line_);
        console.new_line();
        report_lines_.push_back(row_text(console.screen(), 1).substr(1));
    });
    run.statement(64034, [&] { standard_error_report(error_number_, error_line_); });
}

void ErrorTrap::standard_error_report(int number, int line) {
    Console& console = devices_.console;
    trap_line_ = 0;
    // The report must reach the screen whatever failed: a copy of it to a
    // printer that may be the very device in error could only raise again.
    console.printer_copy_on = false;
    const Text report = report_line(number, line);
    console.new_line();
    for (char c : report) console.put_char(static_cast<std::uint8_t>(c));
    console.new_line();
    report_lines_.push_back(report);
    close_printer(number);
    key_prompt_ending(number);
}

void ErrorTrap::break_ending() {
    devices_.console.printer_copy_on = false;
    key_prompt_ending(0);
}

void ErrorTrap::key_prompt_ending(int status) {
    ConsoleHost& host = devices_.host;
    Console& console = devices_.console;
    // Kept before the key wait, so that the report stays readable however
    // the program ends from here (a signal during the wait included).
    host.keep_report(report_lines_);
    if (host.interactive()) {
        console.new_line();
        for (char c : key_prompt) console.put_char(static_cast<std::uint8_t>(c));
        console.present();
        host.short_pause();
        try {
            devices_.keyboard.wait_any_key();
        } catch (const InputEnded&) {
            // Nobody is left to press the key.
        }
        console.new_line();
    }
    end_program(*this, devices_.runner, console, status);
}

int ErrorTrap::close_printer(int status) {
    try {
        devices_.printer.close();
    } catch (const BasicError& error) {
        report_lines_.push_back(report_line(error.number, end_line));
        devices_.host.keep_report(report_lines_);
        if (status == 0) status = error.number;
    }
    return status;
}

}  // namespace galvinor
