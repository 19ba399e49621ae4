#include "errors/program_end.hpp"

namespace galvinor {

void end_program(StatementRunner& runner, Console& console, PrinterChannel& printer, int status) {
    runner.mark_line(end_line);
    console.shutdown_console();
    printer.close();
    throw ProgramEnd{status};
}

}  // namespace galvinor
