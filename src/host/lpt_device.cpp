#include "host/lpt_device.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "errors/basic_error.hpp"
#include "host/device_wait.hpp"
#include "host/signals.hpp"

namespace galvinor::host {
namespace {

constexpr unsigned parallel_printer_major = 6;
constexpr unsigned usb_major = 180;
constexpr unsigned usb_printer_minors = 16;  // usblp; hiddev and others follow


int result(int returned) { return returned < 0 ? -errno : returned; }

class PosixDeviceOps final : public DeviceOps {
public:
    int open(const std::string& path) override {
        return result(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    }
    int fstat(int fd, struct stat& info) override { return result(::fstat(fd, &info)); }
    int tcgetattr(int fd, termios& mode) override { return result(::tcgetattr(fd, &mode)); }
    int tcsetattr(int fd, const termios& mode) override {
        return result(::tcsetattr(fd, TCSANOW, &mode));
    }
    int set_abort_on_error(int fd) override { return result(::ioctl(fd, lp::abort_request, 1)); }
    int read_printer_status(int fd, int& status) override {
        return result(::ioctl(fd, lp::status_request, &status));
    }
    long write(int fd, std::string_view bytes) override {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        return written < 0 ? -errno : written;
    }
    int poll(pollfd* fds, nfds_t count, int timeout_ms) override {
        return result(::poll(fds, count, timeout_ms));
    }
    int close(int fd) override { return result(::close(fd)); }
    Clock::time_point now() override { return Clock::now(); }
    int wake_fd() override { return signals::wake_fd(); }
    int termination_signal() override { return signals::termination_signal(); }
};

bool is_printer(dev_t device) {
    return major(device) == parallel_printer_major ||
           (major(device) == usb_major && minor(device) < usb_printer_minors);
}

struct RetryState {
    // The lp driver has no poll of its own and always reports room.
    bool device_poll_works = true;
    bool device_said_ready = false;
    bool wake_seen = false;
};

// Waits until the device reports room, a signal comes in or `left` passes.
void wait_for_room(DeviceOps& ops, int fd, DeviceOps::Clock::duration left, RetryState& retry) {
    const short revents = wait_for_event(ops, retry.device_poll_works ? fd : -1, POLLOUT, left, retry.wake_seen);
    retry.device_said_ready = retry.device_poll_works && revents != 0;
}

}  // namespace

DeviceOps& posix_device_ops() {
    static PosixDeviceOps ops;
    return ops;
}

LptDevice::LptDevice(std::string path, DeviceOps& ops) : path_(std::move(path)), ops_(ops) {}

LptDevice::~LptDevice() { close(); }

bool LptDevice::is_open() const { return fd_ >= 0; }

void LptDevice::open() {
    if (is_open()) {
        return;
    }
    if (path_.empty()) {
        raise_error(error_device_unavailable);
    }
    // Opened before it is looked at, so that what is checked is what gets
    // written; no byte goes out before fstat has said "character device".
    const int fd = ops_.open(path_);
    if (fd < 0) {
        raise_error(error_device_unavailable);
    }
    struct stat info {};
    if (ops_.fstat(fd, info) < 0 || !S_ISCHR(info.st_mode)) {
        ops_.close(fd);
        raise_error(error_device_unavailable);
    }
    termios mode{};
    if (ops_.tcgetattr(fd, mode) == 0) {
        termios raw = mode;
        cfmakeraw(&raw);
        if (ops_.tcsetattr(fd, raw) < 0) {
            ops_.close(fd);
            raise_error(error_device_unavailable);
        }
        saved_mode_ = mode;
    }
    is_printer_ = is_printer(info.st_rdev);
    if (is_printer_) {
        // Left to retry, the driver would wait for ever on a printer that is
        // off. A driver that does not know the request still prints.
        ops_.set_abort_on_error(fd);
    }
    fd_ = fd;
}

void LptDevice::write(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    open();
    auto last_progress = ops_.now();
    RetryState retry;
    while (!bytes.empty()) {
        const long written = ops_.write(fd_, bytes);
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            last_progress = ops_.now();
            retry.device_said_ready = false;
            continue;
        }
        if (written == -EINTR) {
            end_on_termination(ops_);
            continue;
        }
        if (written < 0 && written != -EAGAIN) {
            fail(static_cast<int>(-written));
        }
        if (retry.device_said_ready) {
            retry.device_poll_works = false;
        }
        const auto left = last_progress + no_progress_limit - ops_.now();
        if (left <= DeviceOps::Clock::duration::zero()) {
            raise_error(error_device_timeout);
        }
        wait_for_room(ops_, fd_, left, retry);
    }
}

void LptDevice::close() {
    if (!is_open()) {
        return;
    }
    if (saved_mode_) {
        ops_.tcsetattr(fd_, *saved_mode_);
        saved_mode_.reset();
    }
    ops_.close(fd_);
    fd_ = -1;
    is_printer_ = false;
}

void LptDevice::fail(int error) {
    switch (error) {
    case ENODEV:
    case ENXIO:
        // Unplugged or switched off: the next byte opens it afresh.
        close();
        raise_error(error_device_unavailable);
    case ENOSPC:
        raise_error(error_out_of_paper);
    case EIO:
        raise_error(printer_condition());
    default:
        raise_error(error_device_io);
    }
}

// What an I/O error means, from the printer's status lines when it has them.
int LptDevice::printer_condition() {
    int status = 0;
    if (!is_printer_ || ops_.read_printer_status(fd_, status) < 0) {
        return error_device_fault;
    }
    if ((status & lp::paper_out) != 0) {
        return error_out_of_paper;
    }
    if ((status & lp::selected) == 0) {
        return error_device_timeout;
    }
    return error_device_fault;
}

}  // namespace galvinor::host
