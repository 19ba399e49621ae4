// Printing labels from the real program to a printer behind GALVINOR_LPT1:
// the bytes that reach it, and a printer that is not there yet.
#include "harness.hpp"
#include "label_typing.hpp"
#include "program_view.hpp"
#include "temp_dir.hpp"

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

// Leading blanks that centre n characters in width columns; a half goes to
// the even neighbour.
std::size_t centre_offset(int width, std::size_t n) {
    int free = width - static_cast<int>(n);
    int half = free / 2;
    if (free % 2 != 0 && half % 2 != 0) ++half;
    return static_cast<std::size_t>(half);
}

std::string label_bytes(const Label& label) {
    const std::string esc = "\x1b";
    const std::string new_line = "\r\n";
    const std::string& title = label[0].printed;
    std::string out = esc + "@" + esc + "x" + '\x01' + esc + "E";
    if (title.size() <= 12)
        out += esc + "W" + '\x01' + std::string(centre_offset(12, title.size()), ' ') + title + esc + "W" + '\0';
    else
        out += esc + "w" + '\x01' + std::string(centre_offset(24, title.size()), ' ') + title + esc + "w" + '\0';
    out += new_line + esc + "F" + new_line;
    for (std::size_t i = 1; i < label.size(); ++i) {
        const std::string& text = label[i].printed;
        if (!text.empty()) out += std::string(centre_offset(24, text.size()), ' ') + text;
        out += new_line;
    }
    out += esc + "@";
    for (int i = 0; i < 3; ++i) out += new_line;
    return out;
}

using test::file_content;
using test::TempDir;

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
    ASSERT_TRUE(type_label(h, label)) << h.screen_text();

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
    ASSERT_TRUE(type_label(h, label)) << h.screen_text();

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
    ASSERT_TRUE(type_label(h, label)) << h.screen_text();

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
