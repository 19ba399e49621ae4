/*
 * Reads one line from the keyboard and echoes it cell by cell, so that it can run over several
 * rows and scroll the window. edit takes keys one at a time, action_of turns each into an action,
 * and run carries it out on text_ and position_; plain characters gather in group_ first and go in
 * together. Changes to the text are drawn by show, and place_of maps a text position to the screen
 * from where the line started. That start, the text and the position are shared state, reset for
 * each line.
 */
#include "console/line_editor.hpp"

#include <algorithm>
#include <optional>

namespace galvinor {

namespace {

constexpr std::size_t tab_width = 8;
constexpr std::string_view break_mark = "*Rupture*";
constexpr std::string_view start_again = "Recommencer depuis le début"_cp850;

namespace key_codes {
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t insert = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t f1 = 59;
inline constexpr std::uint8_t f10 = 68;
inline constexpr std::uint8_t f11 = 133;
inline constexpr std::uint8_t f12 = 134;
inline constexpr std::uint8_t ctrl_left = 115;
inline constexpr std::uint8_t ctrl_right = 116;
inline constexpr std::uint8_t ctrl_end = 117;
}  // namespace key_codes

// Only ASCII letters and digits make words; accented letters do not.
bool in_word(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool item_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The one item of an answer, or nothing when the answer holds more than one.
std::optional<Text> take_item(std::string_view answer) {
    std::size_t i = 0;
    while (i < answer.size() && item_space(answer[i])) ++i;
    if (i < answer.size() && answer[i] == '"') {
        const std::size_t close = answer.find('"', i + 1);
        // Without a closing quote the item runs to the end of the answer, commas and trailing
        // blanks included.
        if (close == std::string_view::npos) return Text(answer.substr(i + 1));
        for (std::size_t k = close + 1; k < answer.size(); ++k)
            if (!item_space(answer[k])) return std::nullopt;
        return Text(answer.substr(i + 1, close - i - 1));
    }
    // Outside quotes a comma means several items: 12,5 is refused, while "12,5" in quotes passes.
    // An empty answer counts as one empty item.
    if (answer.find(',', i) != std::string_view::npos) return std::nullopt;
    std::string_view item = answer.substr(i);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    return Text(item);
}

// The cursor is shown only while the editor waits for a key; it is hidden
// however the line ends.
class HiddenCursorOnExit {
public:
    explicit HiddenCursorOnExit(Console& console) : console_(console) {}
    // edit hides the cursor after each key it gets, so this matters when read_key leaves by an
    // exception, such as InputEnded, with the cursor still showing.
    ~HiddenCursorOnExit() { console_.set_cursor_shape(CursorShape::hidden); }
    HiddenCursorOnExit(const HiddenCursorOnExit&) = delete;
    HiddenCursorOnExit& operator=(const HiddenCursorOnExit&) = delete;

private:
    Console& console_;
};

}  // namespace

Text LineEditor::read_line(std::string_view prompt, int flags) {
    for (char c : prompt) console_.put_char(static_cast<std::uint8_t>(c));
    Text text = edit();
    if ((flags & no_new_line_after_enter) == 0) console_.new_line();
    return text;
}

Text LineEditor::read_item(std::string_view prompt, bool no_question_mark) {
    for (;;) {
        for (char c : prompt) console_.put_char(static_cast<std::uint8_t>(c));
        if (!no_question_mark) {
            console_.put_char('?');
            console_.put_char(' ');
        }
        const Text answer = edit();
        console_.new_line();
        if (auto item = take_item(answer)) return *item;
        console_.new_line();
        console_.put_text(start_again);
        console_.new_line();
    }
}

Text LineEditor::edit() {
    HiddenCursorOnExit hide_at_end(console_);
    // The line never starts in the pending column: the first character
    // would otherwise belong to two rows at once.
    if (console_.column() > console_.width()) {
        console_.put_glyph(' ');
        console_.set_cursor(console_.row(), 1);
    }
    start_row_ = console_.row();
    start_column_ = console_.column();
    text_.clear();
    position_ = 0;
    insert_mode_ = false;
    group_.clear();

    for (;;) {
        console_.set_cursor_shape(insert_mode_ ? CursorShape::half_block : CursorShape::underline);
        const ReadKey key = *keyboard_.read_key(true);
        console_.set_cursor_shape(CursorShape::hidden);
        const Action action = action_of(key);
        if (action == Action::type) {
            group_.push_back(static_cast<char>(key.character));
            // A group goes in when no further key waits or at 16 characters. Text that arrives
            // quickly is thus drawn per group, and the length limit takes or refuses a group as a
            // whole.
            if (group_.size() == pending_group_limit || !keyboard_.key_waiting()) put_group();
            continue;
        }
        // Enter can arrive while characters are still gathered, as when abc and Enter were typed
        // ahead; without this step abc would be missing from the result, and moves would start
        // from an old position.
        put_group();
        if (action == Action::enter) return text_;
        run(action);
    }
}

LineEditor::Action LineEditor::action_of(const ReadKey& key) {
    // Tested before the character and the code: with both at their default 0, a break would
    // otherwise end as a bell.
    if (key.is_break) return Action::break_line;
    if (key.character == 0) {
        switch (key.code) {
            case key_codes::home: return Action::home;
            case key_codes::end: return Action::end;
            case key_codes::left: return Action::left;
            case key_codes::right: return Action::right;
            case key_codes::insert: return Action::switch_insert;
            case key_codes::del: return Action::del;
            case key_codes::ctrl_left: return Action::word_left;
            case key_codes::ctrl_right: return Action::word_right;
            case key_codes::ctrl_end: return Action::erase_to_end;
            case key_codes::f11:
            case key_codes::f12: return Action::nothing;
            default:
                if (key.code >= key_codes::f1 && key.code <= key_codes::f10) return Action::nothing;
                return Action::bell;
        }
    }
    switch (key.character) {
        case 13: return Action::enter;
        case 8: return Action::backspace;
        case 127: return Action::del;
        case 9: return Action::tab;
        case 18: return Action::switch_insert;
        case 20: return Action::switch_soft_keys;
        case 11: return Action::home;
        case 14: return Action::end;
        case 29: return Action::left;
        case 28: return Action::right;
        case 2: return Action::word_left;
        case 6: return Action::word_right;
        case 5: return Action::erase_to_end;
        case 21:
        case 27: return Action::erase_all;
        case 10: return Action::nothing_insert_off;
        case 3: return Action::break_line;
        case 7:
        case 12:
        case 30:
        case 31: return Action::bell;
        // Everything else is text, including accented bytes and unlisted control codes such as 1
        // and 4.
        default: return Action::type;
    }
}

void LineEditor::run(Action action) {
    switch (action) {
        case Action::backspace:
            if (position_ > 0) {
                --position_;
                erase(position_, 1);
            } else if (!text_.empty()) {
                // At the start of the line backspace takes away the first character, as del would
                // there.
                erase(0, 1);
            }
            return;
        case Action::del:
            if (position_ < text_.size()) erase(position_, 1);
            return;
        // Fills up to the next multiple of 8, counted from the start of the text and not of the
        // row: position 3 takes 5 blanks, position 8 takes 8. In overwrite mode the blanks replace
        // what was there.
        case Action::tab: put_into_text(Text(tab_width - position_ % tab_width, ' ')); return;
        case Action::switch_insert: insert_mode_ = !insert_mode_; return;
        case Action::switch_soft_keys: keyboard_.show_soft_keys(!console_.soft_key_line_on()); return;
        case Action::bell: console_.beep(); return;
        case Action::nothing: return;
        default: break;
    }

    // What is left are moves and erasures, which all end insert mode.
    insert_mode_ = false;
    switch (action) {
        case Action::home: move_to(0); break;
        case Action::end: move_to(text_.size()); break;
        case Action::left:
            if (position_ > 0) move_to(position_ - 1);
            break;
        case Action::right:
            // At the end of the text a blank is typed instead, so the move lengthens the line
            // until it holds 255 characters; then it beeps.
            if (position_ < text_.size()) move_to(position_ + 1);
            else put_into_text(" ");
            break;
        case Action::word_left: {
            // Skips back over separators, then over the word before them: in "ab  cd" position 4
            // goes to 0, and position 5 to 4.
            std::size_t k = position_;
            while (k > 0 && !in_word(text_[k - 1])) --k;
            while (k > 0 && in_word(text_[k - 1])) --k;
            move_to(k);
            break;
        }
        case Action::word_right: {
            std::size_t k = position_;
            while (k < text_.size() && in_word(text_[k])) ++k;
            while (k < text_.size() && !in_word(text_[k])) ++k;
            move_to(k);
            break;
        }
        case Action::erase_to_end: erase(position_, text_.size() - position_); break;
        case Action::erase_all:
            // Set before the erasure, because show places the cursor by position_.
            position_ = 0;
            erase(0, text_.size());
            break;
        case Action::break_line: break_line();
        default: break;
    }
}

void LineEditor::put_group() {
    if (group_.empty()) return;
    put_into_text(group_);
    group_.clear();
}

void LineEditor::put_into_text(std::string_view group) {
    const std::size_t old_length = text_.size();
    const std::size_t new_length =
        insert_mode_ ? old_length + group.size() : std::max(old_length, position_ + group.size());
    // Checked before anything changes, so a refused group leaves text and cursor as they were. At
    // the end of 250 characters a group of 6 would make 256 and is dropped whole.
    if (new_length > static_cast<std::size_t>(longest_line)) {
        console_.beep();
        return;
    }
    const std::size_t first = position_;
    // Overwriting replaces at most what is left and appends the rest: XYZ at position 4 of abcde
    // removes only the e and gives abcdXYZ.
    if (insert_mode_) text_.insert(position_, group);
    else text_.replace(position_, std::min(group.size(), old_length - position_), group);
    position_ += group.size();
    // Overwriting leaves the rest of the text where it was on the screen.
    show(first, insert_mode_ ? text_.size() : position_, old_length);
}

void LineEditor::erase(std::size_t from, std::size_t count) {
    const std::size_t old_length = text_.size();
    text_.erase(from, count);
    // The text behind the gap has moved left, so it is rewritten from there and the old tail
    // blanked: taking 1 of 5 characters at position 1 rewrites 1 to 3 and blanks 4.
    show(from, text_.size(), old_length);
}

void LineEditor::move_to(std::size_t position) {
    position_ = position;
    place_cursor();
}

void LineEditor::break_line() {
    // The mark belongs after the whole text, wherever the cursor stood.
    move_to(text_.size());
    keyboard_.discard_type_ahead();
    for (char c : break_mark) console_.put_char(static_cast<std::uint8_t>(c));
    throw BreakKey{};
}

LineEditor::Place LineEditor::place_of(std::size_t k) {
    const int width = console_.width();
    for (;;) {
        // Counts cells from the left edge of the first row: width 80, start column 75 and k 10
        // give cell 84, which is column 5 of the next row.
        const int cell = start_column_ - 1 + static_cast<int>(k);
        const Place place{start_row_ + cell / width, cell % width + 1};
        if (place.row <= window_bottom) return place;
        // Writing on from the pending column of the bottom row is what
        // scrolls the window; the new bottom row is blank anyway.
        console_.set_cursor(window_bottom, width + 1);
        console_.put_glyph(' ');
        // The text has moved up one row with the window, so its start has too; the loop then works
        // the place out again.
        --start_row_;
    }
}

void LineEditor::write_at(std::size_t k, std::uint8_t b) {
    const Place place = place_of(k);
    console_.set_cursor(place.row, place.column);
    console_.put_glyph(b);
}

void LineEditor::show(std::size_t first, std::size_t last, std::size_t old_length) {
    for (std::size_t k = first; k < last; ++k) write_at(k, static_cast<std::uint8_t>(text_[k]));
    for (std::size_t k = std::max(first, text_.size()); k < old_length; ++k) write_at(k, ' ');
    place_cursor();
}

void LineEditor::place_cursor() {
    const Place place = place_of(position_);
    // Past a character in the last column the cursor would sit in the
    // pending column; it is shown at the start of the next row instead,
    // which writing a blank there does.
    if (position_ == text_.size() && position_ > 0 && place.column == 1) write_at(position_, ' ');
    console_.set_cursor(place.row, place.column);
}

}  // namespace galvinor
