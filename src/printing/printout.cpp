#include "printing/printout.hpp"

#include "console/centring.hpp"

namespace galvinor {

namespace {

constexpr int longest_expanded_title = 12;
constexpr int field_width = 24;
constexpr int label_pitch = 9;

}  // namespace

void Printout::build_printer_codes() {
    StatementRunner& run = devices_.runner;
    PrinterCodes& c = codes_;
    run.statement(59020, [&] { c.esc = "\x1B"; });
    run.statement(59030, [&] { c.reset = c.esc + Text{'@'}; });
    run.statement(59040, [&] { c.emphasized_on = c.esc + Text{'E'}; });
    run.statement(59042, [&] { c.emphasized_off = c.esc + Text{'F'}; });
    run.statement(59050, [&] { c.expanded_on = c.esc + Text{'W', '\x01'}; });
    run.statement(59052, [&] { c.expanded_off = c.esc + Text{'W', '\x00'}; });
    run.statement(59070, [&] { c.double_height_on = c.esc + Text{'w', '\x01'}; });
    run.statement(59072, [&] { c.double_height_off = c.esc + Text{'w', '\x00'}; });
    run.statement(59080, [&] { c.nlq_on = c.esc + Text{'x', '\x01'}; });
}

int Printout::centre_offset(int width, int length) {
    int half = half_free_width(width, length);
    if ((width - length) % 2 != 0 && half % 2 != 0) ++half;
    return half;
}

void Printout::print_label(const Label& label) {
    for (;;) {
        try {
            send_label(label);
            return;
        } catch (const PrintoutAgain&) {
            // The trap has had the printer made ready.
        }
    }
}

void Printout::send_label(const Label& label) {
    StatementRunner& run = devices_.runner;
    PrinterChannel& printer = devices_.printer;
    const PrinterCodes& c = codes_;
    run.statement(first_printer_step, [&] {
        printer.in_one_run([&] {
            printer.printer_put_text(c.reset);
            printer.printer_put_text(c.nlq_on);
            printer.printer_put_text(c.emphasized_on);
        });
    });
    int title_length = 0;
    run.statement(6020, [&] { title_length = static_cast<int>(label.line_text(1).size()); });
    if (title_length <= longest_expanded_title) {
        run.statement(6030, [&] {
            printer.in_one_run([&] {
                printer.printer_put_text(c.expanded_on);
                printer.printer_put_spaces(centre_offset(longest_expanded_title, title_length));
                printer.printer_put_text(label.line_text(1));
                printer.printer_put_text(c.expanded_off);
                printer.printer_new_line();
            });
        });
    } else {
        run.statement(6040, [&] {
            printer.in_one_run([&] {
                printer.printer_put_text(c.double_height_on);
                printer.printer_put_spaces(centre_offset(field_width, title_length));
                printer.printer_put_text(label.line_text(1));
                printer.printer_put_text(c.double_height_off);
                printer.printer_new_line();
            });
        });
    }
    run.statement(6050, [&] {
        printer.in_one_run([&] {
            printer.printer_put_text(c.emphasized_off);
            printer.printer_new_line();
        });
    });
    const int line_count = label.line_count();
    for (int i = 2; i <= line_count; ++i) {
        const Text& text = label.line_text(i);
        if (text.empty()) {
            run.statement(6054, [&] { printer.printer_new_line(); });
            continue;
        }
        run.statement(6060, [&] {
            printer.in_one_run([&] {
                printer.printer_put_spaces(centre_offset(field_width, static_cast<int>(text.size())));
                printer.printer_put_text(text);
                printer.printer_new_line();
            });
        });
    }
    run.statement(6072, [&] { printer.printer_put_text(c.reset); });
    for (int i = 1; i <= label_pitch - line_count - 1; ++i) run.statement(6082, [&] { printer.printer_new_line(); });
    run.statement(printout_end, [&] { printer.end_printout(); });
}

}  // namespace galvinor
