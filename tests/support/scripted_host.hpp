// A ConsoleHost for tests: keys come from a script, the display is a Screen
// the test reads back, the bell and the report are counted and recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/host.hpp"
#include "console/key_event.hpp"
#include "console/screen.hpp"

namespace galvinor::test {

// Keys arrive in batches. A batch arrives only when the program waits for a
// key; its keys are then all there at once, as type-ahead. A read that does
// not wait gets only what is left of a batch that has arrived. When the
// script has run out, the next wait for a key finds the keyboard ended.
class ScriptedHost : public ConsoleHost {
public:
    // Keys pressed together: the program finds the later ones waiting.
    void add_batch(std::vector<KeyEvent> keys);
    // Keys pressed one at a time: each arrives at the next wait for a key.
    void add_keys(const std::vector<KeyEvent>& keys);
    // Keys of the script that have not reached the program yet.
    std::size_t keys_left() const;

    void present(const Screen& screen) override;
    void show_before_printer(const Screen& screen) override {
        ++printer_shows;
        if (on_printer_show) on_printer_show(screen);
    }
    void bell() override { ++bells; }
    bool read_keys(std::vector<KeyEvent>& out, std::size_t max, bool wait) override;
    bool interactive() const override { return is_interactive; }
    void short_pause() override { ++pauses; }
    Date today() override { return date; }
    void keep_report(const std::vector<std::string>& lines) override;

    int bells = 0;
    int presents = 0;
    int pauses = 0;
    Screen last_frame;  // what the display showed at the last present
    std::function<void(const Screen&)> on_present;
    int printer_shows = 0;  // the displays brought up to date before a printer call
    std::function<void(const Screen&)> on_printer_show;
    Date date{1994, 3, 7};
    bool is_interactive = true;
    std::vector<std::string> kept_report;

private:
    std::deque<std::vector<KeyEvent>> batches_;
    std::size_t taken_ = 0;  // keys of the front batch already delivered
    bool front_arrived_ = false;
};

// The cells of a row as UTF-8 (every column of the screen's width), and a
// part of it from column col.
std::string row_text(const Screen& screen, int row);
std::string text_at(const Screen& screen, int row, int col, int length);
std::vector<std::uint8_t> row_attrs(const Screen& screen, int row);
// A code page 850 text as UTF-8, for readable comparisons.
std::string utf8(std::string_view cp850_text);

// Key presses on a US PC keyboard.
KeyEvent key_char(char c);          // the key that types c (Shift for capitals and upper signs)
KeyEvent key_byte(std::uint8_t b);  // a character without a key of its own (Alt+keypad)
KeyEvent key_enter();
KeyEvent key_backspace();
KeyEvent key_tab();
KeyEvent key_esc();
KeyEvent key_ctrl(char c);  // Ctrl with a letter or one of @ [ \ ] ^ _
KeyEvent key_alt(char c);
KeyEvent key_ext(std::uint8_t scan, std::uint8_t shift = 0);     // separate cursor block
KeyEvent key_keypad(std::uint8_t scan, std::uint8_t shift = 0);  // numeric keypad, no character
KeyEvent key_fn(int n, std::uint8_t shift = 0);                  // F1-F12
KeyEvent key_ctrl_break();

// The keys that type a code page 850 text, one key per byte.
std::vector<KeyEvent> typing(std::string_view text);
// Several key sequences one after the other.
std::vector<KeyEvent> keys(std::initializer_list<std::vector<KeyEvent>> parts);

}  // namespace galvinor::test
