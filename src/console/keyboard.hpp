// The keyboard: the filter that swallows trapped keys as they arrive, the
// type-ahead queue, the soft-key texts that function keys type, and the
// readers built on them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "console/host.hpp"
#include "console/key_event.hpp"

namespace galvinor {

inline constexpr std::size_t type_ahead_capacity = 4096;
inline constexpr std::size_t soft_key_text_limit = 15;

// The keyboard has ended for good and a reader needed one more key.
struct InputEnded {};

// One key as the readers see it: a character, a key without one (its PC
// extended key code), or Ctrl+Break.
struct ReadKey {
    std::uint8_t character = 0;
    std::uint8_t code = 0;
    bool is_break = false;
};

// The PC extended key code of a key without a character, or nothing for a
// key the PC has no code for.
std::optional<std::uint8_t> extended_key_code(const KeyEvent& key);

class Keyboard {
public:
    Keyboard(Console& console, ConsoleHost& host);

    // The keyboard filter, run for every key press as it arrives.
    void key_arrived(const KeyEvent& key);

    Text poll_key();
    // What poll_key gives, waited for: the waits that would poll until a key
    // comes block on the keyboard instead.
    Text wait_key();
    Text wait_char();
    void set_soft_key(int n, std::string_view text);
    void show_soft_keys(bool on);
    void define_trap_key(int n, std::string_view pattern);
    void enable_trap_key(int n);
    Text today();

    // Reading a key, common to every reader. With wait, blocks until a key
    // is there (the display brought up to date first); without, gives
    // nothing when no key is waiting.
    std::optional<ReadKey> read_key(bool wait);
    // Whether a key could be read at once, without waiting.
    bool key_waiting();
    // Empties the type-ahead (a pending soft-key text included).
    void discard_type_ahead();
    // Blocks for any one key, for the endings that say "press a key".
    void wait_any_key();

    // Run before each statement: takes note of trapped keys and holds the
    // program while Pause is on.
    void event_check();

    bool paused() const { return paused_; }
    bool trap_occurred(int n) const { return traps_[index(n)].occurred; }

private:
    struct Trap {
        bool defined = false;
        bool on = false;
        bool occurred = false;
        std::uint8_t shift = 0;
        std::uint8_t scan = 0;
    };
    static std::size_t index(int n);
    // Moves keys the host has ready into the filter; with wait, blocks for
    // at least one. Throws InputEnded when none will come again.
    void fetch(bool wait);
    std::optional<ReadKey> take_key();

    Console& console_;
    ConsoleHost& host_;
    std::array<Trap, 32> traps_{};
    std::deque<KeyEvent> queue_;
    std::vector<KeyEvent> arrivals_;
    Text pending_text_;
    std::size_t pending_pos_ = 0;
    bool paused_ = false;
    bool ended_ = false;
};

}  // namespace galvinor
