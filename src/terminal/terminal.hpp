// The user's terminal as the Console's host: taken over at start, given back
// by every way out, drawn one frame per write, read through the key decoder.
#pragma once

#include <termios.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/host.hpp"
#include "console/key_event.hpp"
#include "console/screen.hpp"
#include "process/unique_fd.hpp"
#include "terminal/key_decoder.hpp"
#include "terminal/renderer.hpp"
#include "terminal/terminal_modes.hpp"
#include "terminal/window_size.hpp"

namespace galvinor::host {

// The lines of a fatal report, from code page 850 to UTF-8, one per line.
std::string report_text(const std::vector<std::string>& lines);

class Terminal final : public ConsoleHost, private TerminalPort {
public:
    // Takes over the terminal behind standard output; keys come from
    // standard input, which may also be a pipe or a file.
    Terminal();
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void present(const Screen& screen) override;
    void show_before_printer(const Screen& screen) override;
    void bell() override;
    bool read_keys(std::vector<KeyEvent>& out, std::size_t max, bool wait) override;
    bool interactive() const override;
    void short_pause() override;
    Date today() override;
    void keep_report(const std::vector<std::string>& lines) override;

    // Work done once, the first time the program waits for a key: what can
    // wait until the screen is up (loading the part of the printer behind
    // LPT1), so that the start does not wait for it.
    void when_first_idle(void (*work)()) { idle_work_ = work; }

private:
    using Clock = std::chrono::steady_clock;

    // TerminalPort
    void write(std::string_view bytes) override;
    void enter_raw_mode() override;
    void restore_modes() override;
    void set_crash_restore(const std::string& bytes) override;

    void apply_raw_mode();
    void end();
    void give_back();
    // Until the program's process group is the terminal's foreground group;
    // false when a termination signal came first.
    bool wait_for_foreground();
    void draw();
    void repaint();
    void refresh_size();
    void handle_signals();
    void stop_here();
    static void stop_for_device(void* terminal);
    std::size_t hand_out(std::vector<KeyEvent>& out, std::size_t room);
    // Keys just decoded join those to hand out, or are refused while the
    // window is too small for the grid.
    void take_keys();
    bool too_small() const;
    // A window one row short asked for one more row, and given back.
    void ask_for_a_row();
    void give_the_row_back();
    void read_input(std::size_t room);
    void end_of_input();
    void send_replies();
    int poll_timeout(bool wait) const;

    static constexpr int input_fd = 0;
    static constexpr int tty_fd = 1;
    static constexpr int report_fd = 2;
    static constexpr std::size_t read_chunk = 4096;

    // Frames leave through a non-blocking descriptor of the program's own
    // on the terminal; tty_fd when the terminal cannot be opened again.
    UniqueFd own_output_fd_;
    int output_fd_ = tty_fd;
    bool output_cut_ = false;  // the last write gave up halfway
    bool keyboard_is_terminal_ = false;
    bool have_saved_ = false;
    termios saved_{};
    bool ended_ = false;
    KeyDecoder decoder_;
    Renderer renderer_;
    TerminalModes modes_;

    int term_rows_ = Screen::rows;
    int term_cols_ = Screen::max_width;
    // The size asked of the terminal, while it is to be given back.
    std::optional<WindowSize> asked_size_;
    std::optional<Screen> last_;
    std::string frame_;
    std::size_t bells_pending_ = 0;

    std::array<char, read_chunk> input_buffer_{};
    std::vector<KeyEvent> decoded_;
    std::vector<KeyEvent> fresh_;  // decoded from the last bytes read
    std::size_t decoded_head_ = 0;
    bool input_ended_ = false;
    Clock::time_point escape_deadline_{};

    std::string report_;
    void (*idle_work_)() = nullptr;
};

}  // namespace galvinor::host
