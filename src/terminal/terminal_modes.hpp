// The terminal taken over and given back, mode by mode.
#pragma once

#include <string>
#include <string_view>

#include "terminal/undo_stack.hpp"

namespace galvinor::host {

// What taking over the terminal needs from the machine, so that the order
// of set-up and tear-down can be followed without one.
class TerminalPort {
public:
    virtual ~TerminalPort() = default;
    virtual void write(std::string_view bytes) = 0;
    // Saves the terminal's modes and switches it to raw mode.
    virtual void enter_raw_mode() = 0;
    virtual void restore_modes() = 0;
    // The bytes a crash handler must write to give the terminal back.
    virtual void set_crash_restore(const std::string& bytes) = 0;
};

// Takes over the terminal and gives it back, for good or for a stop.
class TerminalModes {
public:
    // query: bytes sent at the end of the set-up, when the keyboard is the
    // terminal (the keyboard protocol questions).
    TerminalModes(TerminalPort& port, std::string_view query);
    ~TerminalModes();
    TerminalModes(const TerminalModes&) = delete;
    TerminalModes& operator=(const TerminalModes&) = delete;

    void start();
    // The terminal took the keyboard flags pushed by the decoder's reply.
    void keyboard_flags_pushed();
    // Gives the terminal back; start() takes it again, with the keyboard
    // flags pushed again if they were, without asking again.
    void suspend();
    void end();

    bool active() const { return !undo_.empty(); }

private:
    void take(std::string_view tail);

    TerminalPort& port_;
    std::string query_;
    bool started_ = false;
    bool flags_pushed_ = false;
    UndoStack undo_;
};

}  // namespace galvinor::host
