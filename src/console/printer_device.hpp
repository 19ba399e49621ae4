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
    // A printout has ended after its last line feed. A device whose bytes
    // have already gone does nothing; a target that gathers a printout (a
    // print job, a file) finishes it here and may raise the same errors.
    virtual void end_printout() {}
    // Bytes sent since the last printout (a screen copy) go out as a
    // printout of their own first, and may raise the same errors; the
    // device is closed whatever happens.
    virtual void close() = 0;
};

}  // namespace galvinor
