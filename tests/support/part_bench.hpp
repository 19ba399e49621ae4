// A part of the program on its own: the console devices on a scripted host,
// and a statement runner whose statements run once and let an error reach
// the test.
#pragma once

#include "console/console.hpp"
#include "console/keyboard.hpp"
#include "console/line_editor.hpp"
#include "errors/basic_error.hpp"
#include "errors/statement_runner.hpp"
#include "scripted_host.hpp"

namespace galvinor::test {

class DirectRunner final : public StatementRunner {
private:
    bool handle_error(int number, int /*line*/) override { raise_error(number); }
};

struct PartBench {
    PartBench() { console.start_console(); }

    ScriptedHost host;
    Console console{host};
    Keyboard keyboard{console, host};
    LineEditor editor{console, keyboard};
    DirectRunner runner;
};

}  // namespace galvinor::test
