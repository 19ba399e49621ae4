// libvterm as the user's terminal, reading the renderer's bytes on its own
// terms, and the check that it shows exactly a Screen: for the renderer's
// tests and its fuzz target.
#pragma once

#include <vterm.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/screen.hpp"
#include "terminal/renderer.hpp"

namespace galvinor::e2e {

// The 16 PC colours as 24-bit values (VGA), and the ANSI index of each of
// the first 8: the PC puts blue at 1, ANSI at 4.
inline constexpr std::array<std::uint32_t, 16> vga_palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
inline constexpr std::array<int, 8> ansi_of_pc = {0, 4, 2, 6, 1, 5, 3, 7};

// A window of libvterm, with the cursor properties it was sent.
class VtermWindow {
public:
    VtermWindow(int rows, int cols);

    void feed(std::string_view bytes);
    void resize(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    VTermScreenCell cell(int row, int col) const;  // from 0, 0
    VTermPos cursor() const;

    bool cursor_visible = true;
    bool cursor_blink = true;
    int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;

private:
    static int set_property(VTermProp prop, VTermValue* value, void* user);

    struct Deleter {
        void operator()(VTerm* vt) const { vterm_free(vt); }
    };
    std::unique_ptr<VTerm, Deleter> vt_;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    int rows_;
    int cols_;
};

// The first way the window differs from the Screen centred in it on a blank
// margin in the terminal's own colours, or "" when it shows exactly the
// Screen: each cell's glyph in one column, its colours as the mode sends
// them, its blink and no other attribute; the cursor, blinking in the
// Screen's shape, on the Screen's cursor cell, or hidden.
std::string window_difference(const VtermWindow& window, const Screen& screen, host::ColourMode mode);

}  // namespace galvinor::e2e
