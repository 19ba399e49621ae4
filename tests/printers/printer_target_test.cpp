/*
 * Checks how a text value that names a printer is turned into a device, socket, CUPS or preview
 * target, or into nothing when it is refused. Values go through parse_printer_target, and
 * target_value is checked by parsing its result again. lpt1_target adds the choice made when no
 * value is given; it asks a callback which paths exist, so the outcome does not depend on the
 * machine's own devices.
 */
#include "printers/printer_target.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace galvinor::host {
namespace {

TEST(PrinterTarget, EachValueNamesItsTargetOrNone) {
    struct Case {
        const char* value;
        std::optional<PrinterTarget> target;
    };
    // A colon alone does not make a scheme: ./lp:0 is a path, while lpd:queue is refused. A socket
    // without a port gets 9100, and given ports run from 1 to 65535. Brackets are stripped from an
    // IPv6 address and refused around a plain name. An empty queue is accepted after cups: but an
    // empty folder after preview: is not.
    const std::vector<Case> cases = {
        {"/dev/usb/lp0", DeviceTarget{"/dev/usb/lp0"}},
        {"/dev/ttyS0", DeviceTarget{"/dev/ttyS0"}},
        {"printer", DeviceTarget{"printer"}},
        {"./lp:0", DeviceTarget{"./lp:0"}},
        {"socket://imprimante", SocketTarget{"imprimante", 9100}},
        {"socket://192.168.1.20:9101", SocketTarget{"192.168.1.20", 9101}},
        {"socket://[::1]", SocketTarget{"::1", 9100}},
        {"socket://[fe80::1%eth0]:65535", SocketTarget{"fe80::1%eth0", 65535}},
        {"socket://h:1", SocketTarget{"h", 1}},
        {"cups:Epson_LX300", CupsTarget{"Epson_LX300"}},
        {"cups:", CupsTarget{""}},
        {"preview:labels", PreviewTarget{"labels"}},
        {"preview:/tmp/étiquettes", PreviewTarget{"/tmp/étiquettes"}},
        // Refused: an unknown scheme, a socket without a host or with a bad
        // port, a preview without a folder.
        {"http://imprimante", std::nullopt},
        {"lpd:queue", std::nullopt},
        {"socket://", std::nullopt},
        {"socket://:9100", std::nullopt},
        {"socket://h:0", std::nullopt},
        {"socket://h:65536", std::nullopt},
        {"socket://h:", std::nullopt},
        {"socket://h:91x", std::nullopt},
        {"socket://h/path", std::nullopt},
        {"socket://[::1", std::nullopt},
        {"socket://[::1]9100", std::nullopt},
        {"socket://[host]", std::nullopt},
        {"cups:a/b", std::nullopt},
        {"preview:", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(parse_printer_target(row.value), row.target);
    }
}

TEST(PrinterTarget, WrittenBackItParsesToItself) {
    for (const char* value : {"/dev/lp0", "socket://h:9100", "socket://[::1]:631", "cups:Q", "cups:", "preview:d"}) {
        SCOPED_TRACE(value);
        const auto target = parse_printer_target(value);
        ASSERT_TRUE(target);
        EXPECT_EQ(parse_printer_target(target_value(*target)), target);
    }
}

TEST(PrinterTarget, Lpt1IsTheValueGivenElseTheFirstPrinterDeviceThatExists) {
    struct Case {
        const char* situation;
        const char* value;
        std::set<std::string> existing;
        std::optional<PrinterTarget> target;
    };
    // An empty value counts as unset. /dev/lp0 is preferred to /dev/usb/lp0, and with neither the
    // result is a device with an empty path. That differs from nullopt, which marks a value that
    // names nothing and does not fall back to the existing /dev/lp0.
    const std::vector<Case> cases = {
        {"value set", "/dev/ttyUSB0", {"/dev/lp0"}, DeviceTarget{"/dev/ttyUSB0"}},
        {"value empty, lp0 present", "", {"/dev/lp0"}, DeviceTarget{"/dev/lp0"}},
        {"unset, both printers present", nullptr, {"/dev/lp0", "/dev/usb/lp0"}, DeviceTarget{"/dev/lp0"}},
        {"unset, only a USB printer", nullptr, {"/dev/usb/lp0"}, DeviceTarget{"/dev/usb/lp0"}},
        {"unset, no printer", nullptr, {}, DeviceTarget{""}},
        {"a queue named", "cups:Q", {"/dev/lp0"}, CupsTarget{"Q"}},
        {"a value naming nothing", "ftp://x", {"/dev/lp0"}, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.situation);
        const auto exists = [&](const std::string& path) { return row.existing.count(path) != 0; };
        EXPECT_EQ(lpt1_target(row.value, exists), row.target);
    }
}

}  // namespace
}  // namespace galvinor::host
