#include "process/unique_fd.hpp"

#include <unistd.h>

#include <utility>

namespace galvinor::host {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

int UniqueFd::close() { return ::close(release()); }

}  // namespace galvinor::host
