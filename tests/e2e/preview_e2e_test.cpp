// The virtual printer behind GALVINOR_LPT1=preview:DIR, from the real
// program: each label printed becomes a numbered set of files, its .prn the
// very bytes a printer receives, its pictures at the label's real size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "command.hpp"
#include "harness.hpp"
#include "hex_bytes.hpp"
#include "picture_files.hpp"
#include "printed_label.hpp"
#include "program_view.hpp"
#include "temp_dir.hpp"

namespace galvinor::e2e {
namespace {

using test::file_content;
using test::hex;
using test::TempDir;

const std::string program = GALVINOR_BINARY;

const Label label = {{
    {"Données été", "Donn\x82"
                    "es \x82t\x82"},
    {"Archivé 1994", "Archiv\x82 1994"},
    {"", ""},
    {"Lot 7", "Lot 7"},
    {"3'1/2 HD", "3'1/2 HD"},
}};

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

std::set<std::string> sets(std::initializer_list<const char*> numbers) {
    std::set<std::string> names;
    for (const char* n : numbers)
        for (const char* extension : {".prn", ".png", ".pdf"}) names.insert(std::string("label-") + n + extension);
    return names;
}

// I at the action prompt, until the prompt beeps again with the label out.
void print_once(Harness& h) {
    const int bells = h.bell_count();
    h.type("i");
    ASSERT_TRUE(h.wait_for([&] { return h.bell_count() == bells + 1; })) << h.screen_text();
    ASSERT_TRUE(at_action_prompt(h)) << h.screen_text();
}

// What a printer on a pseudo-terminal receives for one print of the label.
std::string bytes_a_printer_gets() {
    PrinterPty printer;
    Harness h(printer_at(printer.path()));
    h.start(program);
    if (!type_label(h, label)) return {};
    print_once(h);
    const std::string bytes = printer.read_available();
    h.type("q");
    h.wait_exit();
    return bytes;
}

TEST(Preview, EachPrintIsASetOfFilesWithTheBytesAPrinterGets) {
    const std::string printed = bytes_a_printer_gets();
    ASSERT_FALSE(printed.empty());
    TempDir dir;
    Harness h(printer_at("preview:" + dir.path().string()));
    h.start(program);
    ASSERT_TRUE(type_label(h, label)) << h.screen_text();
    ASSERT_NO_FATAL_FAILURE(print_once(h));
    ASSERT_NO_FATAL_FAILURE(print_once(h));
    h.type("q");
    EXPECT_EQ(h.wait_exit(), 0) << h.stderr_text();

    EXPECT_EQ(names_in(dir.path()), sets({"0001", "0002"}));
    for (const char* set : {"label-0001", "label-0002"}) {
        SCOPED_TRACE(set);
        EXPECT_EQ(hex(file_content(dir / (std::string(set) + ".prn"))), hex(printed));
        const auto png = test::png_header(file_content(dir / (std::string(set) + ".png")));
        ASSERT_TRUE(png);
        EXPECT_EQ(png->width, 1035u);
        EXPECT_EQ(png->height, 540u);
        EXPECT_EQ(png->pixels_per_metre_x, test::pixels_per_metre_360_dpi);
        EXPECT_EQ(png->pixels_per_metre_y, test::pixels_per_metre_360_dpi);
        EXPECT_EQ(png->unit, 1);
        const auto pdf = test::pdf_pages((dir / (std::string(set) + ".pdf")).string());
        ASSERT_TRUE(pdf);
        EXPECT_EQ(pdf->count, 1);
        EXPECT_NEAR(pdf->width_pt, 73 * test::points_per_mm, 0.01);
        EXPECT_NEAR(pdf->height_pt, 38.1 * test::points_per_mm, 0.01);
    }
}

TEST(Preview, TheNextSetFollowsTheHighestNumberInTheFolder) {
    TempDir dir;
    std::ofstream(dir / "label-0007.prn") << "kept";
    Harness h(printer_at("preview:" + dir.path().string()));
    h.start(program);
    ASSERT_TRUE(type_label(h, label)) << h.screen_text();
    ASSERT_NO_FATAL_FAILURE(print_once(h));
    h.type("q");
    EXPECT_EQ(h.wait_exit(), 0) << h.stderr_text();

    std::set<std::string> expected = sets({"0008"});
    expected.insert("label-0007.prn");
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(file_content(dir / "label-0007.prn"), "kept");
}

// A folder taken away after the start is the not-ready prompt until it is
// back: the printer is made ready as a user would.
TEST(Preview, AFolderTakenAwayIsTheNotReadyPromptUntilItIsBack) {
    TempDir dir;
    const std::filesystem::path labels = dir / "labels";
    std::filesystem::create_directory(labels);
    Harness h(printer_at("preview:" + labels.string()));
    h.start(program);
    ASSERT_TRUE(type_label(h, label)) << h.screen_text();
    std::filesystem::remove(labels);
    h.type("i");
    ASSERT_TRUE(at_not_ready_prompt(h)) << h.screen_text();

    std::filesystem::create_directory(labels);
    const int bells = h.bell_count();
    h.enter();
    ASSERT_TRUE(h.wait_for([&] { return h.bell_count() == bells + 1; })) << h.screen_text();
    EXPECT_TRUE(at_action_prompt(h)) << h.screen_text();
    EXPECT_EQ(names_in(labels), sets({"0001"}));
}

// A folder not there yet is made at the start when its parent is, as
// `make run` does, and the first label lands in it.
TEST(Preview, AMissingFolderIsMadeAtTheStartInItsParent) {
    TempDir dir;
    for (const std::string name : {"labels", "trailing/"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path labels = dir / name;
        Harness h(printer_at("preview:" + labels.string()));
        h.start(program);
        ASSERT_TRUE(at_title(h)) << h.screen_text() << h.stderr_text();
        EXPECT_TRUE(std::filesystem::is_directory(labels));
        ASSERT_TRUE(type_label(h, label)) << h.screen_text();
        ASSERT_NO_FATAL_FAILURE(print_once(h));
        h.type("q");
        EXPECT_EQ(h.wait_exit(), 0) << h.stderr_text();
        EXPECT_EQ(names_in(labels), sets({"0001"}));
    }
}

// A folder that cannot be made, or a path that is not a folder, is refused
// before the terminal is taken over: one line, status 2, nothing created.
struct RefusedFolder {
    std::string name;
    std::string folder;  // under the test's own directory
    std::string line;    // after "galvinor : preview:" and the folder
};

void PrintTo(const RefusedFolder& c, std::ostream* os) { *os << c.name; }

class RefusedFolderTable : public ::testing::TestWithParam<RefusedFolder> {};

TEST_P(RefusedFolderTable, IsRefusedWithOneLineBeforeTheTerminalIsTaken) {
    const RefusedFolder& c = GetParam();
    TempDir dir;
    std::ofstream(dir / "file") << "not a folder";
    const std::string folder = (dir / c.folder).string();
    std::string line = c.line;
    if (const auto at = line.find("DIR"); at != std::string::npos) line.replace(at, 3, dir.path().string());

    Harness h(printer_at("preview:" + folder));
    h.start(program);
    EXPECT_EQ(h.wait_exit(), 2);
    EXPECT_EQ(h.stderr_text(), "galvinor : preview:" + folder + " : " + line + "\n");
    EXPECT_EQ(h.output().find('\x1b'), std::string::npos) << h.output();
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"file"});
}

// A catalogue, which takes no terminal, is refused the same way, before
// any label is read or printed.
TEST_P(RefusedFolderTable, RefusesACatalogueTheSameWay) {
    const RefusedFolder& c = GetParam();
    TempDir dir;
    std::ofstream(dir / "file") << "not a folder";
    std::ofstream(dir / "labels.csv") << "TITRE;ligne 2\n";
    const std::string folder = (dir / c.folder).string();
    std::string line = c.line;
    if (const auto at = line.find("DIR"); at != std::string::npos) line.replace(at, 3, dir.path().string());

    const auto run = run_command(program, {"--catalogue=" + (dir / "labels.csv").string(), "-p", "preview:" + folder});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "galvinor : preview:" + folder + " : " + line + "\n");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"file", "labels.csv"}));
}

