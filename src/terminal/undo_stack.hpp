// The tear-down of the terminal, built up step by step as the set-up goes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace galvinor::host {

// The changes made to the terminal, each with the step that takes it back.
// Unwinding runs the steps in reverse order, so every way out restores
// exactly what was changed and nothing else.
class UndoStack {
public:
    using Action = std::function<void()>;
    using Writer = std::function<void(std::string_view)>;

    // A step that is only bytes for the terminal.
    void push_bytes(std::string bytes);
    void push_action(Action action);

    // Runs every step, last pushed first, and empties the stack. Bytes of
    // consecutive steps leave together in one call of write.
    void unwind(const Writer& write);

    // The bytes of the steps in the order unwind sends them: what a crash
    // handler can still write when nothing else may run.
    std::string bytes() const;

    bool empty() const { return steps_.empty(); }

private:
    std::vector<std::variant<std::string, Action>> steps_;
};

}  // namespace galvinor::host
