// What the real program maps at start-up, read from /proc/PID/maps of the
// child the harness started: a character device, a socket or a CUPS queue
// behind LPT1 maps none of the drawing or CUPS libraries at the title (the
// CUPS module comes with the first label); the preview loads its module
// once its title is up; a module that is absent or broken gives one line
// and error 68, never a crash.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.hpp"
#include "printed_label.hpp"
#include "private_cupsd.hpp"
#include "program_view.hpp"
#include "tcp_listener.hpp"
#include "temp_dir.hpp"

namespace galvinor::e2e {
namespace {

using test::TcpListener;
using test::TempDir;

const std::string program = GALVINOR_BINARY;

// The libraries a part brings, by the start of their file names.
const std::vector<std::string> drawing_libraries = {"galvinor-preview.so", "libisal"};
// The pictures are written by the program's own code and its letters are
// built in: no target maps a drawing library of the desktop, nor a font
// reader (FreeType, and the libpng it brings).
const std::vector<std::string> desktop_libraries = {"libcairo", "libX11", "libfontconfig", "libfreetype", "libpng"};
const std::vector<std::string> cups_libraries = {"galvinor-cups.so", "libcups", "libgnutls", "libavahi", "libkrb5"};

std::string maps_of(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    return {std::istreambuf_iterator<char>(maps), {}};
}

bool maps_library(const std::string& maps, const std::string& name) {
    return maps.find("/" + name) != std::string::npos;
}

struct StartCase {
    const char* what;
    std::string target;
    bool drawing;
    bool cups;
};

TEST(LoadedParts, EachTargetMapsOnlyWhatItNeedsAtTheTitle) {
    PrinterPty printer;
    TcpListener network;
    TempDir folder;
    const std::vector<StartCase> cases = {
        {"a character device", printer.path(), false, false},
        {"a network printer", network.uri(), false, false},
        {"the virtual printer", "preview:" + folder.path().string(), true, false},
        {"a CUPS queue", "cups:Q", false, false},
    };
    for (const StartCase& row : cases) {
        SCOPED_TRACE(row.what);
        Harness h(printer_at(row.target));
        h.start(program);
        ASSERT_TRUE(at_title(h)) << h.screen_text() << h.stderr_text();
        // The drawing comes as the program waits for its first key.
        if (row.drawing) {
            EXPECT_TRUE(h.wait_for([&] { return maps_library(maps_of(h.pid()), drawing_libraries.front()); }));
        }
        const std::string maps = maps_of(h.pid());
        ASSERT_FALSE(maps.empty());
        for (const std::string& library : drawing_libraries)
            EXPECT_EQ(maps_library(maps, library), row.drawing) << library;
        for (const std::string& library : desktop_libraries) EXPECT_FALSE(maps_library(maps, library)) << library;
        // ISA-L does zlib's work in the drawing; only CUPS's libraries bring it.
        if (!row.cups) {
            EXPECT_FALSE(maps_library(maps, "libz.so"));
        }
        for (const std::string& library : cups_libraries) {
            // gnutls, avahi and krb5 come with libcups; only libcups itself
            // and the module are sure to be there.
            if (row.cups && library != "galvinor-cups.so" && library != "libcups") continue;
            EXPECT_EQ(maps_library(maps, library), row.cups) << library;
        }
        h.signal(SIGTERM);
        EXPECT_EQ(h.wait_exit(), 128 + SIGTERM);
        EXPECT_EQ(h.stderr_text(), "");
    }
}

// A CUPS queue's module, and libcups with it, comes with the first label,
// not before.
TEST(LoadedParts, ACupsQueuesModuleIsLoadedAtTheFirstLabel) {
    TcpListener queue_printer;
    test::PrivateCupsd cups;
    cups.add_raw_queue("Q", queue_printer.uri());
    HarnessOptions options = printer_at("cups:Q");
    options.env.push_back(cups.server_variable());
    Harness h(options);
    h.start(program);
    ASSERT_TRUE(type_label(h, {{{"DISQUETTE", "DISQUETTE"}, {"", ""}, {"", ""}, {"", ""}, {"", ""}}}))
        << h.screen_text();
    EXPECT_FALSE(maps_library(maps_of(h.pid()), "galvinor-cups.so"));
    const int bells = h.bell_count();
    h.type("i");
    ASSERT_TRUE(h.wait_for([&] { return h.bell_count() == bells + 1; })) << h.screen_text();
    const std::string maps = maps_of(h.pid());
    EXPECT_TRUE(maps_library(maps, "galvinor-cups.so"));
    EXPECT_TRUE(maps_library(maps, "libcups"));
    EXPECT_FALSE(maps_library(maps, "galvinor-preview.so")) << "a raw queue draws nothing";
    h.type("q");
    EXPECT_EQ(h.wait_exit(), 0) << h.stderr_text();
}

// The program copied to a folder of its own, where its module is missing,
// or is not a library: one line names the part and the file, and a print
// gets the printer prompt of error 68.
TEST(LoadedParts, AnAbsentOrBrokenModuleGivesItsLineAndThePrinterPrompt) {
    struct Case {
        const char* what;
        bool broken_file;
        std::string line_holds;
        std::string target;  // the preview when empty
        std::string part;
    };
    const std::vector<Case> cases = {
        {"absent", false, "fichier absent", "", "le dessin de l'imprimante virtuelle"},
        {"not a library", true, "galvinor-preview.so", "", "le dessin de l'imprimante virtuelle"},
        // Loaded at the first label, the module says why it is missing once
        // the terminal is given back.
        {"CUPS absent", false, "galvinor-cups.so : fichier absent", "cups:Q", "l'accès à CUPS"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::filesystem::path copy = dir / "bin" / "galvinor";
        std::filesystem::create_directories(dir / "bin" / "lib" / "galvinor");
        std::filesystem::copy_file(program, copy);
        if (row.broken_file) std::ofstream(dir / "bin" / "lib" / "galvinor" / "galvinor-preview.so") << "no ELF";
        std::filesystem::create_directory(dir / "labels");

        Harness h(printer_at(row.target.empty() ? "preview:" + (dir / "labels").string() : row.target));
        h.start(copy.string());
        ASSERT_TRUE(type_label(h, {{{"DISQUETTE", "DISQUETTE"}, {"", ""}, {"", ""}, {"", ""}, {"", ""}}}))
            << h.screen_text();
        h.type("i");
        EXPECT_TRUE(at_not_ready_prompt(h)) << h.screen_text();
        h.signal(SIGTERM);
        EXPECT_EQ(h.wait_exit(), 128 + SIGTERM);
        const std::string line = h.stderr_text().substr(0, h.stderr_text().find('\n'));
        EXPECT_TRUE(line.starts_with("galvinor : " + row.part + " indisponible : ")) << line;
        EXPECT_NE(line.find(row.line_holds), std::string::npos) << line;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "labels"));
    }
}

}  // namespace
}  // namespace galvinor::e2e
