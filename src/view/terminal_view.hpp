// The virtual printer's pictures drawn in a terminal through chafa: kitty
// graphics, sixels or iTerm2 images where the terminal has them, Unicode
// block symbols everywhere else, each fitted to the window's width.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace galvinor::view {

// What the drawing needs to know of the terminal it goes to.
struct TerminalFacts {
    int columns = 80;
    int cell_width = 0;  // in pixels; 0 when the terminal does not say
    int cell_height = 0;
    std::vector<std::string> environment;  // NAME=value, as the program got it
    bool answers_sixels = false;           // the terminal said it shows sixels
};

class TerminalView {
public:
    enum class Kind { kitty, sixels, iterm2, symbols };

    // Knows the terminal by its environment (TERM, KITTY_WINDOW_ID,
    // TERM_PROGRAM...), as chafa's own tool does, and by what it answered.
    explicit TerminalView(const TerminalFacts& facts);
    ~TerminalView();
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    Kind kind() const { return kind_; }

    // The bytes that draw a grey picture (0 black, 255 white, `width`
    // pixels a row) across the window, and the line that follows it.
    std::string draw(std::string_view grey, int width, int height) const;

    struct Terminal;

private:
    TerminalFacts facts_;
    std::unique_ptr<Terminal> terminal_;
    Kind kind_ = Kind::symbols;
};

}  // namespace galvinor::view
