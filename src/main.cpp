// Wires the user's terminal and the printer behind LPT1 to the program.
#include <cstdio>

#include "cycle/program.hpp"
#include "errors/basic_error.hpp"
#include "host/lpt_device.hpp"
#include "host/signals.hpp"
#include "host/terminal.hpp"

namespace {

constexpr int status_not_a_terminal = 2;

// The terminal lives in this scope only, so it is given back before main
// returns the status, whichever way the program ended.
int run_on_terminal(galvinor::PrinterDevice& printer) {
    galvinor::host::Terminal terminal;
    try {
        return galvinor::run_galvinor(terminal, printer);
    } catch (const galvinor::ProgramEnd& end) {
        return end.status;
    }
}

}  // namespace

int main() {
    using namespace galvinor;
    if (!host::output_is_terminal()) {
        std::fputs("galvinor : la sortie doit être un terminal\n", stderr);
        return status_not_a_terminal;
    }
    host::signals::install();
    host::LptDevice printer(host::LptDevice::lpt1_path_from_environment());
    return run_on_terminal(printer);
}
