#include "escp/interpreter.hpp"

#include <utility>

namespace galvinor::escp {

class Machine {
public:
    Strip strip;
};

Interpreter::Interpreter() : machine_(std::make_unique<Machine>()) {}
Interpreter::~Interpreter() = default;

void Interpreter::feed(std::string_view) {}

Strip Interpreter::take_strip() { return std::exchange(machine_->strip, Strip{}); }

}  // namespace galvinor::escp
