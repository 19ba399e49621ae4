// The action prompt after the entry, and the reader of the action letter.
#pragma once

#include <utility>

#include "console/console.hpp"
#include "console/keyboard.hpp"
#include "errors/statement_runner.hpp"

namespace galvinor {

class ActionPrompt {
public:
    struct Devices {
        Console& console;
        Keyboard& keyboard;
        StatementRunner& runner;
    };

    explicit ActionPrompt(Devices devices) : devices_(devices) {}

    // The letters the reader accepts, in the order of their actions.
    void set_action_letters(Text letters) { action_letters_ = std::move(letters); }
    void show_action_prompt();
    // Waits for one of the letters (either case), beeping at any other key,
    // then clears the answer row.
    void read_action_key();
    // 1 for the first letter, 2 for the second...
    int action_index() const { return action_index_; }
    // Whether the reader is waiting for the letter now: input that ends
    // there ends a script that did what it was meant to.
    bool waiting_for_action() const { return waiting_for_action_; }

    static void uppercase_ascii(Text& text);

private:
    Devices devices_;
    Text action_letters_;
    int action_index_ = 0;
    bool waiting_for_action_ = false;
};

}  // namespace galvinor
