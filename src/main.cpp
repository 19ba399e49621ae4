// Wires the user's terminal and the printer behind LPT1 to the program, or
// the printer alone to a catalogue.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "command_line/command_line.hpp"
#include "console/printer_device.hpp"
#include "cp850/cp850.hpp"
#include "cycle/program.hpp"
#include "errors/basic_error.hpp"
#include "printers/delivery.hpp"
#include "printers/make_printer.hpp"
#include "printers/printer_list.hpp"
#include "printers/printer_parts.hpp"
#include "printers/printer_target.hpp"
#include "printers/sheet_check.hpp"
#include "printers/target_check.hpp"
#include "process/signals.hpp"
#include "process/standard_descriptors.hpp"
#include "terminal/catalogue_terminal.hpp"
#include "terminal/terminal.hpp"

namespace {

constexpr int status_usage = 2;
constexpr int status_not_a_terminal = 2;

// The texts of --help, --version and --list-printers: status 0 once they
// are out, 1 when standard output refuses them.
int print(const std::string& text) { return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0; }

// The terminal lives in this scope only, so it is given back before main
// returns the status, whichever way the program ended.
int run_on_terminal(galvinor::PrinterDevice& printer) {
    try {
        galvinor::host::Terminal terminal;
        terminal.when_first_idle(galvinor::host::load_wanted_parts);
        return galvinor::run_galvinor(terminal, printer);
    } catch (const galvinor::ProgramEnd& end) {
        return end.status;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace galvinor;
    host::fill_closed_standard_descriptors();
    using Action = host::CommandLine::Action;
    const host::CommandLine command = host::parse_command_line(argc, argv);
    switch (command.action) {
        case Action::help: return print(host::help_text());
        case Action::version: return print(host::version_text());
        case Action::usage_error:
            std::fprintf(stderr, "galvinor : %s\n%s", visible_text(command.error).c_str(), host::usage_text().c_str());
            return status_usage;
        case Action::run:
        case Action::catalogue:
        case Action::calibrate:
        case Action::list_printers: break;
    }
    if (command.action == Action::catalogue && command.catalogue.check) {
        host::signals::install();
        return host::check_catalogue(command.catalogue);
    }

    const host::Lpt1Choice lpt1 = host::choose_lpt1(command.printer, std::getenv(host::lpt1_variable));
    if (command.action == Action::list_printers) return print(host::list_printers(lpt1));
    std::unique_ptr<PrinterDevice> printer = lpt1.target ? host::make_printer(*lpt1.target, command.sheet) : nullptr;
    if (!printer) {
        std::fprintf(stderr, "galvinor : imprimante inconnue : %s\n", visible_text(lpt1.value).c_str());
        return status_usage;
    }
    const std::string target = host::target_value(*lpt1.target);
    host::Delivery delivery(std::move(printer), target);
    const bool catalogue = command.action == Action::catalogue;
    const bool calibrate = command.action == Action::calibrate;
    if (!catalogue && !calibrate && !host::output_is_terminal()) {
        std::fputs("galvinor : la sortie doit être un terminal\n", stderr);
        return status_not_a_terminal;
    }
    // The preview folder first: a sheet's state may be kept in it.
    std::optional<std::string> refusal = host::prepare_target(*lpt1.target);
    if (!refusal) refusal = host::prepare_sheet(*lpt1.target, command.sheet);
    if (refusal) {
        std::fprintf(stderr, "galvinor : %s\n", visible_text(*refusal).c_str());
        return status_usage;
    }
    if (calibrate) {
        host::signals::install();
        return host::print_calibration(delivery, host::target_value(*lpt1.target));
    }
    if (catalogue) {
        host::signals::install();
        return host::print_catalogue_file(command.catalogue, delivery, target,
                                          [&delivery](int printed) { return delivery.where(printed); });
    }
    host::signals::install();
    const int status = run_on_terminal(delivery);
    // Once the terminal is given back, so that the line stays in the shell.
    if (delivery.printouts() > 0) std::fprintf(stderr, "%s\n", delivery.where().c_str());
    return status;
}
