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
        const std::string out = view.draw(picture, render::picture_width, render::picture_height).picture;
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
        const std::string out = view.draw(picture, render::picture_width, render::picture_height).picture;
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

// What went through tmux's passthrough sequences, as the terminal around
// tmux gets it; empty when anything else is in `through`.
std::string unwrapped(std::string_view through) {
    std::string out;
    while (!through.empty()) {
        if (!through.starts_with("\x1bPtmux;")) return {};
        through.remove_prefix(7);
        for (;;) {
            if (through.size() < 2) return {};
            if (through.starts_with("\x1b\x1b")) {
                out += '\x1b';
                through.remove_prefix(2);
            } else if (through.starts_with("\x1b\\")) {
                through.remove_prefix(2);
                break;
            } else if (through.front() == '\x1b') {
                return {};  // a lone escape would end the passthrough early
            } else {
                out += through.front();
                through.remove_prefix(1);
            }
        }
    }
    return out;
}

std::size_t count(std::string_view text, std::string_view piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Inside tmux with allow-passthrough, the outer terminal's own picture goes
// through, whole, on lines made for it in the pane; tmux's cursor ends below.
TEST(TerminalView, ThroughTmuxThePictureIsTheOuterTerminals) {
    struct Case {
        const char* what;
        std::string outer_terminal;
        std::vector<std::string> environment;  // beside tmux's own
        bool answers_sixels;
        TerminalView::Kind kind;
    };
    const std::vector<Case> cases = {
        {"kitty", "xterm-kitty", {"KITTY_WINDOW_ID=1"}, false, TerminalView::Kind::kitty},
        {"foot", "foot", {}, false, TerminalView::Kind::sixels},
        {"xterm as a VT340, which said so", "xterm", {}, true, TerminalView::Kind::sixels},
    };
    const std::string picture = label_picture();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> pane = {"TERM=tmux-256color", "TERM_PROGRAM=tmux", "TMUX=/tmp/tmux-1000/default,1,0",
                                         "TMUX_PANE=%0"};
        pane.insert(pane.end(), row.environment.begin(), row.environment.end());
        TerminalFacts facts{80, 6, 13, pane, row.answers_sixels, 40, Tmux::passthrough, row.outer_terminal};
        const TerminalView view(facts);
        EXPECT_EQ(view.kind(), row.kind);
        ASSERT_TRUE(view.through_tmux());
        const DrawnPicture drawn = view.draw(picture, render::picture_width, render::picture_height);

        // The same picture as the outer terminal draws it when no tmux is
        // in between.
        std::vector<std::string> outer = row.environment;
        outer.push_back("TERM=" + row.outer_terminal);
        const std::string direct = TerminalView({80, 6, 13, outer, row.answers_sixels})
                                       .draw(picture, render::picture_width, render::picture_height)
                                       .picture;
        // 80 columns of 6 x 13 pixels keep the label's shape on 19 rows.
        const std::string lines = "\r" + std::string(20, '\n') + "\x1b[20A";
        EXPECT_EQ(drawn.room, lines);
        ASSERT_TRUE(drawn.picture.ends_with("\x1b[20B"));
        const std::string through = drawn.picture.substr(0, drawn.picture.size() - 5);
        EXPECT_EQ(unwrapped(through) + "\n", direct);
    }
}

// A picture taller than the pane is made narrower, so that the outer
// terminal never scrolls behind tmux's back; a large one goes in several
// passthrough sequences, each well below what tmux takes.
TEST(TerminalView, ThroughTmuxThePictureFitsThePaneAndTmuxsLimit) {
    const std::vector<std::string> pane = {"TERM=tmux-256color", "TMUX=/tmp/tmux-1000/default,1,0",
                                           "KITTY_WINDOW_ID=1"};
    const std::string picture = label_picture();
    const TerminalView low({200, 10, 20, pane, false, 12, Tmux::passthrough, "xterm-kitty"});
    const DrawnPicture drawn = low.draw(picture, render::picture_width, render::picture_height);
    EXPECT_EQ(drawn.room, "\r" + std::string(11, '\n') + "\x1b[11A");
    const std::string through = drawn.picture.substr(0, drawn.picture.find("\x1b[11B"));
    const std::string images = unwrapped(through);
    ASSERT_FALSE(images.empty());
    // kitty is told the picture's place in cells: 10 rows, 38 columns.
    EXPECT_TRUE(has(images, ",c=38,r=10")) << images.substr(0, 80);

    // The label across 100 columns of a pane of unknown height: megabytes
    // of kitty's pixels.
    const TerminalView wide({100, 10, 20, pane, false, 0, Tmux::passthrough, "xterm-kitty"});
    const std::string big = wide.draw(picture, render::picture_width, render::picture_height).picture;
    EXPECT_GT(count(big, "\x1bPtmux;"), 4u);
    for (std::size_t at = big.find("\x1bPtmux;"); at != std::string::npos;) {
        const std::size_t next = big.find("\x1bPtmux;", at + 1);
        const std::size_t length = (next == std::string::npos ? big.size() : next) - at;
        EXPECT_LT(length, 600u * 1024);
        EXPECT_TRUE(std::string_view(big).substr(at).starts_with("\x1bPtmux;\x1b\x1b_G"));
        at = next;
    }
    EXPECT_FALSE(unwrapped(big.substr(0, big.rfind("\x1b["))).empty());
}

// A pane whose pictures tmux keeps to itself gets text: chafa's finest
// symbols, braille among them, across the pane; the Linux console around
// tmux gets the block elements its fonts hold.
TEST(TerminalView, ATmuxPaneWithoutPassthroughGetsTheFinestSymbols) {
    const std::vector<std::string> pane = {"TERM=tmux-256color", "TMUX=/tmp/tmux-1000/default,1,0",
                                           "KITTY_WINDOW_ID=1"};
    const std::string picture = label_picture();
    for (const char* outer : {"xterm-kitty", "xterm-256color", "linux"}) {
        SCOPED_TRACE(outer);
        const TerminalView view({80, 10, 20, pane, false, 40, Tmux::text_only, outer});
        EXPECT_EQ(view.kind(), TerminalView::Kind::symbols);
        EXPECT_FALSE(view.through_tmux());
        const DrawnPicture drawn = view.draw(picture, render::picture_width, render::picture_height);
        EXPECT_EQ(drawn.room, "");
        EXPECT_FALSE(has(drawn.picture, "\x1bP"));
        EXPECT_FALSE(has(drawn.picture, "\x1b_G"));
        const bool braille = has(drawn.picture, "\xe2\xa0") || has(drawn.picture, "\xe2\xa1") ||
                             has(drawn.picture, "\xe2\xa2") || has(drawn.picture, "\xe2\xa3");
        EXPECT_EQ(braille, std::string_view(outer) != "linux");
        EXPECT_TRUE(has(drawn.picture, "\xe2\x96"));
        // Each line of text is 80 cells.
        std::string_view text = drawn.picture;
        const std::string_view first = text.substr(0, text.find('\n'));
        std::size_t cells = 0;
        bool in_escape = false;
        for (const char c : first) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == 0x1b) in_escape = true;
            else if (in_escape) in_escape = !(byte >= 0x40 && byte <= 0x7e && byte != '[');
            else if ((byte & 0xc0) != 0x80) ++cells;
        }
        EXPECT_EQ(cells, 80u);
    }
}

}  // namespace
}  // namespace galvinor::view
