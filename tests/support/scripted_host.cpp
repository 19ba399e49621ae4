#include "scripted_host.hpp"

#include <algorithm>
#include <array>

#include "cp850/cp850.hpp"

namespace galvinor::test {

void ScriptedHost::add_batch(std::vector<KeyEvent> keys) {
    if (!keys.empty()) batches_.push_back(std::move(keys));
}

void ScriptedHost::add_keys(const std::vector<KeyEvent>& keys) {
    for (const KeyEvent& key : keys) batches_.push_back({key});
}

std::size_t ScriptedHost::keys_left() const {
    std::size_t n = 0;
    for (const auto& batch : batches_) n += batch.size();
    return n - taken_;
}

void ScriptedHost::present(const Screen& screen) {
    ++presents;
    last_frame = screen;
    if (on_present) on_present(screen);
}

bool ScriptedHost::read_keys(std::vector<KeyEvent>& out, std::size_t max, bool wait) {
    // The end shows only to a reader that waits, after the display has been
    // brought up to date for that wait.
    if (batches_.empty()) return !wait;
    if (wait) front_arrived_ = true;
    if (!front_arrived_) return true;
    const std::vector<KeyEvent>& batch = batches_.front();
    const std::size_t n = std::min(max, batch.size() - taken_);
    out.insert(out.end(), batch.begin() + static_cast<std::ptrdiff_t>(taken_),
               batch.begin() + static_cast<std::ptrdiff_t>(taken_ + n));
    taken_ += n;
    if (taken_ == batch.size()) {
        batches_.pop_front();
        taken_ = 0;
        front_arrived_ = false;
    }
    return true;
}

void ScriptedHost::keep_report(const std::vector<std::string>& lines) {
    kept_report.insert(kept_report.end(), lines.begin(), lines.end());
}

std::string text_at(const Screen& screen, int row, int col, int length) {
    std::string out;
    for (int c = col; c < col + length && c <= screen.width; ++c) append_utf8(out, cp850_glyphs[screen.at(row, c).ch]);
    return out;
}

std::string row_text(const Screen& screen, int row) { return text_at(screen, row, 1, screen.width); }

std::vector<std::uint8_t> row_attrs(const Screen& screen, int row) {
    std::vector<std::uint8_t> attrs;
    for (int c = 1; c <= screen.width; ++c) attrs.push_back(screen.at(row, c).attr);
    return attrs;
}

std::string utf8(std::string_view cp850_text) { return cp850_to_utf8(cp850_text); }

namespace {

struct UsKey {
    std::uint8_t scan = 0;
    bool shifted = false;
};

// The rows of the US layout, unshifted and shifted, from their first scan code.
struct LayoutRow {
    std::uint8_t first_scan;
    std::string_view plain;
    std::string_view shifted;
};

constexpr std::array<LayoutRow, 5> us_layout = {{
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {57, " ", " "},
}};

UsKey us_key(char c) {
    for (const LayoutRow& row : us_layout) {
        if (const auto i = row.plain.find(c); i != std::string_view::npos)
            return {static_cast<std::uint8_t>(row.first_scan + i), false};
        if (const auto i = row.shifted.find(c); i != std::string_view::npos)
            return {static_cast<std::uint8_t>(row.first_scan + i), true};
    }
    return {};
}

}  // namespace

KeyEvent key_char(char c) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 128) return key_byte(b);
    const UsKey key = us_key(c);
    return KeyEvent{key.scan, false, key.shifted ? shift_bits::shift : std::uint8_t{0}, b};
}

KeyEvent key_byte(std::uint8_t b) { return KeyEvent{0, false, 0, b}; }

KeyEvent key_enter() { return KeyEvent{scan_codes::enter, false, 0, 13}; }
KeyEvent key_backspace() { return KeyEvent{scan_codes::backspace, false, 0, 8}; }
KeyEvent key_tab() { return KeyEvent{scan_codes::tab, false, 0, 9}; }
KeyEvent key_esc() { return KeyEvent{scan_codes::esc, false, 0, 27}; }

KeyEvent key_ctrl(char c) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    const UsKey key = us_key(c);
    const auto shift = static_cast<std::uint8_t>(shift_bits::ctrl | (key.shifted ? shift_bits::shift : 0));
    return KeyEvent{key.scan, false, shift, static_cast<std::uint8_t>(upper & 0x1F)};
}

KeyEvent key_alt(char c) { return KeyEvent{us_key(c).scan, false, shift_bits::alt, 0}; }

KeyEvent key_ext(std::uint8_t scan, std::uint8_t shift) { return KeyEvent{scan, true, shift, 0}; }

KeyEvent key_keypad(std::uint8_t scan, std::uint8_t shift) { return KeyEvent{scan, false, shift, 0}; }

KeyEvent key_fn(int n, std::uint8_t shift) {
    const int scan = n <= 10 ? scan_codes::f1 + n - 1 : scan_codes::f11 + n - 11;
    return KeyEvent{static_cast<std::uint8_t>(scan), false, shift, 0};
}

KeyEvent key_ctrl_break() { return KeyEvent{scan_codes::scroll_lock, true, shift_bits::ctrl, 0}; }

std::vector<KeyEvent> typing(std::string_view text) {
    std::vector<KeyEvent> out;
    for (char c : text) out.push_back(key_char(c));
    return out;
}

std::vector<KeyEvent> keys(std::initializer_list<std::vector<KeyEvent>> parts) {
    std::vector<KeyEvent> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace galvinor::test
