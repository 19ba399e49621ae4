// A label's picture drawn for a terminal: the kind of drawing follows what
// the terminal's environment says it can show.
#include "view/terminal_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escp/interpreter.hpp"
#include "render/render.hpp"

namespace galvinor::view {
namespace {

// The first pitch of a label, as galvinor-render hands it to the terminal.
std::string label_picture() {
    escp::Interpreter printer;
    printer.feed("\x1B@\x1Bx\x01\x1B"
                 "E\x1BW\x01"
                 "DISQUETTE 1\r\n");
    std::string grey;
    render::Drawing drawing(render::Format::pixels, [&grey](std::string_view page) {
        if (grey.empty()) grey = page;
    });
    drawing.add(printer.take_strip());
    drawing.finish();
    return grey;
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(TerminalView, DrawsWithWhatTheTerminalCanShow) {
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        TerminalView::Kind kind;
        const char* begins;  // the escape that starts the picture
    };
    const std::vector<Case> cases = {
        {"kitty", {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"}, TerminalView::Kind::kitty, "\x1b_G"},
        {"foot, with sixels", {"TERM=foot"}, TerminalView::Kind::sixels, "\x1bP"},
        {"iTerm2", {"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"}, TerminalView::Kind::iterm2, "\x1b]1337;"},
    };
    const std::string picture = label_picture();
    ASSERT_EQ(picture.size(), static_cast<std::size_t>(render::picture_width) * render::picture_height);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const TerminalView view({80, 10, 20, row.environment});
        EXPECT_EQ(view.kind(), row.kind);
        const std::string out = view.draw(picture, render::picture_width, render::picture_height);
        EXPECT_TRUE(out.starts_with(row.begins)) << out.substr(0, 40);
        EXPECT_TRUE(out.ends_with("\n"));
    }
}

// Everywhere else: Unicode block symbols in colours, no graphics escape,
// across the window's width.
TEST(TerminalView, TheLinuxConsoleGetsBlockSymbolsAcrossTheWindow) {
    const std::string picture = label_picture();
    for (int columns : {40, 80, 132}) {
        SCOPED_TRACE(columns);
        const TerminalView view({columns, 0, 0, {"TERM=linux"}});
        EXPECT_EQ(view.kind(), TerminalView::Kind::symbols);
        const std::string out = view.draw(picture, render::picture_width, render::picture_height);
        EXPECT_FALSE(has(out, "\x1b_G"));
        EXPECT_FALSE(has(out, "\x1bP"));
        EXPECT_FALSE(has(out, "\x1b]1337"));
        EXPECT_TRUE(has(out, "\xe2\x96"));  // U+2580 to U+25BF: the block elements
        // One line of cells a row; the shape of the label kept (1035 x 540
        // pixels in cells twice as high as wide).
        std::size_t lines = 0;
        for (char c : out) lines += c == '\n' ? 1 : 0;
        const double expected = columns * 540.0 / 1035 / 2;
        EXPECT_NEAR(static_cast<double>(lines), expected, 1.5);
    }
}

}  // namespace
}  // namespace galvinor::view