INSTANTIATE_TEST_SUITE_P(
    Preview, RefusedFolderTable,
    ::testing::Values(RefusedFolder{"parent_missing", "none/labels", "le dossier DIR/none n'existe pas"},
                      RefusedFolder{"a_file", "file", "n'est pas un dossier"},
                      RefusedFolder{"a_file_as_parent", "file/labels", "DIR/file n'est pas un dossier"}),
    [](const auto& param_info) { return param_info.param.name; });

// The screen copy (Ctrl+PrtSc) sent after the last printout is written as
// the program ends; a folder gone by then loses it, and the user is told on
// standard error once the terminal is given back, with the error's number
// as the status.
TEST(Preview, AScreenCopyThatCannotBeWrittenAtTheEndIsReportedWithItsNumber) {
    TempDir dir;
    const std::filesystem::path labels = dir / "labels";
    std::filesystem::create_directory(labels);
    HarnessOptions options = printer_at("preview:" + labels.string());
    options.kitty = true;
    Harness h(options);
    h.start(program);
    ASSERT_TRUE(h.wait_for([&] { return h.kitty_keys_active(); }));
    ASSERT_TRUE(at_title(h)) << h.screen_text();
    h.key(Key::print_screen, Mod::ctrl);
    ASSERT_TRUE(type_label(h, label)) << h.screen_text();
    std::filesystem::remove_all(labels);
    h.type("q");
    EXPECT_EQ(h.wait_exit(), 68) << h.stderr_text();
    EXPECT_EQ(h.stderr_text(),
              "Périphérique non disponible dans ligne 64100 de module GALVINOR à l'adresse 1F6A:FA64\n");
    EXPECT_FALSE(h.alt_screen());
}

}  // namespace
}  // namespace galvinor::e2e
