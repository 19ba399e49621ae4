#include "process/standard_descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "process/unique_fd.hpp"

namespace galvinor::host {

bool output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

void fill_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is this one: those below are open.
        UniqueFd null(::open("/dev/null", O_RDWR));
        if (null.get() == fd) {
            // It is the standard descriptor now, and stays open.
            null.release();
        } else if (null) {
            ::dup2(null.get(), fd);
        }
    }
}

}  // namespace galvinor::host
