// What LPT1 is: a character device, a network printer, a CUPS queue or the
// virtual printer, named by one value (GALVINOR_LPT1 or --printer) that is
// parsed once, at start-up.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace galvinor::host {

// A path such as /dev/usb/lp0; empty when LPT1 has no port behind it.
struct DeviceTarget {
    std::string path;
    bool operator==(const DeviceTarget&) const = default;
};

// socket://HOST[:PORT]: raw bytes over TCP (AppSocket).
struct SocketTarget {
    inline static constexpr int default_port = 9100;
    std::string host;  // a name or an address, IPv6 without its brackets
    int port = default_port;
    bool operator==(const SocketTarget&) const = default;
};

// cups:QUEUE, each printout one raw job; an empty queue is the default
// destination.
struct CupsTarget {
    std::string queue;
    bool operator==(const CupsTarget&) const = default;
};

// preview:DIR, each printout a set of files in DIR.
struct PreviewTarget {
    std::string directory;
    bool operator==(const PreviewTarget&) const = default;
};

using PrinterTarget = std::variant<DeviceTarget, SocketTarget, CupsTarget, PreviewTarget>;

// The target a value names, or nothing when it names none (an unknown
// scheme, socket:// without a host, a port outside 1-65535, preview:
// without a folder).
std::optional<PrinterTarget> parse_printer_target(std::string_view value);

using FileProbe = std::function<bool(const std::string& path)>;

inline constexpr const char* lpt1_variable = "GALVINOR_LPT1";

// The value given (null or empty when none was), else the first printer
// device that exists, else no port. Only a device is ever chosen by
// default: raw ESC/P sent to a laser printer prints pages of junk.
std::optional<PrinterTarget> lpt1_target(const char* value, const FileProbe& exists);

// The same, probing the real file system.
std::optional<PrinterTarget> lpt1_target(const char* value);

// The value that names LPT1, and where it came from.
struct Lpt1Choice {
    enum class Source { option, environment, fallback };
    Source source = Source::fallback;
    std::string value;                    // as given; empty for the fallback
    std::optional<PrinterTarget> target;  // empty when the value names none
};

// The value of --printer (option), even empty, wins over GALVINOR_LPT1
// (env_value, null when unset); an empty variable counts as unset.
Lpt1Choice choose_lpt1(const std::optional<std::string>& option, const char* env_value);

// The target written back as a value that parses to it.
std::string target_value(const PrinterTarget& target);

}  // namespace galvinor::host
