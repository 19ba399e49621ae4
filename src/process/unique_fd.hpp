// The one owner of a file descriptor that the program closes itself: closed
// when its owner goes, whichever way that is (an error, a termination
// signal), unless it has been handed on.
#pragma once

namespace galvinor::host {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    // -1 when it owns none.
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes the descriptor owned, if any, and takes fd.
    void reset(int fd = -1);
    // Hands the descriptor on: the caller closes it.
    int release();
    // Closes the descriptor now, for a caller that must know whether the
    // close went through (a file system that writes late reports here):
    // ::close's result, with errno set when it failed.
    int close();

private:
    int fd_ = -1;
};

}  // namespace galvinor::host
