// Printing labels from the real program to a printer behind GALVINOR_LPT1:
// the bytes that reach it, and a printer that is not there yet.
#include "harness.hpp"
#include "printed_label.hpp"
#include "program_view.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace galvinor::e2e {
namespace {

const std::string program = GALVINOR_BINARY;

// A printer path of the test's own, in a fresh directory removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "galvinor-lpt-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string file_content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

HarnessOptions printer_at(const std::string& path) {
    HarnessOptions options;
    options.env = {"GALVINOR_LPT1=" + path};
    return options;
}

TEST(Printing, EachPrintSendsTheWholeLabel) {
    const Label label = {{
        {"DISQUETTE 1", "DISQUETTE 1"},
        {"Archivé 1994", "Archiv\x82 1994"},
        {"", ""},
        {" ", " "},
        {"3'1/2 HD", "3'1/2 HD"},
    }};
    const std::string expected = label_bytes(label);
    PrinterPty printer;
    Harness h(printer_at(printer.path()));
    h.start(program);
    ASSERT_NO_FATAL_FAILURE(type_label(h, label));

    for (int copy = 1; copy <= 2; ++copy) {
        SCOPED_TRACE(copy);
        const int bells = h.bell_count();
        h.type("i");
        // The action prompt beeps again once the label is out.
        ASSERT_TRUE(h.wait_for([&] { return h.bell_count() == bells + 1; })) << h.screen_text();
        EXPECT_EQ(printer.read_until(expected.size()), expected);
        EXPECT_TRUE(at_action_prompt(h));
    }
    EXPECT_EQ(printer.read_available(), "");
    h.type("q");
    EXPECT_EQ(h.wait_exit(), 0) << h.stderr_text();
}

TEST(Printing, PrinterThatComesLaterGetsTheLabelAfterEnter) {
    const Label label = {{
        {"Comptabilité de 1994", "Comptabilit\x82 de 1994"},
        {"Lot 7", "Lot 7"},
        {"", ""},
        {"", ""},
        {"", ""},
    }};
    TempDir dir;
    const std::filesystem::path lpt = dir / "lpt1";
    PrinterPty printer;
    Harness h(printer_at(lpt.string()));
    h.start(program);
    ASSERT_NO_FATAL_FAILURE(type_label(h, label));

    const int bells = h.bell_count();
    h.type("i");
    ASSERT_TRUE(at_not_ready_prompt(h)) << h.screen_text();
    EXPECT_EQ(h.bell_count(), bells + 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(lpt)));

    std::filesystem::create_symlink(printer.path(), lpt);
    h.enter();
    ASSERT_TRUE(wait_for_grid_text(h, prompt_row, prompt_col, std::string(38, ' '))) << h.screen_text();
    const std::string expected = label_bytes(label);
    EXPECT_EQ(printer.read_until(expected.size()), expected);
    EXPECT_TRUE(at_action_prompt(h));
}

TEST(Printing, RegularFileIsNoPrinterAndStaysUntouched) {
    TempDir dir;
    const std::filesystem::path lpt = dir / "lpt1";
    const std::string kept = "not a printer\n";
    std::ofstream(lpt, std::ios::binary) << kept;
    Harness h(printer_at(lpt.string()));
    h.start(program);
    const Label label = {{{"A", "A"}, {"B", "B"}, {"", ""}, {"", ""}, {"", ""}}};
    ASSERT_NO_FATAL_FAILURE(type_label(h, label));

    const int bells = h.bell_count();
    h.type("i");
    ASSERT_TRUE(at_not_ready_prompt(h)) << h.screen_text();
    // Still no printer after Enter: the question comes back with a beep.
    h.enter();
    EXPECT_TRUE(h.wait_for([&] { return h.bell_count() == bells + 2; }));
    EXPECT_TRUE(at_not_ready_prompt(h)) << h.screen_text();
    EXPECT_EQ(file_content(lpt), kept);
}

}  // namespace
}  // namespace galvinor::e2e
