// galvinor-render against a program no one here wrote: Ghostscript prints a
// test page to 9-pin and 24-pin ESC/P, galvinor-render draws those streams,
// and the ink must fall where Ghostscript's own raster of the page has it.
//
// The printer devices are one bit deep: they halftone the grey ramp, which
// Ghostscript's grey raster (pnggray) leaves as greys; so the reference is
// its one-bit raster of the page at the device's resolution (pbmraw), which
// halftones with the same screen. galvinor-render's PNG (360 dpi, grey) is
// read back at the same grid.

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "command.hpp"
#include "ink_raster.hpp"
#include "temp_dir.hpp"

namespace galvinor::e2e {
namespace {

using test::file_content;
using test::TempDir;

const std::string render_command = GALVINOR_RENDER_BINARY;

struct Device {
    const char* name;
    const char* pins;
    int dpi_x;
    int dpi_y;
};

// The figure each device must reach. What is left over is the round dots'
// own edge: a 1/72 inch dot on a 240-dpi grid covers more pixels than the
// halftone cell it stands for, about one per cent of the ink at worst
// (epson: 99.05 %; eps9mid, eps9high, lq850: 99.8 % and over). A wrong
// density, a lost column or a bit read from the wrong end loses whole
// strokes, tens of per cent.
constexpr double least_agreement = 0.985;

TEST(Ghostscript, PrintoutsOfItsPrinterDevicesComeBackAsItsOwnRaster) {
    TempDir dir;
    std::FILE* page = std::fopen((dir / "page.ps").c_str(), "w");
    ASSERT_NE(page, nullptr);
    std::fputs(test::grey_test_page, page);
    std::fclose(page);
    const std::string gs = "cd '" + dir.path().string() + "' && gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=letter ";
    for (const Device& device : {Device{"epson", "9", 240, 72}, Device{"eps9mid", "9", 240, 216},
                                 Device{"eps9high", "9", 240, 216}, Device{"lq850", "24", 360, 360}}) {
        SCOPED_TRACE(device.name);
        const std::string name = device.name;
        const std::string grid = " -r" + std::to_string(device.dpi_x) + "x" + std::to_string(device.dpi_y);
        ASSERT_TRUE(shell_succeeds(gs + "-sDEVICE=" + name + " -sOutputFile=" + name + ".prn page.ps"));
        ASSERT_TRUE(shell_succeeds(gs + "-sDEVICE=pbmraw" + grid + " -sOutputFile=" + name + ".pbm page.ps"));
        ASSERT_TRUE(shell_succeeds("cd '" + dir.path().string() + "' && '" + render_command +
                                   "' --paper=letter --pins=" + device.pins + " " + name + ".prn " + name + ".png"));

        const test::InkRaster reference = test::read_pbm(file_content(dir / (name + ".pbm")));
        const test::InkRaster drawn =
            test::read_png_ink(file_content(dir / (name + ".png")), 360, device.dpi_x, device.dpi_y);
        ASSERT_GT(reference.width, 0);
        ASSERT_GT(drawn.width, 0) << "galvinor-render's PNG did not read back";
        // The same letter sheet, to a pixel of either's rounding.
        ASSERT_NEAR(drawn.width, reference.width, 1);
        ASSERT_NEAR(drawn.height, reference.height, 1);
        const bool twenty_four = std::string(device.pins) == "24";
        const test::Agreement a = test::compare(reference, drawn, test::one_dot(device.dpi_x, twenty_four),
                                                test::one_dot(device.dpi_y, twenty_four));
        std::cout << name << ": " << a.reference_ink << " pixels of ink, " << a.missed << " not drawn, " << a.extra
                  << " drawn beyond one dot of it; agreement " << 100 * a.fraction() << " %\n";
        RecordProperty(name, std::to_string(a.fraction()));
        EXPECT_GE(a.fraction(), least_agreement);
        EXPECT_GT(a.reference_ink, 100000) << "the test page came out empty";
    }
}

}  // namespace
}  // namespace galvinor::e2e
