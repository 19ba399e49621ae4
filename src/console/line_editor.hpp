// The line editor: one line typed with echo, editing keys and soft-key
// texts, returned whole (read_line) or as one item (read_item).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.hpp"
#include "console/keyboard.hpp"

namespace galvinor {

inline constexpr int longest_line = 255;
inline constexpr int pending_group_limit = 16;
// The flags value of read_line that keeps the cursor on the row after Enter.
inline constexpr int no_new_line_after_enter = 2;

// Ctrl+C or Ctrl+Break while a line was typed: "*Rupture*" has been
// written, the type-ahead emptied; the program ends.
struct BreakKey {};

class LineEditor {
public:
    LineEditor(Console& console, Keyboard& keyboard) : console_(console), keyboard_(keyboard) {}

    Text read_line(std::string_view prompt, int flags);
    Text read_item(std::string_view prompt, bool no_question_mark);

    // The line being typed, or the last one read.
    const Text& text() const { return text_; }

private:
    enum class Action {
        type,
        enter,
        backspace,
        del,
        tab,
        switch_insert,
        switch_soft_keys,
        home,
        end,
        left,
        right,
        word_left,
        word_right,
        erase_to_end,
        erase_all,
        nothing_insert_off,
        nothing,
        bell,
        break_line,
    };
    struct Place {
        int row;
        int column;
    };

    // Runs the editor at the cursor until Enter; returns the text.
    Text edit();

    static Action action_of(const ReadKey& key);
    void run(Action action);
    void put_group();
    void put_into_text(std::string_view group);
    void erase(std::size_t from, std::size_t count);
    void move_to(std::size_t position);
    [[noreturn]] void break_line();

    // The screen place of text position k, scrolling the text window first
    // when that place has moved below it.
    Place place_of(std::size_t k);
    void write_at(std::size_t k, std::uint8_t b);
    // Rewrites positions [first, last), blanks what the text covered up to
    // old_length and no longer does, and puts the cursor at the position.
    void show(std::size_t first, std::size_t last, std::size_t old_length);
    void place_cursor();

    Console& console_;
    Keyboard& keyboard_;

    // The line being edited.
    Text text_;
    std::size_t position_ = 0;
    bool insert_mode_ = false;
    Text group_;
    // Where position 0 is; the row moves up when the echo scrolls the window.
    int start_row_ = 1;
    int start_column_ = 1;
};

}  // namespace galvinor
