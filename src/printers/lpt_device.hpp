// The device behind LPT1: a parallel or USB printer, a serial port or a
// pseudo-terminal, written without blocking so that a stuck printer turns
// into an error instead of a hung program.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

#include "console/printer_device.hpp"
#include "printers/device_ops.hpp"

namespace galvinor::host {

// The status bits that the Linux lp driver's LPGETSTATUS returns, as
// <linux/lp.h> defines them; the usblp driver answers the same ones.
namespace lp {
inline constexpr int error_line = 0x08;  // LP_PERRORP, low on a fault
inline constexpr int selected = 0x10;    // LP_PSELECD, high while on line
inline constexpr int paper_out = 0x20;   // LP_POUTPA
}  // namespace lp

class LptDevice final : public PrinterDevice {
public:
    explicit LptDevice(std::string path, DeviceOps& ops = posix_device_ops());
    ~LptDevice() override;
    LptDevice(const LptDevice&) = delete;
    LptDevice& operator=(const LptDevice&) = delete;

    void open() override;
    bool is_open() const override;
    void write(std::string_view bytes) override;
    void write_run(std::string_view bytes, std::size_t& taken) override;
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
