// The page of instructions, in 80 columns, reached from the title screen.
#pragma once

#include "console/console.hpp"
#include "console/keyboard.hpp"
#include "errors/statement_runner.hpp"

namespace galvinor {

class InstructionsPage {
public:
    struct Devices {
        Console& console;
        Keyboard& keyboard;
        StatementRunner& runner;
    };

    explicit InstructionsPage(Devices devices) : devices_(devices) {}

    // Shows the page until a key is pressed, then leaves a cleared
    // 40-column screen; gives the key that closed the page.
    Text show();

private:
    Devices devices_;
};

}  // namespace galvinor
