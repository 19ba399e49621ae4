// The virtual printer's pictures drawn in a terminal through chafa: kitty
// graphics, sixels or iTerm2 images where the terminal has them, Unicode
// block symbols everywhere else, each fitted to the window's width. Inside
// tmux a picture goes through to the terminal tmux runs in where tmux lets
// it (allow-passthrough), and is otherwise drawn in chafa's finest symbols.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace galvinor::view {

// Whether the window is a tmux pane, and whether tmux passes the pane's
// pictures on to the terminal around it.
enum class Tmux { none, text_only, passthrough };

// What the drawing needs to know of the terminal it goes to.
struct TerminalFacts {
    int columns = 80;
    int cell_width = 0;  // in pixels; 0 when the terminal does not say
    int cell_height = 0;
    std::vector<std::string> environment;  // NAME=value, as the program got it
    bool answers_sixels = false;           // the terminal said it shows sixels
    int rows = 0;                          // the window's; 0 when unknown
    Tmux tmux = Tmux::none;
    std::string outer_terminal = {};  // inside tmux: the TERM of the terminal it runs in
};

// The bytes that draw one picture. Inside tmux, `room` makes the lines the
// picture goes on and leaves tmux's cursor at their top; the picture can go
// through only once tmux has moved the outer terminal's cursor there, so the
// caller sends `room`, waits for the terminal to answer a request, then
// sends `picture`. Outside tmux `room` is empty.
struct DrawnPicture {
    std::string room;
    std::string picture;
};

class TerminalView {
public:
    enum class Kind { kitty, sixels, iterm2, symbols };

    // Knows the terminal by its environment (TERM, KITTY_WINDOW_ID,
    // TERM_PROGRAM...), as chafa's own tool does, and by what it answered;
    // through tmux's passthrough, the outer terminal by its TERM.
    explicit TerminalView(const TerminalFacts& facts);
    ~TerminalView();
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    Kind kind() const { return kind_; }

    // Whether the pictures go through tmux to the terminal around it.
    bool through_tmux() const { return facts_.tmux == Tmux::passthrough && kind_ != Kind::symbols; }

    // The bytes that draw a grey picture (0 black, 255 white, `width`
    // pixels a row) across the window, and the line that follows it.
    DrawnPicture draw(std::string_view grey, int width, int height) const;

    struct Terminal;

private:
    TerminalFacts facts_;
    std::unique_ptr<Terminal> terminal_;
    Kind kind_ = Kind::symbols;
};

}  // namespace galvinor::view
