#include "printers/lpt_device.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include "errors/basic_error.hpp"
#include "errors/error_numbers.hpp"
#include "printers/device_wait.hpp"

namespace galvinor::host {
namespace {

constexpr unsigned parallel_printer_major = 6;
constexpr unsigned usb_major = 180;
constexpr unsigned usb_printer_minors = 16;  // usblp; hiddev and others follow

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

// What a device shows beside a failed write.
enum class Shown {
    anything,  // in a row of the table: whatever the device shows
    nothing,   // no fault on the status lines, or no status lines at all
    paper_out,
    off_line,
    fault,
    hang_up,  // a terminal whose other side has gone
};

struct WriteFailure {
    int error;  // errno of the write
    Shown shown;
    int number;  // the error raised
    // The descriptor is dead: it is let go, and the next byte opens the path
    // afresh, so that a printer plugged in again or replaced gets the label.
    bool dead;
};

// The first row that matches decides; any other failure is an I/O error of
// the device (57) that keeps it open, so that the next byte tries again.
constexpr WriteFailure write_failures[] = {
    {ENOSPC, Shown::anything, error_out_of_paper, false},
    {EIO, Shown::paper_out, error_out_of_paper, false},
    {EIO, Shown::off_line, error_device_timeout, false},
    {EIO, Shown::fault, error_device_fault, false},
    {EIO, Shown::hang_up, error_device_io, true},
    {ENODEV, Shown::anything, error_device_unavailable, true},
    {ENXIO, Shown::anything, error_device_unavailable, true},
    // Refused by the system, whatever the printer's state.
    {EPERM, Shown::anything, error_device_unavailable, false},
    {EACCES, Shown::anything, error_device_unavailable, false},
    {EBADF, Shown::anything, error_device_unavailable, false},
    {EINVAL, Shown::anything, error_device_unavailable, false},
};

// What the device shows when a write fails with an I/O error, in the order
// the lp driver itself looks at the status lines. On a terminal (a serial
// port, a pseudo-terminal) that error only comes once the line has hung up.
Shown shown_condition(DeviceOps& ops, int fd, bool is_terminal, bool is_printer) {
    if (is_terminal) {
        return Shown::hang_up;
    }
    int status = 0;
    if (!is_printer || ops.read_printer_status(fd, status) < 0) {
        return Shown::nothing;
    }
    if ((status & lp::paper_out) != 0) {
        return Shown::paper_out;
    }
    if ((status & lp::selected) == 0) {
        return Shown::off_line;
    }
    if ((status & lp::error_line) == 0) {
        return Shown::fault;
    }
    return Shown::nothing;
}

}  // namespace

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
    // Looked at before it is opened: opening a file or a FIFO is already
    // an event for whoever watches it, and wakes a FIFO's reader.
    struct stat info {};
    if (ops_.stat(path_, info) < 0 || !S_ISCHR(info.st_mode)) {
        raise_error(error_device_unavailable);
    }
    // Looked at again once open, so that what is checked is what gets
    // written; no byte goes out before fstat has said "character device".
    const int fd = ops_.open(path_);
    if (fd < 0) {
        raise_error(error_device_unavailable);
    }
    if (ops_.fstat(fd, info) < 0 || !S_ISCHR(info.st_mode) || is_own_terminal(fd)) {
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
        ops_.restore_on_crash(fd, &*saved_mode_);
    }
    is_printer_ = is_printer(info.st_rdev);
    if (is_printer_) {
        // Left to retry, the driver would wait for ever on a printer that is
        // off. A driver that does not know the request still prints.
        ops_.set_abort_on_error(fd);
    }
    fd_ = fd;
}

// The screen the program draws on is no printer: printer bytes would garble
// it, and its modes are the terminal's to save and give back.
bool LptDevice::is_own_terminal(int fd) {
    dev_t number = 0;
    if (ops_.terminal_number(fd, number) < 0) {
        return false;
    }
    const std::vector<dev_t> own = ops_.own_terminals();
    return std::find(own.begin(), own.end(), number) != own.end();
}

void LptDevice::write(std::string_view bytes) {
    std::size_t taken = 0;
    write_run(bytes, taken);
}

// As many bytes in each write as the device takes: a driver that takes part
// of them gets the rest in the next.
void LptDevice::write_run(std::string_view bytes, std::size_t& taken) {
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
            taken += static_cast<std::size_t>(written);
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
        ops_.restore_on_crash(fd_, nullptr);
        ops_.tcsetattr(fd_, *saved_mode_);
        saved_mode_.reset();
    }
    ops_.close(fd_);
    fd_ = -1;
    is_printer_ = false;
}

void LptDevice::fail(int error) {
    const Shown shown =
        error == EIO ? shown_condition(ops_, fd_, saved_mode_.has_value(), is_printer_) : Shown::nothing;
    const auto matches = [&](const WriteFailure& f) {
        return f.error == error && (f.shown == Shown::anything || f.shown == shown);
    };
    const auto row = std::find_if(std::begin(write_failures), std::end(write_failures), matches);
    if (row == std::end(write_failures)) {
        raise_error(error_device_io);
    }
    if (row->dead) {
        close();
    }
    raise_error(row->number);
}

}  // namespace galvinor::host
