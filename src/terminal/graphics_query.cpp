#include "terminal/graphics_query.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "process/signals.hpp"
#include "process/timed_read.hpp"
#include "process/unique_fd.hpp"

namespace galvinor::host {

namespace {

// "ESC [ ? 63 ; 1 ; 4 ; 6 c": does the list hold 4?
bool lists_sixels(std::string_view answer) {
    const auto start = answer.find("\x1b[?");
    if (start == std::string_view::npos) return false;
    std::string_view list = answer.substr(start + 3);
    list = list.substr(0, list.find('c'));
    while (!list.empty()) {
        const auto end = list.find(';');
        if (list.substr(0, end) == "4") return true;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return false;
}

// The answer "ESC [ ? digits and semicolons c" told from the bytes around
// it: the keys a user typed while the terminal was asked.
class AnswerReader {
public:
    // False once the answer is whole.
    bool take(char c) {
        candidate_ += c;
        constexpr std::string_view start = "\x1b[?";
        if (candidate_.size() <= start.size()) {
            if (start.starts_with(candidate_)) return true;
        } else if (c == 'c') {
            answer_ = std::move(candidate_);
            return false;
        } else if ((c >= '0' && c <= '9') || c == ';') {
            return true;
        }
        // Not the answer: the first byte goes back to the user, the rest
        // may still begin it.
        other_ += candidate_.front();
        const std::string rest = candidate_.substr(1);
        candidate_.clear();
        for (const char r : rest)
            if (!take(r)) return false;
        return true;
    }

    const std::string& answer() const { return answer_; }
    std::string others() const { return other_ + candidate_; }

private:
    std::string candidate_;
    std::string answer_;
    std::string other_;
};

// The answer to the primary device attributes request, sent as `request`;
// empty when there is no terminal of this program's, keys were typed ahead,
// or no answer came within `timeout_ms`.
std::string attributes_answer(std::string_view request, int timeout_ms) {
    const UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty) return {};
    // A program in the background has the terminal's modes and answers to
    // leave alone.
    if (::tcgetpgrp(tty.get()) != ::getpgrp()) return {};
    // A signal that would end or stop the program while the terminal's
    // modes are changed waits until they are given back.
    const signals::TerminationHeld held(true);
    termios saved{};
    if (::tcgetattr(tty.get(), &saved) != 0) return {};
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(tty.get(), TCSANOW, &raw) != 0) return {};

    // Keys typed ahead are the shell's: with any waiting, the terminal is
    // not asked, and its answer is read byte by byte, so that nothing
    // after it is taken.
    AnswerReader reader;
    int waiting = 0;
    if (::ioctl(tty.get(), FIONREAD, &waiting) == 0 && waiting == 0 &&
        ::write(tty.get(), request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        std::string read;
        std::size_t taken = 0;
        read_until(
            tty.get(), std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms), read,
            [&](std::string_view bytes) {
                bool more = true;
                while (more && taken < bytes.size()) more = reader.take(bytes[taken++]);
                return !more;
            },
            1);
    }
    ::tcsetattr(tty.get(), TCSANOW, &saved);
    // Keys typed while the terminal answered go back where they were.
    for (const char c : reader.others()) ::ioctl(tty.get(), TIOCSTI, &c);
    return reader.answer();
}

constexpr std::string_view attributes_request = "\x1b[c";
// The same request in tmux's passthrough, its escape doubled: the terminal
// around tmux answers it.
constexpr std::string_view attributes_request_through_tmux = "\x1bPtmux;\x1b\x1b[c\x1b\\";

}  // namespace

bool terminal_shows_sixels(int timeout_ms, bool through_tmux) {
    return lists_sixels(
        attributes_answer(through_tmux ? attributes_request_through_tmux : attributes_request, timeout_ms));
}

bool terminal_caught_up(int timeout_ms) { return !attributes_answer(attributes_request, timeout_ms).empty(); }

}  // namespace galvinor::host
