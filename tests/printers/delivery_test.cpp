// The device behind LPT1 wrapped with its count of printouts: the bytes
// reach the device as they were handed over (a statement's bytes in one
// run, failures where the device raises them), and the one line that says
// where the labels went.
#include "printers/delivery.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "errors/basic_error.hpp"
#include "errors/error_numbers.hpp"
#include "recording_printer.hpp"

namespace galvinor::host {
namespace {

// A recording printer that left files, as the virtual printer does.
class FilingPrinter final : public test::RecordingPrinter {
public:
    std::optional<PrintoutFiles> printout_files() const override { return files; }
    std::optional<PrintoutFiles> files;
};

TEST(Delivery, HandsEachRunToTheDeviceWholeAndItsFailureAtItsByte) {
    auto device = std::make_unique<FilingPrinter>();
    FilingPrinter& printer = *device;
    printer.fail_at(5, error_out_of_paper);
    Delivery delivery(std::move(device), "/dev/usb/lp0");

    delivery.open();
    std::size_t taken = 0;
    delivery.write_run("\x1b@ABC", taken);
    EXPECT_EQ(taken, 5u);
    taken = 0;
    try {
        delivery.write_run("DEF", taken);
        FAIL() << "the sixth byte should fail";
    } catch (const BasicError& error) {
        EXPECT_EQ(error.number, error_out_of_paper);
    }
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(printer.runs, 2);
    EXPECT_EQ(printer.bytes, "\x1b@ABC");
}

TEST(Delivery, SaysWhereTheLabelsWent) {
    const struct {
        const char* what;
        int printouts;
        std::optional<PrintoutFiles> files;
        std::string line;
    } cases[] = {
        {"one label to a device", 1, std::nullopt, "1 étiquette imprimée sur cups:Epson_LX-300"},
        {"three labels to a device", 3, std::nullopt, "3 étiquettes imprimées sur cups:Epson_LX-300"},
        {"one set of files", 1, PrintoutFiles{"labels", "label-0007", "label-0007"},
         "1 étiquette dans labels/ : label-0007"},
        {"several sets", 3, PrintoutFiles{"labels/", "label-0001", "label-0003"},
         "3 étiquettes dans labels/ : label-0001 à label-0003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = std::make_unique<FilingPrinter>();
        device->files = c.files;
        Delivery delivery(std::move(device), "cups:Epson_LX-300");
        delivery.open();
        for (int i = 0; i < c.printouts; ++i) {
            delivery.write("x");
            delivery.end_printout();
        }
        EXPECT_EQ(delivery.printouts(), c.printouts);
        EXPECT_EQ(delivery.where(), c.line);
    }
}

}  // namespace
}  // namespace galvinor::host
