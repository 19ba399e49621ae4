// The door every numbered statement of the program goes through: the line
// is known while its step runs, so a failure can be reported with it and the
// statement run again from its start.
#pragma once

#include <optional>

#include "errors/basic_error.hpp"

namespace galvinor {

class StatementRunner {
public:
    // Runs one numbered statement. An error it raises goes to
    // handle_error, which may have the statement run again from its start.
    template <class Step>
    void statement(int line, Step&& step) {
        for (;;) {
            std::optional<int> failed;
            current_line_ = line;
            before_statement();
            try {
                step();
                return;
            } catch (const BasicError& error) {
                failed = error.number;
            }
            if (!handle_error(*failed, line)) return;
        }
    }

    int current_line() const { return current_line_; }
    // Where the program stands when it leaves the statements behind (its end).
    void mark_line(int line) { current_line_ = line; }

protected:
    ~StatementRunner() = default;

    // Runs before each statement's step, and again before each retry.
    virtual void before_statement() {}
    // Returns whether the failed statement is to run again.
    virtual bool handle_error(int number, int line) = 0;

private:
    int current_line_ = 0;
};

}  // namespace galvinor
