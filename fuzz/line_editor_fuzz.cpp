// The whole program on keys made from the input: characters, Enter (often,
// so that lines get settled and labels printed), Backspace, Esc, the
// editing block, function keys, Ctrl and Alt combinations, the keypad,
// and now and then any key event at all; sometimes a printer that fails at
// a chosen byte. Checks, at every frame: a 40- or 80-column screen, the
// cursor on it, no Label line beyond 24 characters and no text read beyond
// 255 bytes; at the end: an exit status the run can give and nine line
// feeds for each label printed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_event.hpp"
#include "console/line_editor.hpp"
#include "cycle/program.hpp"
#include "fuzz_bytes.hpp"
#include "label/label.hpp"
#include "recording_printer.hpp"
#include "scripted_host.hpp"

namespace {

using galvinor::KeyEvent;
using galvinor::Program;
using galvinor::Screen;
using namespace galvinor::test;
namespace scan = galvinor::scan_codes;
namespace shift = galvinor::shift_bits;

constexpr std::size_t max_keys = 2000;
constexpr int label_lines = 5;
constexpr int label_pitch = 9;
constexpr std::array<int, 5> printer_errors = {24, 25, 27, 57, 68};
constexpr std::array<std::uint8_t, 4> modifiers = {0, shift::shift, shift::ctrl, shift::alt};
constexpr std::array<std::uint8_t, 10> block_keys = {scan::home, scan::up,   scan::page_up,   scan::left,   scan::right,
                                                     scan::end,  scan::down, scan::page_down, scan::insert, scan::del};
constexpr std::uint8_t first_keypad_key = scan::home;
constexpr std::uint8_t keypad_keys = scan::del - scan::home + 1;
constexpr std::uint8_t any_scan = scan::f12 + 1;
constexpr std::uint8_t together_bit = 0x10;  // pressed while the program was busy

constexpr std::string_view label_start = "\x1B@\x1Bx\x01\x1B"
                                         "E";
constexpr std::string_view new_line = "\r\n";

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "line_editor_fuzz: %s\n", what);
    std::abort();
}

using galvinor::fuzz::Bytes;

// Keys that change what the run may do besides typing and printing.
struct Script {
    std::vector<std::vector<KeyEvent>> batches;
    bool pause = false;         // Ctrl+Num Lock holds the program, even mid-printout
    bool printer_copy = false;  // Ctrl+PrtSc copies the screen to the printer
};

KeyEvent any_key(Bytes& in) {
    KeyEvent key;
    key.scan = in.next() % any_scan;
    const std::uint8_t flags = in.next();
    key.extended = (flags & 0x80) != 0;
    key.shift = flags & 0x6F;
    key.character = in.next();
    return key;
}

KeyEvent next_key(Bytes& in, std::uint8_t kind) {
    const std::uint8_t v = in.next();
    switch (kind % 16) {
        case 0:
        case 1:
        case 2:
        case 3: return key_char(static_cast<char>(' ' + v % 95));
        case 4: return key_byte(static_cast<std::uint8_t>(128 + v % 128));
        case 5:
        case 6:
        case 7: return key_enter();
        case 8: return key_backspace();
        case 9: return key_esc();
        case 10: return key_ext(block_keys[v % block_keys.size()], modifiers[(v / 16) % modifiers.size()]);
        case 11: return key_fn(1 + v % 12, modifiers[(v / 16) % modifiers.size()]);
        case 12: return v >= 250 ? key_ctrl_break() : key_ctrl(static_cast<char>('a' + v % 26));
        case 13: {
            const std::uint8_t lock = (v & 0x80) != 0 ? shift::num_lock : 0;
            return key_keypad(static_cast<std::uint8_t>(first_keypad_key + v % keypad_keys),
                              static_cast<std::uint8_t>(modifiers[(v / 16) % modifiers.size()] | lock));
        }
        case 14:
            if (v < 64) return key_tab();
            if (v < 128) return key_alt(static_cast<char>('a' + v % 26));
            return key_byte(v);
        default: return any_key(in);
    }
}

Script make_script(Bytes& in) {
    Script script;
    // A first key that passes the title screen.
    script.batches.push_back({key_char('x')});
    for (std::size_t n = 0; n < max_keys && !in.empty(); ++n) {
        const std::uint8_t kind = in.next();
        const KeyEvent key = next_key(in, kind);
        script.pause |= key.scan == scan::num_lock && !key.extended && (key.shift & shift::ctrl) != 0;
        script.printer_copy |= key.scan == scan::prt_sc && key.extended && (key.shift & shift::ctrl) != 0;
        if ((kind & together_bit) != 0) script.batches.back().push_back(key);
        else script.batches.push_back({key});
    }
    return script;
}

std::size_t count_of(std::string_view haystack, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

void check_label(const Program& program) {
    if (program.label().rows() <= label_lines) return;
    for (int i = 1; i <= label_lines; ++i)
        require(program.label().line_text(i).size() <= static_cast<std::size_t>(galvinor::max_line_length),
                "a Label line holds more than 24 characters");
}

void check_frame(const Screen& screen, const Program& program) {
    require(screen.width == 40 || screen.width == 80, "screen neither 40 nor 80 columns wide");
    require(screen.cursor_row >= 1 && screen.cursor_row <= Screen::rows, "cursor row off the screen");
    require(screen.cursor_col >= 1 && screen.cursor_col <= screen.width + 1, "cursor column off the screen");
    require(program.editor().text().size() <= static_cast<std::size_t>(galvinor::longest_line),
            "a text read is longer than 255 bytes");
    check_label(program);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    ScriptedHost host;
    host.is_interactive = false;
    RecordingPrinter printer;

    // Header: whether, where and how the printer fails.
    int failure = 0;
    if (const std::uint8_t setup = in.next(); (setup & 0x80) != 0) {
        const std::size_t byte_index = in.next();
        failure = printer_errors[in.next() % printer_errors.size()];
        printer.fail_at(byte_index, failure, 1 + setup % 3);
    }
    const Script script = make_script(in);
    for (const auto& batch : script.batches) host.add_batch(batch);

    Program program(host, printer);
    host.on_present = [&program](const Screen& screen) { check_frame(screen, program); };
    const int status = program.run();

    // 0 after Quit or a break, 1 when the keys ran out elsewhere, else the
    // printer's error: nothing else can fail.
    require(status == 0 || status == 1 || (failure != 0 && status == failure), "unexpected exit status");
    check_label(program);

    if (script.printer_copy) return 0;
    const std::size_t labels = count_of(printer.bytes, label_start);
    const std::size_t feeds = count_of(printer.bytes, new_line);
    require(count_of(printer.bytes, "\n") == feeds, "a line feed without its carriage return");
    // A label is cut short only by a printer error after its start, or by
    // keys that ran out while Pause held the program.
    const bool cut_short = (failure != 0 && status == failure) || script.pause;
    if (!cut_short) {
        require(feeds == label_pitch * labels, "a printed label without exactly nine line feeds");
    } else {
        require(feeds <= label_pitch * labels && feeds + label_pitch >= label_pitch * labels,
                "more than one label cut short");
    }
    return 0;
}
