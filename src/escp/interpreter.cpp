#include "escp/interpreter.hpp"

#include <exception>

#include "escp/glyphs.hpp"
#include "escp/parser.hpp"
#include "escp/printer.hpp"

namespace galvinor::escp {

class Machine {
public:
    Machine() : printer(Glyphs::shared()) {}
    Parser parser;
    Printer printer;
};

Interpreter::Interpreter() : machine_(std::make_unique<Machine>()) {}
Interpreter::~Interpreter() = default;

bool Interpreter::read_shapes() {
    try {
        Glyphs::shared().font(Quality::draft);
        Glyphs::shared().font(Quality::nlq);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void Interpreter::feed(std::string_view bytes) { machine_->parser.feed(bytes, machine_->printer); }

void Interpreter::feed(std::string_view bytes, const std::function<void(Strip)>& take) {
    machine_->printer.take_full_strips(take);
    try {
        machine_->parser.feed(bytes, machine_->printer);
    } catch (...) {
        machine_->printer.take_full_strips(nullptr);
        throw;
    }
    machine_->printer.take_full_strips(nullptr);
}

Strip Interpreter::take_strip() { return machine_->printer.take_strip(); }

}  // namespace galvinor::escp
