// The device behind LPT1: a parallel or USB printer, a serial port or a
// pseudo-terminal, written without blocking so that a stuck printer turns
// into an error instead of a hung program.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/printer_device.hpp"

namespace galvinor::host {

// The Linux lp driver's ioctls and the status bits LPGETSTATUS returns, as
// <linux/lp.h> defines them; the usblp driver answers the same ones.
namespace lp {
inline constexpr unsigned long abort_request = 0x0604;   // LPABORT
inline constexpr unsigned long status_request = 0x060b;  // LPGETSTATUS
inline constexpr int error_line = 0x08;                  // LP_PERRORP, low on a fault
inline constexpr int selected = 0x10;                    // LP_PSELECD, high while on line
inline constexpr int paper_out = 0x20;                   // LP_POUTPA
}  // namespace lp

// Every system call the device makes. Each returns what the call returns, or
// -errno when it fails, so a test can play any device and any failure.
class DeviceOps {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~DeviceOps() = default;
    virtual int stat(const std::string& path, struct stat& info) = 0;
    // Write only, non-blocking, close-on-exec, never creating anything and
    // never becoming the controlling terminal.
    virtual int open(const std::string& path) = 0;
    virtual int fstat(int fd, struct stat& info) = 0;
    // The number of the terminal behind fd (TIOCGDEV): /dev/tty gives the
    // controlling terminal's own number, not that of /dev/tty.
    virtual int terminal_number(int fd, dev_t& number) = 0;
    // The numbers of the terminals the program itself runs on: the
    // controlling terminal and the one behind standard output.
    virtual std::vector<dev_t> own_terminals() = 0;
    virtual int tcgetattr(int fd, termios& mode) = 0;
    virtual int tcsetattr(int fd, const termios& mode) = 0;
    // The mode a crash handler gives back to the terminal fd; null disarms it.
    virtual void restore_on_crash(int fd, const termios* mode) = 0;
    virtual int set_abort_on_error(int fd) = 0;                // LPABORT
    virtual int read_printer_status(int fd, int& status) = 0;  // LPGETSTATUS
    virtual long write(int fd, std::string_view bytes) = 0;
    virtual int poll(pollfd* fds, nfds_t count, int timeout_ms) = 0;
    virtual int close(int fd) = 0;
    // A clock that stands still while the program is stopped, so that a
    // stop is never taken for a printer that made no progress.
    virtual Clock::time_point now() = 0;
    // The signal self-pipe and the termination flag of host/signals.hpp.
    virtual int wake_fd() = 0;
    virtual int termination_signal() = 0;
    // Stops the program here when SIGTSTP came in (signals::stop_if_requested).
    virtual bool stop_if_requested() { return false; }
    // What a library's own wait looks at to give up on a termination signal
    // (signals::termination_cancel_flag); null where nothing cancels.
    virtual int* termination_cancel_flag() { return nullptr; }
};

// The real calls, over POSIX and host/signals.
DeviceOps& posix_device_ops();

class LptDevice final : public PrinterDevice {
public:
    explicit LptDevice(std::string path, DeviceOps& ops = posix_device_ops());
    ~LptDevice() override;
    LptDevice(const LptDevice&) = delete;
    LptDevice& operator=(const LptDevice&) = delete;

    void open() override;
    bool is_open() const override;
    void write(std::string_view bytes) override;
    void close() override;

private:
    [[noreturn]] void fail(int error);
    bool is_own_terminal(int fd);

    std::string path_;
    DeviceOps& ops_;
    int fd_ = -1;
    bool is_printer_ = false;
    std::optional<termios> saved_mode_;
};

}  // namespace galvinor::host
