// The one error type of the program, and the way the program ends.
#pragma once

namespace galvinor {

// A failing operation throws this, carrying its error number (1-255). The
// statement runner catches it and hands it to the error trap.
struct BasicError {
    int number;
};

[[noreturn]] inline void raise_error(int number) { throw BasicError{number}; }

// Thrown to end the program once the console has been put back; main()
// turns it into the exit status.
struct ProgramEnd {
    int status;
};

}  // namespace galvinor
