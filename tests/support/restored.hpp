// The check that the program gave the user's terminal back exactly as it
// found it: main screen, cursor shown in the terminal's own shape, keyboard
// flags popped, paste off, and the modes the shell had.
#pragma once

#include <termios.h>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace galvinor::e2e {

inline void expect_terminal_restored(const Harness& h) {
    EXPECT_FALSE(h.alt_screen());
    EXPECT_EQ(h.dec_mode(1049), false);
    EXPECT_EQ(h.dec_mode(25), true);
    EXPECT_EQ(h.last_cursor_style(), 0);
    EXPECT_EQ(h.kitty_depth(), 0);
    EXPECT_EQ(h.dec_mode(2004), false);
    termios now = h.slave_termios();
    const termios& before = h.initial_termios();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    EXPECT_EQ(now.c_cflag, before.c_cflag);
    EXPECT_EQ(now.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(now.c_cc[VTIME], before.c_cc[VTIME]);
}

}  // namespace galvinor::e2e
