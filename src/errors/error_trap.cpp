// The error trap of line 64000, the printer prompt that lets the user make
// the printer ready, and the standard error report that ends the program.
#include <cstdio>

#include "cycle/program.hpp"

namespace galvinor {

namespace {

constexpr int first_printer_step = 6010;
constexpr int program_end_line = 64100;

struct ErrorMessage {
    int number;
    std::string_view text;
};

constexpr ErrorMessage error_messages[] = {
    {5, "Appel de fonction interdit"_cp850},
    {7, "Mémoire insuffisante"_cp850},
    {14, "Espace pour chaînes saturé"_cp850},
    {24, "Délai d'attente du périphérique écoulé"_cp850},
    {25, "Défaillance du périphérique"_cp850},
    {27, "Attente papier"_cp850},
    {57, "Erreur d'entrée/sortie sur périphérique"_cp850},
    {68, "Périphérique non disponible"_cp850},
};

constexpr std::string_view unknown_error = "Erreur non imprimable"_cp850;
constexpr std::string_view key_prompt = "Appuyez sur une touche pour retourner au système"_cp850;
constexpr std::string_view printer_prompt = "Imprimante NON PRETE !! Tapez ENTER "_cp850;

std::string_view message_for(int number) {
    for (const auto& m : error_messages)
        if (m.number == number) return m.text;
    return unknown_error;
}

// The code location of the report: the module's code segment and the
// failing line as the offset, so that one line always shows one address.
Text code_location(int line) {
    constexpr unsigned code_segment = 0x1F6A;
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", code_segment, static_cast<unsigned>(line) & 0xFFFFu);
    return text;
}

Text row_text(const Screen& screen, int row) {
    Text text;
    for (int c = 1; c <= screen.width; ++c) text.push_back(static_cast<char>(screen.at(row, c).ch));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

bool Program::handle_error(int number, int line) {
    if (!trap.is_set() || trap.inside_trap) standard_error_report(number, line);
    trap.error_number = number;
    trap.error_line = line;
    trap.inside_trap = true;
    error_trap_routine();
    return true;
}

void Program::error_trap_routine() {
    statement(64010, [&] { console.beep(); });
    if (trap.error_line == first_printer_step) {
        statement(64020, [&] {
            console.locate(2, 2);
            typed_text = editor.read_item(printer_prompt, true);
        });
        statement(64022, [&] { console.locate(2, 2); });
        statement(64024, [&] {
            console.put_text(Text(38, ' '));
            console.new_line();
        });
        statement(64026, [&] { trap.inside_trap = false; });
        return;
    }
    statement(64030, [&] { console.locate(1, 2); });
    statement(64032, [&] {
        console.put_text("Erreur non prévue N° "_cp850);
        console.put_number(trap.error_number);
        console.put_text(" Ligne ");
        console.put_number(trap.error_line);
        console.new_line();
        report_lines_.push_back(row_text(console.screen(), 1).substr(1));
    });
    statement(64034, [&] { standard_error_report(trap.error_number, trap.error_line); });
}

void Program::standard_error_report(int number, int line) {
    trap.trap_line = 0;
    // The report must reach the screen whatever failed: a copy of it to a
    // printer that may be the very device in error could only raise again.
    console.printer_copy_on = false;
    Text report(message_for(number));
    report += " dans ligne " + std::to_string(line) + " de module GALVINOR";
    report += " à l'adresse "_cp850;
    report += code_location(line);
    console.new_line();
    for (char c : report) console.put_char(static_cast<std::uint8_t>(c));
    console.new_line();
    report_lines_.push_back(report);
    printer.close();
    key_prompt_ending(number);
}

void Program::break_ending() {
    console.printer_copy_on = false;
    key_prompt_ending(0);
}

void Program::key_prompt_ending(int status) {
    // Kept before the key wait, so that the report stays readable however
    // the program ends from here (a signal during the wait included).
    host.keep_report(report_lines_);
    if (host.interactive()) {
        console.new_line();
        for (char c : key_prompt) console.put_char(static_cast<std::uint8_t>(c));
        console.present();
        host.short_pause();
        try {
            keyboard.wait_any_key();
        } catch (const InputEnded&) {
            // Nobody is left to press the key.
        }
        console.new_line();
    }
    current_line_ = program_end_line;
    console.shutdown_console();
    printer.close();
    throw ProgramEnd{status};
}

}  // namespace galvinor
