/*
 * Keeps the terminal's undo steps on a stack and plays them back newest first, joining
 * neighbouring byte steps into one write that goes out before the next action runs.
 */
#include "terminal/undo_stack.hpp"

#include <utility>

namespace galvinor::host {

void UndoStack::push_bytes(std::string bytes) { steps_.emplace_back(std::move(bytes)); }

void UndoStack::push_action(Action action) { steps_.emplace_back(std::move(action)); }

void UndoStack::unwind(const Writer& write) {
    std::string pending;
    while (!steps_.empty()) {
        auto step = std::move(steps_.back());
        // Popped before it runs, so a step that throws is not run again by a later unwind.
        steps_.pop_back();
        if (auto* bytes = std::get_if<std::string>(&step)) {
            pending += *bytes;
            continue;
        }
        if (!pending.empty()) write(pending);
        pending.clear();
        std::get<Action>(step)();
    }
    if (!pending.empty()) write(pending);
}

std::string UndoStack::bytes() const {
    std::string out;
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step)
        if (const auto* bytes = std::get_if<std::string>(&*step)) out += *bytes;
    return out;
}

}  // namespace galvinor::host
