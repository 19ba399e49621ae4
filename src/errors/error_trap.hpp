// The one error trap of the program.
#pragma once

namespace galvinor {

struct ErrorTrap {
    int trap_line = 0;  // 0: no trap; 64000 from line 90 on
    bool inside_trap = false;
    int error_number = 0;
    int error_line = 0;

    void set_error_trap(int line) { trap_line = line; }
    bool is_set() const { return trap_line != 0; }
};

}  // namespace galvinor
