#include "printers/device_wait.hpp"

#include <algorithm>
#include <array>

#include "errors/basic_error.hpp"

namespace galvinor::host {

void end_on_termination(DeviceOps& ops) {
    if (const int signal = ops.termination_signal(); signal != 0) {
        throw ProgramEnd{128 + signal};
    }
}

short wait_for_event(DeviceOps& ops, int fd, short events, DeviceOps::Clock::duration left, bool& wake_seen) {
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (fd >= 0) {
        fds[count++] = {fd, events, 0};
    }
    const int wake = wake_seen ? -1 : ops.wake_fd();
    if (wake >= 0) {
        fds[count++] = {wake, POLLIN, 0};
    }
    if (fd < 0 || wake_seen) {
        left = std::min<DeviceOps::Clock::duration>(left, retry_interval);
    }
    const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(left);
    ops.poll(fds.data(), count, static_cast<int>(timeout.count()));
    end_on_termination(ops);
    // A stop asked for while the printer holds the program takes effect now,
    // not when the printer gives up.
    ops.stop_if_requested();
    if (wake >= 0 && (fds[count - 1].revents & POLLIN) != 0) {
        wake_seen = true;
    }
    return fd >= 0 ? fds[0].revents : 0;
}

}  // namespace galvinor::host
