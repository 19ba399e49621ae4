// Wires the user's terminal and the printer behind LPT1 to the program.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cycle/program.hpp"
#include "errors/basic_error.hpp"
#include "host/lpt_device.hpp"
#include "host/printer_target.hpp"
#include "host/signals.hpp"
#include "host/terminal.hpp"

namespace {

constexpr int status_usage = 2;
constexpr int status_not_a_terminal = 2;

// The device behind LPT1 for a parsed target; each kind of target is one
// PrinterDevice of host/.
std::unique_ptr<galvinor::PrinterDevice> make_printer(const galvinor::host::PrinterTarget& target) {
    using namespace galvinor::host;
    struct Maker {
        std::unique_ptr<galvinor::PrinterDevice> operator()(const DeviceTarget& t) const {
            return std::make_unique<LptDevice>(t.path);
        }
        std::unique_ptr<galvinor::PrinterDevice> operator()(const SocketTarget&) const { return nullptr; }
        std::unique_ptr<galvinor::PrinterDevice> operator()(const CupsTarget&) const { return nullptr; }
        std::unique_ptr<galvinor::PrinterDevice> operator()(const PreviewTarget&) const { return nullptr; }
    };
    return std::visit(Maker{}, target);
}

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
    host::fill_closed_standard_descriptors();
    const char* lpt1_value = std::getenv(host::lpt1_variable);
    const auto target = host::lpt1_target(lpt1_value);
    std::unique_ptr<PrinterDevice> printer = target ? make_printer(*target) : nullptr;
    if (!printer) {
        std::fprintf(stderr, "galvinor : imprimante inconnue : %s\n", lpt1_value);
        return status_usage;
    }
    if (!host::output_is_terminal()) {
        std::fputs("galvinor : la sortie doit être un terminal\n", stderr);
        return status_not_a_terminal;
    }
    host::signals::install();
    return run_on_terminal(*printer);
}
