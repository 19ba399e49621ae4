// The ESC/P control strings and the printout of one label.
#include "cycle/program.hpp"

namespace galvinor {

namespace {

constexpr int longest_expanded_title = 12;
constexpr int field_width = 24;
constexpr int label_pitch = 9;

}  // namespace

void Program::build_printer_codes() {
    PrinterCodes& c = printer_codes;
    statement(59020, [&] { c.esc = "\x1B"; });
    statement(59030, [&] { c.reset = c.esc + Text{'@'}; });
    statement(59040, [&] { c.emphasized_on = c.esc + Text{'E'}; });
    statement(59042, [&] { c.emphasized_off = c.esc + Text{'F'}; });
    statement(59050, [&] { c.expanded_on = c.esc + Text{'W', '\x01'}; });
    statement(59052, [&] { c.expanded_off = c.esc + Text{'W', '\x00'}; });
    statement(59070, [&] { c.double_height_on = c.esc + Text{'w', '\x01'}; });
    statement(59072, [&] { c.double_height_off = c.esc + Text{'w', '\x00'}; });
    statement(59080, [&] { c.nlq_on = c.esc + Text{'x', '\x01'}; });
}

// Half the free columns, a half going to the even neighbour.
int Program::centre_offset(int width, int length) {
    const int free = width - length;
    int half = free >= 0 ? free / 2 : -((-free + 1) / 2);
    if (free % 2 != 0 && half % 2 != 0) ++half;
    return half;
}

Stage Program::print_label() {
    const PrinterCodes& c = printer_codes;
    statement(6010, [&] {
        printer.printer_put_text(c.reset);
        printer.printer_put_text(c.nlq_on);
        printer.printer_put_text(c.emphasized_on);
    });
    int title_length = 0;
    statement(6020, [&] { title_length = static_cast<int>(label.line_text(1).size()); });
    if (title_length <= longest_expanded_title) {
        statement(6030, [&] {
            printer.printer_put_text(c.expanded_on);
            printer.printer_put_spaces(centre_offset(longest_expanded_title, title_length));
            printer.printer_put_text(label.line_text(1));
            printer.printer_put_text(c.expanded_off);
            printer.printer_new_line();
        });
    } else {
        statement(6040, [&] {
            printer.printer_put_text(c.double_height_on);
            printer.printer_put_spaces(centre_offset(field_width, title_length));
            printer.printer_put_text(label.line_text(1));
            printer.printer_put_text(c.double_height_off);
            printer.printer_new_line();
        });
    }
    statement(6050, [&] {
        printer.printer_put_text(c.emphasized_off);
        printer.printer_new_line();
    });
    const int last_line = line_count;
    for (int i = 2; i <= last_line; ++i) {
        const Text& text = label.line_text(i);
        if (text.empty()) {
            statement(6054, [&] { printer.printer_new_line(); });
            continue;
        }
        statement(6060, [&] {
            printer.printer_put_spaces(centre_offset(field_width, static_cast<int>(text.size())));
            printer.printer_put_text(text);
            printer.printer_new_line();
        });
    }
    statement(6072, [&] { printer.printer_put_text(c.reset); });
    for (int i = 1; i <= label_pitch - line_count - 1; ++i) statement(6082, [&] { printer.printer_new_line(); });
    statement(6090, [&] { printer.end_printout(); });
    return Stage::choose_action;
}

}  // namespace galvinor
