// The device behind LPT1, as the printer channel sees it.
#pragma once

#include <string_view>

namespace galvinor {

class PrinterDevice {
public:
    virtual ~PrinterDevice() = default;
    // Opens the device when it is not open yet; raises error 68 when that fails.
    virtual void open() = 0;
    virtual bool is_open() const = 0;
    // Hands the bytes to the device in order, with no buffering; raises 24,
    // 25, 27, 57 or 68 at the first byte that does not go through.
    virtual void write(std::string_view bytes) = 0;
    virtual void close() = 0;
};

}  // namespace galvinor
