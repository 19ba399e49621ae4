#include "terminal/terminal_modes.hpp"

#include <array>

#include "terminal/sequences.hpp"

namespace galvinor::host {

namespace {

struct ModeStep {
    std::string_view enter;
    std::string_view leave;
};

// In the order they are entered. The cursor shape has no entering step: the
// renderer changes it while a line is edited, and the end gives the
// terminal's own shape back. Neither has the clearing: it is the last thing
// drawn before the alternate screen is left.
constexpr std::array<ModeStep, 5> display_modes{{
    {sequences::enter_alternate_screen, sequences::leave_alternate_screen},
    {"", sequences::clear_in_default_colours},
    {sequences::hide_cursor, sequences::show_cursor},
    {"", sequences::terminal_cursor_shape},
    {sequences::enable_paste, sequences::disable_paste},
}};

}  // namespace

TerminalModes::TerminalModes(TerminalPort& port, std::string_view query) : port_(port), query_(query) {}

TerminalModes::~TerminalModes() { end(); }

void TerminalModes::start() {
    if (active()) return;
    // The keyboard questions are asked once: their answers outlive a stop,
    // and only the flags they led to must be pushed again.
    std::string_view tail = query_;
    if (started_) tail = flags_pushed_ ? sequences::push_keyboard_flags : std::string_view{};
    started_ = true;
    take(tail);
}

void TerminalModes::take(std::string_view tail) {
    port_.enter_raw_mode();
    undo_.push_action([this] { port_.restore_modes(); });
    std::string out;
    for (const ModeStep& step : display_modes) {
        out += step.enter;
        undo_.push_bytes(std::string(step.leave));
    }
    if (flags_pushed_) undo_.push_bytes(std::string(sequences::pop_keyboard_flags));
    out += tail;
    // Armed before the bytes leave: a crash halfway still gives back
    // whatever was changed (leaving a mode never entered does no harm).
    port_.set_crash_restore(std::string(sequences::cancel_sequence) + undo_.bytes());
    port_.write(out);
}

void TerminalModes::keyboard_flags_pushed() {
    if (flags_pushed_ || !active()) return;
    flags_pushed_ = true;
    undo_.push_bytes(std::string(sequences::pop_keyboard_flags));
    port_.set_crash_restore(std::string(sequences::cancel_sequence) + undo_.bytes());
}

void TerminalModes::suspend() {
    if (!active()) return;
    undo_.unwind([this](std::string_view bytes) { port_.write(bytes); });
    port_.set_crash_restore({});
}

void TerminalModes::end() { suspend(); }

}  // namespace galvinor::host
