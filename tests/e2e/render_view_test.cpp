// galvinor-render in a terminal: with no output file, or with --view after
// writing it, the strip is drawn in the window it runs in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "picture_files.hpp"
#include "temp_dir.hpp"

namespace galvinor::e2e {
namespace {

using test::TempDir;

const std::string render_command = GALVINOR_RENDER_BINARY;

const std::string label = "\x1b@\x1bx\x01\x1b"
                          "E\x1bW\x01"
                          "DISQUETTE 1\x1bW" +
                          std::string(1, '\0') + "\r\n\x1b" + "F\r\n\r\n\r\n\r\n\r\n\x1b@\r\n\r\n\r\n";

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// What the command wrote to its terminal, once it has ended with status 0.
std::string drawn(const std::vector<std::string>& env, const std::vector<std::string>& args) {
    HarnessOptions options;
    options.env = env;
    Harness h(options);
    h.start(render_command, args);
    const auto status = h.wait_exit();
    EXPECT_EQ(status, 0) << h.stderr_text();
    EXPECT_EQ(h.stderr_text(), "");
    return h.output();
}

TEST(RenderView, AFileWithNoOutputIsDrawnInTheTerminal) {
    TempDir dir;
    const std::string file = (dir / "label.prn").string();
    std::ofstream(file, std::ios::binary) << label + label;

    const std::string console = drawn({"TERM=linux", "COLORTERM"}, {file});
    EXPECT_TRUE(has(console, "\xe2\x96"));  // block elements
    EXPECT_FALSE(has(console, "\x1b_G"));
    EXPECT_FALSE(has(console, "\x1bP"));

    const std::string kitty = drawn({"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"}, {file});
    // One image for each label of the strip.
    std::size_t images = 0;
    for (std::size_t at = kitty.find("\x1b_Ga="); at != std::string::npos; at = kitty.find("\x1b_Ga=", at + 1))
        ++images;
    EXPECT_EQ(images, 2u);
}

TEST(RenderView, ViewDrawsOnceTheFileIsWritten) {
    TempDir dir;
    const std::string file = (dir / "label.prn").string();
    std::ofstream(file, std::ios::binary) << label;
    const std::string out = (dir / "label.png").string();
    const std::string console = drawn({"TERM=linux"}, {"--view", file, out});
    EXPECT_TRUE(has(console, "\xe2\x96"));
    const auto png = test::png_header(test::file_content(out));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->height, 540u);
}

TEST(RenderView, ViewOfStandardInputDrawsTheSameStream) {
    TempDir dir;
    const std::string out = (dir / "label.pdf").string();
    HarnessOptions options;
    options.env = {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"};
    options.stdin_from_pty = false;
    options.stdin_bytes = label;
    Harness h(options);
    h.start(render_command, {"--view", out});
    EXPECT_EQ(h.wait_exit(), 0) << h.stderr_text();
    EXPECT_TRUE(has(h.output(), "\x1b_Ga="));
    const auto pages = test::pdf_pages(out);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count, 1);
}

}  // namespace
}  // namespace galvinor::e2e
