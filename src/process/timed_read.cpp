#include "process/timed_read.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace galvinor::host {

TimedRead read_until(int fd, std::chrono::steady_clock::time_point deadline, std::string& out,
                     const std::function<bool(std::string_view)>& enough, std::size_t most_at_once) {
    for (;;) {
        if (enough(out)) return TimedRead::enough;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return TimedRead::late;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) return TimedRead::failed;
        if (polled == 0) return TimedRead::late;
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, most_at_once));
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) return TimedRead::failed;
        if (got == 0) return TimedRead::ended;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace galvinor::host
