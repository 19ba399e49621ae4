// What the Console needs from the machine it runs on: a display that shows
// the Screen, a bell, key presses, the date. The terminal of src/terminal/
// realises it for real; tests use a scripted double.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "console/key_event.hpp"
#include "console/screen.hpp"

namespace galvinor {

struct Date {
    int year;
    int month;  // 1-12
    int day;    // 1-31
};

class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;

    // Brings the display in line with the screen. Called before every wait
    // for a key and at the end, never for each character written.
    virtual void present(const Screen& screen) = 0;
    // Brings the display in line before the printer may hold the program:
    // a device can take a byte only after seconds, and the user must see
    // meanwhile what the program has drawn, not the last key wait's frame.
    // Called before every call to the device; no key wait follows.
    virtual void show_before_printer(const Screen& screen) = 0;
    virtual void bell() = 0;

    // Appends at most max key presses that have arrived. With wait, blocks
    // until at least one is there. Returns false once the keyboard has ended
    // for good and no key was appended.
    virtual bool read_keys(std::vector<KeyEvent>& out, std::size_t max, bool wait) = 0;

    // Whether keyboard and screen are both the user's console; the standard
    // error report only asks for a key then.
    virtual bool interactive() const = 0;
    // The short pause of the standard error report before its key wait.
    virtual void short_pause() = 0;

    virtual Date today() = 0;

    // The lines of a fatal report, kept readable once the display is given
    // back (code page 850 text, one line per entry).
    virtual void keep_report(const std::vector<std::string>& lines) = 0;
};

}  // namespace galvinor
