#include "terminal/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "cp850/cp850.hpp"
#include "errors/basic_error.hpp"
#include "process/signals.hpp"
#include "terminal/sequences.hpp"
#include "terminal/terminfo.hpp"
#include "terminal/window_size.hpp"

namespace galvinor::host {

namespace {

// A process ended by a signal reports 128 + its number, as shells do.
constexpr int signal_status_base = 128;
constexpr int short_pause_ms = 300;

bool stop_writing(short revents) { return (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0; }

// Sends all of bytes, whatever the kernel takes at a time; false when it
// gave up. A terminal that is gone (EIO after a hang-up) takes nothing more,
// and one that has no room is not waited for once the program has been told
// to end. Other signals leave it waiting: their flags are the main loop's.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Looked at before the wait too: the signal's byte may have been
            // read from the pipe already.
            if (signals::termination_signal() != 0) return false;
            std::array<pollfd, 2> fds{{{fd, POLLOUT, 0}, {signals::wake_fd(), POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return false;
            if (stop_writing(fds[0].revents)) return false;
            if ((fds[1].revents & POLLIN) != 0) signals::drain();
            continue;
        }
        return false;
    }
    return true;
}

// A descriptor of its own on the terminal behind fd, non-blocking: a
// terminal that takes no more output (a stalled link, a paused terminal)
// must not hold a write that a signal has to cut short. The descriptor
// that the program was given stays as it was, shared with the shell.
UniqueFd open_output(int fd) {
    std::array<char, 256> path{};
    if (::ttyname_r(fd, path.data(), path.size()) != 0) return UniqueFd{};
    UniqueFd own(::open(path.data(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat given {};
    struct stat opened {};
    if (own && ::fstat(fd, &given) == 0 && ::fstat(own.get(), &opened) == 0 && given.st_rdev == opened.st_rdev)
        return own;
    return UniqueFd{};
}

// Blocks a signal for the life of the object.
class SignalBlocked {
public:
    explicit SignalBlocked(int signal) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        ::pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~SignalBlocked() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalBlocked(const SignalBlocked&) = delete;
    SignalBlocked& operator=(const SignalBlocked&) = delete;

private:
    sigset_t before_{};
};

enum class Whom : std::uint8_t { program, process_group };

// Sends a stop signal with its default action in force: the program stops
// there until SIGCONT, or goes on at once where the kernel does not stop it.
void stop_with(int signal, Whom whom) {
    struct sigaction stop_action {};
    struct sigaction own_action {};
    stop_action.sa_handler = SIG_DFL;
    sigemptyset(&stop_action.sa_mask);
    ::sigaction(signal, &stop_action, &own_action);
    ::kill(whom == Whom::process_group ? 0 : ::getpid(), signal);
    // Here again after SIGCONT.
    ::sigaction(signal, &own_action, nullptr);
}

bool same_terminal(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::isatty(a) == 1 && ::isatty(b) == 1 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
           sa.st_rdev == sb.st_rdev;
}

termios raw_from(termios mode) {
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

void set_mode(int fd, int when, const termios& mode) {
    while (::tcsetattr(fd, when, &mode) != 0 && errno == EINTR) {
    }
}

}  // namespace

std::string report_text(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += cp850_to_utf8(line);
        out += '\n';
    }
    return out;
}

Terminal::Terminal()
    : keyboard_is_terminal_(same_terminal(input_fd, tty_fd)),
      renderer_(colour_mode_from_env(std::getenv("COLORTERM"), std::getenv("STY")),
                blank_erase_of(std::getenv("TERM"))),
      modes_(*this, keyboard_is_terminal_ ? KeyDecoder::query : std::string_view{}) {
    own_output_fd_ = open_output(tty_fd);
    if (own_output_fd_) output_fd_ = own_output_fd_.get();
    refresh_size();
    // Started in the background (a script's `timeout galvinor`, `galvinor &`):
    // setting the modes now would stop the program inside a call that each
    // SIGCONT restarts, where no signal could end it.
    if (!wait_for_foreground()) throw ProgramEnd{signal_status_base + signals::termination_signal()};
    modes_.start();
    ask_for_a_row();
    signals::set_stop_handler(&Terminal::stop_for_device, this);
}

Terminal::~Terminal() {
    signals::set_stop_handler(nullptr, nullptr);
    end();
}

void Terminal::end() {
    if (ended_) return;
    ended_ = true;
    if (bells_pending_ > 0) write(std::string(bells_pending_, '\a'));
    bells_pending_ = 0;
    give_back();
    // Only now, on the main screen and with the terminal's own modes, does
    // the report stay where the user can read it. Standard error on the
    // terminal is written through the program's own descriptor, which does
    // not wait on a terminal that takes nothing once the program has been
    // told to end.
    if (!report_.empty()) (void)write_all(same_terminal(report_fd, tty_fd) ? output_fd_ : report_fd, report_);
}

void Terminal::write(std::string_view bytes) {
    // After a write cut short, perhaps inside an escape sequence, CAN first,
    // so that the terminal does not take what follows as its tail.
    if (output_cut_ && !write_all(output_fd_, sequences::cancel_sequence)) return;
    output_cut_ = !write_all(output_fd_, bytes);
}

void Terminal::give_back() {
    // A whole job stopped at once (the shell's job control) gives the
    // terminal to the shell while the program is still giving it back: with
    // SIGTTOU blocked, the kernel lets the modes be set from the background
    // instead of stopping the program halfway.
    const SignalBlocked no_stop(SIGTTOU);
    modes_.suspend();
    give_the_row_back();
}

// xterm, VTE and others open at 80 x 24, one row short of the grid. Such a
// window is asked once for one more row (xterm's window operation, which
// terminals honour where the user allows it and others ignore); the answer
// is the window's new size, if any, as for every resize.
void Terminal::ask_for_a_row() {
    refresh_size();
    if (term_rows_ != Screen::rows - 1) return;
    asked_size_ = WindowSize{Screen::rows, term_cols_};
    std::string ask = "\x1b[8;" + std::to_string(Screen::rows) + ";" + std::to_string(term_cols_) + "t";
    write(ask);
}

// The size the window had, given back when the window still has the size
// asked for: one the user has changed since stays as the user made it.
void Terminal::give_the_row_back() {
    if (!asked_size_) return;
    const WindowSize asked = *std::exchange(asked_size_, std::nullopt);
    const WindowSize now = window_size(tty_fd);
    if (now.rows != asked.rows || now.columns != asked.columns) return;
    write("\x1b[8;" + std::to_string(asked.rows - 1) + ";" + std::to_string(asked.columns) + "t");
}

bool Terminal::wait_for_foreground() {
    // Taken only in the foreground: from the background, setting the
    // modes would stop the program halfway, and the shell's modes of the
    // moment would be saved as the ones to give back. Until then the
    // program waits stopped, as a background job that wants the terminal
    // does, and the shell's fg continues it. The whole process group stops,
    // as the kernel would stop it: a shell that knows only the program's
    // parent (make) must see the job stopped to continue it. A termination
    // signal ends the wait once the program runs again (kill and timeout
    // send SIGCONT after it).
    for (;;) {
        if (signals::termination_signal() != 0) return false;
        const pid_t owner = ::tcgetpgrp(tty_fd);
        if (owner < 0 || owner == ::getpgrp()) return true;
        stop_with(SIGTTOU, Whom::process_group);
        // In an orphaned process group the kernel does not stop a process
        // for SIGTTOU, and nothing would ever continue it.
        if (!signals::take_continued()) return signals::termination_signal() == 0;
    }
}

void Terminal::enter_raw_mode() {
    termios current{};
    if (::tcgetattr(tty_fd, &current) == 0) {
        saved_ = current;
        have_saved_ = true;
    }
    apply_raw_mode();
}

void Terminal::apply_raw_mode() {
    // TCSADRAIN on the way in: keys typed before the start are the
    // program's, and stay to be read.
    if (have_saved_) set_mode(tty_fd, TCSADRAIN, raw_from(saved_));
}

void Terminal::restore_modes() {
    // TCSAFLUSH on the way out: input still unread was typed for this
    // program (in the keyboard protocol's encoding, or a late answer of the
    // terminal), and the shell must not run it as a command.
    if (have_saved_) set_mode(tty_fd, TCSAFLUSH, saved_);
}

void Terminal::set_crash_restore(const std::string& bytes) {
    const bool armed = !bytes.empty();
    // Through the program's own descriptor: a crash handler must not wait
    // on a terminal that takes nothing.
    signals::set_crash_restore(bytes, armed ? output_fd_ : -1, armed && have_saved_ ? &saved_ : nullptr);
}

void Terminal::refresh_size() {
    // A terminal that does not tell its size is taken to fit the grid.
    const WindowSize size = window_size(tty_fd);
    if (size.rows > 0) {
        term_rows_ = size.rows;
        term_cols_ = size.columns;
    }
}

void Terminal::present(const Screen& screen) {
    last_ = screen;
    draw();
}

// Called at every byte to the printer: a frame goes out only when there is
// something new to show.
void Terminal::show_before_printer(const Screen& screen) {
    if (bells_pending_ == 0 && last_ && *last_ == screen) return;
    present(screen);
}

void Terminal::bell() { ++bells_pending_; }

void Terminal::draw() {
    if (ended_ || !modes_.active()) return;
    // One BEL for each beep since the last frame, ahead of the drawing: a
    // beep sounds before what follows it is drawn.
    frame_.assign(bells_pending_, '\a');
    bells_pending_ = 0;
    if (last_) renderer_.frame(*last_, term_rows_, term_cols_, frame_);
    if (!frame_.empty()) write(frame_);
}

void Terminal::repaint() {
    refresh_size();
    renderer_.invalidate();
    draw();
}

void Terminal::handle_signals() {
    if (const int signal = signals::termination_signal(); signal != 0) {
        end();
        throw ProgramEnd{signal_status_base + signal};
    }
    bool redraw = false;
    if (signals::take_stop_requested()) {
        stop_here();
        redraw = true;
    }
    if (signals::take_continued()) {
        // Stopped from outside: the shell may have set its own modes meanwhile.
        if (wait_for_foreground()) apply_raw_mode();
        redraw = true;
    }
    if (signals::take_resized()) redraw = true;
    // A termination signal that came while the program waited stopped.
    if (const int signal = signals::termination_signal(); signal != 0) {
        end();
        throw ProgramEnd{signal_status_base + signal};
    }
    if (redraw) repaint();
}

// A stop that comes while a printer holds the program: the terminal goes
// back to the shell now, and the last frame is drawn again on the way back.
void Terminal::stop_for_device(void* terminal) {
    auto& self = *static_cast<Terminal*>(terminal);
    if (self.ended_) return;
    self.stop_here();
    self.repaint();
}

void Terminal::stop_here() {
    give_back();
    stop_with(SIGTSTP, Whom::program);
    (void)signals::take_continued();
    // Ended while stopped: the terminal stays the shell's, and the signal
    // ends the program where it is looked at next.
    if (!wait_for_foreground()) return;
    modes_.start();
    ask_for_a_row();
}

std::size_t Terminal::hand_out(std::vector<KeyEvent>& out, std::size_t room) {
    const std::size_t count = std::min(room, decoded_.size() - decoded_head_);
    const auto first = decoded_.begin() + static_cast<std::ptrdiff_t>(decoded_head_);
    out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(count));
    decoded_head_ += count;
    if (decoded_head_ == decoded_.size()) {
        decoded_.clear();
        decoded_head_ = 0;
    }
    return count;
}

void Terminal::send_replies() {
    const std::string replies = decoder_.take_replies();
    // Answers to bytes that came from a pipe are nobody's business of the
    // terminal's.
    if (!keyboard_is_terminal_) return;
    if (!replies.empty()) write(replies);
    if (decoder_.kitty_pushed()) modes_.keyboard_flags_pushed();
}

void Terminal::read_input(std::size_t room) {
    // Each byte makes at most one key, so reading no more than there is room
    // for leaves the rest of a long paste in the kernel until it is wanted.
    const std::size_t count = std::min(room, read_chunk);
    const ssize_t n = ::read(input_fd, input_buffer_.data(), count);
    if (n > 0) {
        decoder_.feed(std::string_view(input_buffer_.data(), static_cast<std::size_t>(n)), fresh_);
        take_keys();
        // Measured from the last byte: what the decoder has begun is given
        // up only after that much silence.
        escape_deadline_ = Clock::now() + decoder_.pending_wait();
        send_replies();
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // 0 is the end of a file or pipe, or a terminal that hung up; EIO is a
    // terminal that is gone.
    end_of_input();
}

void Terminal::end_of_input() {
    decoder_.finish(fresh_);
    take_keys();
    input_ended_ = true;
}

bool Terminal::too_small() const { return last_ && !Renderer::fits(*last_, term_rows_, term_cols_); }

void Terminal::take_keys() {
    // The window may have grown since the last resize was seen: a key typed
    // just after the user made it large enough was typed at the grid, and
    // the resize's own signal may not have been looked at yet.
    if (keyboard_is_terminal_ && too_small()) {
        refresh_size();
        if (!too_small()) renderer_.invalidate();
    }
    // Keys from a pipe or a file are a script's, typed by no one watching.
    if (!keyboard_is_terminal_ || !too_small()) {
        decoded_.insert(decoded_.end(), fresh_.begin(), fresh_.end());
        fresh_.clear();
        return;
    }
    // The window shows only the notice: a key acted on now would act
    // unseen. Each is refused with a beep; Ctrl+C (or Ctrl+Break) still
    // interrupts the program, as it would any program in a terminal.
    std::size_t refused = 0;
    for (const KeyEvent& key : fresh_) {
        const bool ctrl_c = key.character == 3;
        const bool ctrl_break = key.scan == scan_codes::scroll_lock && key.extended && (key.shift & shift_bits::ctrl);
        if (ctrl_c || ctrl_break) {
            fresh_.clear();
            end();
            throw ProgramEnd{signal_status_base + SIGINT};
        }
        ++refused;
    }
    fresh_.clear();
    if (refused > 0) write(std::string(refused, '\a'));
}

int Terminal::poll_timeout(bool wait) const {
    if (!wait) return 0;
    if (decoder_.pending_wait() == std::chrono::milliseconds::zero()) return -1;
    const auto left = escape_deadline_ - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up, so that the wait never ends just before the deadline.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool Terminal::read_keys(std::vector<KeyEvent>& out, std::size_t max, bool wait) {
    for (;;) {
        handle_signals();
        const std::size_t given = hand_out(out, max);
        if (given > 0) return true;
        if (input_ended_) return false;
        if (max == 0) return true;
        if (wait && idle_work_ != nullptr) std::exchange(idle_work_, nullptr)();

        std::array<pollfd, 2> fds{{{input_fd, POLLIN, 0}, {signals::wake_fd(), POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), poll_timeout(wait));
        if (ready < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            end_of_input();
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            signals::drain();
            continue;
        }
        if ((fds[0].revents & POLLNVAL) != 0) {
            end_of_input();
            continue;
        }
        if (fds[0].revents != 0) {
            read_input(max);
            continue;
        }
        if (decoder_.pending_wait() != std::chrono::milliseconds::zero() && Clock::now() >= escape_deadline_) {
            decoder_.expire(fresh_);
            take_keys();
            continue;
        }
        if (!wait) return true;
    }
}

bool Terminal::interactive() const { return keyboard_is_terminal_; }

void Terminal::short_pause() {
    // The self-pipe only so that a signal cuts the pause short.
    pollfd wake{signals::wake_fd(), POLLIN, 0};
    ::poll(&wake, 1, short_pause_ms);
}

Date Terminal::today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void Terminal::keep_report(const std::vector<std::string>& lines) { report_ = report_text(lines); }

}  // namespace galvinor::host
