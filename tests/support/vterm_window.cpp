#include "vterm_window.hpp"

#include "cp850/cp850.hpp"

namespace galvinor::e2e {

// The checks are not what a fuzzer is to explore: coverage of them would
// only slow it down and steer it.
#if defined(__clang__)
#define NOT_EXPLORED __attribute__((no_sanitize("coverage")))
#else
#define NOT_EXPLORED
#endif

VtermWindow::VtermWindow(int rows, int cols) : vt_(vterm_new(rows, cols)), rows_(rows), cols_(cols) {
    vterm_set_utf8(vt_.get(), 1);
    screen_ = vterm_obtain_screen(vt_.get());
    callbacks_.settermprop = &VtermWindow::set_property;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
}

void VtermWindow::feed(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }

void VtermWindow::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_.get(), rows, cols);
}

VTermScreenCell VtermWindow::cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
}

VTermPos VtermWindow::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return pos;
}

int VtermWindow::set_property(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtermWindow*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORBLINK) self->cursor_blink = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape = value->number;
    return 1;
}

namespace {

NOT_EXPLORED std::string at(const char* what, int row, int col) {
    return std::string(what) + " (terminal row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1) +
           ")";
}

NOT_EXPLORED bool blank(const VTermScreenCell& c) {
    return (c.chars[0] == 0 || c.chars[0] == U' ') && VTERM_COLOR_IS_DEFAULT_FG(&c.fg) &&
           VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && !c.attrs.blink;
}

NOT_EXPLORED bool is_rgb(const VTermColor& colour, std::uint32_t rgb) {
    return VTERM_COLOR_IS_RGB(&colour) && !VTERM_COLOR_IS_DEFAULT_FG(&colour) && !VTERM_COLOR_IS_DEFAULT_BG(&colour) &&
           colour.rgb.red == ((rgb >> 16) & 0xFF) && colour.rgb.green == ((rgb >> 8) & 0xFF) &&
           colour.rgb.blue == (rgb & 0xFF);
}

NOT_EXPLORED bool is_index(const VTermColor& colour, int index) {
    return VTERM_COLOR_IS_INDEXED(&colour) && !VTERM_COLOR_IS_DEFAULT_FG(&colour) &&
           !VTERM_COLOR_IS_DEFAULT_BG(&colour) && colour.indexed.idx == index;
}

NOT_EXPLORED const char* cell_difference(const VTermScreenCell& shown, const Cell& cell, host::ColourMode mode) {
    const char32_t glyph = cp850_glyphs[cell.ch];
    const bool same_glyph = shown.chars[0] == glyph || (glyph == U' ' && shown.chars[0] == 0);
    if (!same_glyph || shown.chars[1] != 0) return "glyph differs from the Screen's";
    if (shown.width != 1) return "glyph takes more than one column";
    const int fg = cell.attr & 0x0F;
    const int bg = (cell.attr >> 4) & 0x07;
    if (mode == host::ColourMode::truecolor) {
        if (!is_rgb(shown.fg, vga_palette[static_cast<std::size_t>(fg)])) return "foreground is not the VGA colour";
        if (!is_rgb(shown.bg, vga_palette[static_cast<std::size_t>(bg)])) return "background is not the VGA colour";
    } else {
        const int ansi_fg = ansi_of_pc[static_cast<std::size_t>(fg % 8)] + (fg >= 8 ? 8 : 0);
        if (!is_index(shown.fg, ansi_fg)) return "foreground is not the ANSI colour";
        if (!is_index(shown.bg, ansi_of_pc[static_cast<std::size_t>(bg)])) return "background is not the ANSI colour";
    }
    if (shown.attrs.blink != ((cell.attr & 0x80) != 0)) return "blink differs from the Screen's";
    if (shown.attrs.bold || shown.attrs.reverse || shown.attrs.underline || shown.attrs.italic)
        return "attribute the Screen does not have";
    return nullptr;
}

}  // namespace

NOT_EXPLORED std::string window_difference(const VtermWindow& window, const Screen& screen, host::ColourMode mode) {
    const int origin_row = (window.rows() - Screen::rows) / 2;
    const int origin_col = (window.cols() - screen.width) / 2;
    for (int r = 0; r < window.rows(); ++r) {
        for (int c = 0; c < window.cols(); ++c) {
            const VTermScreenCell shown = window.cell(r, c);
            const int grid_row = r - origin_row + 1;
            const int grid_col = c - origin_col + 1;
            if (grid_row < 1 || grid_row > Screen::rows || grid_col < 1 || grid_col > screen.width) {
                if (!blank(shown)) return at("margin is not blank in the terminal's colours", r, c);
            } else if (const char* what = cell_difference(shown, screen.at(grid_row, grid_col), mode)) {
                return at(what, r, c);
            }
        }
    }

    if (screen.cursor_shape == CursorShape::hidden)
        return window.cursor_visible ? "cursor shown while the Screen hides it" : "";
    if (!window.cursor_visible) return "cursor hidden while the Screen shows it";
    if (!window.cursor_blink) return "cursor does not blink";
    const int want_shape =
        screen.cursor_shape == CursorShape::underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE : VTERM_PROP_CURSORSHAPE_BLOCK;
    if (window.cursor_shape != want_shape) return "cursor shape differs from the Screen's";
    const VTermPos cursor = window.cursor();
    if (cursor.row != origin_row + screen.cursor_row - 1 || cursor.col != origin_col + screen.visible_cursor_col() - 1)
        return at("cursor is not on the Screen's cursor cell", cursor.row, cursor.col);
    return "";
}

}  // namespace galvinor::e2e
