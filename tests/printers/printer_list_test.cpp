// The lines of --list-printers for character devices: what a pattern finds
// on a real file system, and which line is marked as the one in use.
#include "printers/printer_list.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace galvinor::host {
namespace {

namespace fs = std::filesystem;

class PrinterList : public ::testing::Test {
protected:
    PrinterList() {
        std::string pattern = (fs::temp_directory_path() / "galvinor-devices-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        // Links to real character devices stand for printers; the rest are
        // what a glob also finds and no printer is.
        fs::create_symlink("/dev/null", dir / "lp0");
        fs::create_symlink("/dev/zero", dir / "lp1");
        std::ofstream(dir / "lp2") << "a regular file";
        fs::create_directory(dir / "lp3");
        fs::create_symlink(dir / "missing", dir / "lp4");
    }
    ~PrinterList() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

TEST_F(PrinterList, FindsOnlyCharacterDevices) {
    const std::vector<ListedPrinter> found = character_devices({path("lp*"), path("none*")});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].value, path("lp0"));
    EXPECT_EQ(found[1].value, path("lp1"));
    EXPECT_EQ(found[0].state, "périphérique caractère");
}

TEST_F(PrinterList, MarksTheDeviceInUse) {
    const std::vector<ListedPrinter> devices = character_devices({path("lp*")});
    const CupsListing no_server{false, "/run/cups/cups.sock", {}};
    Lpt1Choice lpt1;
    lpt1.source = Lpt1Choice::Source::environment;
    lpt1.value = path("lp1");
    lpt1.target = DeviceTarget{path("lp1")};
    EXPECT_EQ(printer_listing(devices, no_server, lpt1),
              "  " + path("lp0") + "  périphérique caractère\n" +  //
                  "* " + path("lp1") + "  périphérique caractère\n" +
                  "CUPS : aucun serveur ne répond (/run/cups/cups.sock)\n" +  //
                  "LPT1 : " + path("lp1") + " (GALVINOR_LPT1)\n");

    const Lpt1Choice no_port{Lpt1Choice::Source::fallback, "", DeviceTarget{}};
    const std::string listing = printer_listing(devices, no_server, no_port);
    EXPECT_EQ(listing.find("* "), std::string::npos) << listing;
    EXPECT_TRUE(listing.ends_with("LPT1 : aucun port (erreur 68 à la première impression) (par défaut)\n")) << listing;
}

}  // namespace
}  // namespace galvinor::host
