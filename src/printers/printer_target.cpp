/*
 * Turns the text naming a printer into a typed target, and a target back into text. The choice for
 * LPT1 goes from the option to the environment value, then to the first default device that
 * exists. Two results must be kept apart: nullopt means the text names no printer, while a
 * DeviceTarget with an empty path means that nothing was named and no default device was found.
 */
#include "printers/printer_target.hpp"

#include <array>
#include <charconv>
#include <filesystem>

namespace galvinor::host {
namespace {

// Tried in this order; the first that exists is taken.
constexpr std::array default_printers{"/dev/lp0", "/dev/usb/lp0"};

constexpr std::string_view socket_scheme = "socket://";
constexpr std::string_view cups_scheme = "cups:";
constexpr std::string_view preview_scheme = "preview:";

constexpr int highest_port = 65535;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "name:" at the start, as in a URI: a value that has one names a scheme,
// and a path never starts that way unless written ./name:.
bool has_scheme(std::string_view value) {
    // "/dev/lp0" and "./a:b" fail here on their first character, so they stay paths.
    if (value.empty() || !is_alpha(value[0])) return false;
    for (char c : value) {
        if (c == ':') return true;
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

std::optional<int> parse_port(std::string_view digits) {
    // Five digits at most keep the number within an int, so the conversion below cannot overflow:
    // 99999 is read, then refused by the range check.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    for (char c : digits)
        if (!is_digit(c)) return std::nullopt;
    int port = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (port < 1 || port > highest_port) return std::nullopt;
    return port;
}

// Gives the host and, when one is written, the port; without one the port stays as SocketTarget
// sets it. A colon with nothing after it is refused.
std::optional<PrinterTarget> parse_socket(std::string_view rest) {
    SocketTarget target;
    std::string_view port_part;
    bool has_port = false;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // For "[::1]:9100" the bracket closes at 4, so the host is "::1" and ":9100" is left for
        // the port.
        target.host = std::string(rest.substr(1, close - 1));
        // Brackets are for IPv6 addresses only: "[host]" is refused.
        if (target.host.find(':') == std::string::npos) return std::nullopt;
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port_part = rest.substr(1);
            has_port = true;
        }
    } else {
        // The first colon ends the host, so an IPv6 address without brackets is refused: "fe80::1"
        // would leave ":1" as its port.
        const auto colon = rest.find(':');
        target.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            port_part = rest.substr(colon + 1);
            has_port = true;
        }
    }
    if (target.host.empty()) return std::nullopt;
    for (char c : target.host) {
        // The percent sign lets an IPv6 zone through, as in fe80::1%eth0.
        const bool allowed = is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == ':' || c == '%';
        if (!allowed) return std::nullopt;
    }
    if (has_port) {
        const auto port = parse_port(port_part);
        if (!port) return std::nullopt;
        target.port = *port;
    }
    return target;
}

}  // namespace

std::optional<PrinterTarget> parse_printer_target(std::string_view value) {
    if (value.starts_with(socket_scheme)) return parse_socket(value.substr(socket_scheme.size()));
    if (value.starts_with(cups_scheme)) {
        const std::string_view queue = value.substr(cups_scheme.size());
        // An empty queue is accepted and stands for the default one; a slash is not.
        if (queue.find('/') != std::string_view::npos) return std::nullopt;
        return CupsTarget{std::string(queue)};
    }
    if (value.starts_with(preview_scheme)) {
        const std::string_view directory = value.substr(preview_scheme.size());
        if (directory.empty()) return std::nullopt;
        return PreviewTarget{std::string(directory)};
    }
    // Known schemes are already handled above, so a scheme found here is unknown or misspelt. The
    // match is case-sensitive: "CUPS:x" is refused rather than taken for a file.
    if (value.empty() || has_scheme(value)) return std::nullopt;
    return DeviceTarget{std::string(value)};
}

std::optional<PrinterTarget> lpt1_target(const char* value, const FileProbe& exists) {
    // An empty value counts as unset, but one that cannot be parsed gives nullopt and does not
    // fall back to the default devices.
    if (value != nullptr && *value != '\0') return parse_printer_target(value);
    for (const char* candidate : default_printers) {
        if (exists(candidate)) return DeviceTarget{candidate};
    }
    return DeviceTarget{};
}

std::optional<PrinterTarget> lpt1_target(const char* value) {
    return lpt1_target(value, [](const std::string& path) {
        std::error_code ignored;
        // The error_code form does not throw; a path that cannot be examined counts as absent.
        return std::filesystem::exists(path, ignored);
    });
}

Lpt1Choice choose_lpt1(const std::optional<std::string>& option, const char* env_value) {
    Lpt1Choice choice;
    // An option that was given is final, even when empty or wrong: "" gives no target, and the
    // environment is not consulted.
    if (option) {
        choice.source = Lpt1Choice::Source::option;
        choice.value = *option;
        choice.target = parse_printer_target(choice.value);
        return choice;
    }
    if (env_value != nullptr && *env_value != '\0') {
        choice.source = Lpt1Choice::Source::environment;
        choice.value = env_value;
    }
    // Also covers the fallback, since a null or empty value makes this call look for the default
    // devices.
    choice.target = lpt1_target(env_value);
    return choice;
}

std::string target_value(const PrinterTarget& target) {
    struct Writer {
        std::string operator()(const DeviceTarget& t) const { return t.path; }
        std::string operator()(const SocketTarget& t) const {
            const bool v6 = t.host.find(':') != std::string::npos;
            return std::string(socket_scheme) + (v6 ? "[" + t.host + "]" : t.host) + ":" + std::to_string(t.port);
        }
        std::string operator()(const CupsTarget& t) const { return std::string(cups_scheme) + t.queue; }
        std::string operator()(const PreviewTarget& t) const { return std::string(preview_scheme) + t.directory; }
    };
    return std::visit(Writer{}, target);
}

}  // namespace galvinor::host
