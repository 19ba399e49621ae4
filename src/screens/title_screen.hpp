// The title screen with the credits, shown once at start; I on it opens the
// page of instructions.
#pragma once

#include <vector>

#include "console/console.hpp"
#include "console/keyboard.hpp"
#include "errors/statement_runner.hpp"
#include "screens/instructions.hpp"

namespace galvinor {

class TitleScreen {
public:
    struct Devices {
        Console& console;
        Keyboard& keyboard;
        StatementRunner& runner;
    };

    struct Credit {
        Text text;
        int column = 0;
    };

    explicit TitleScreen(Devices devices)
        : devices_(devices), instructions_({devices.console, devices.keyboard, devices.runner}) {}

    // The credit lines and the columns they start at.
    void prepare_credits();
    // Shows the screen until a key is pressed.
    void show_title_screen();

    const std::vector<Credit>& credits() const { return credits_; }

private:
    Devices devices_;
    InstructionsPage instructions_;
    std::vector<Credit> credits_;
};

}  // namespace galvinor
