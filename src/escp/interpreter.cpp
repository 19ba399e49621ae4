#include "escp/interpreter.hpp"

#include "escp/glyphs.hpp"
#include "escp/parser.hpp"
#include "escp/printer.hpp"

namespace galvinor::escp {

class Machine {
public:
    explicit Machine(PrinterModel model)
        : printer(model.pins == Pins::nine ? Glyphs::shared() : Glyphs::shared_24_pin(), model) {}
    Parser parser;
    Printer printer;
};

Interpreter::Interpreter(PrinterModel model) : machine_(std::make_unique<Machine>(model)) {}
Interpreter::~Interpreter() = default;

void Interpreter::feed(std::string_view bytes) { machine_->parser.feed(bytes, machine_->printer); }

void Interpreter::finish() { machine_->parser.finish(machine_->printer); }

Strip Interpreter::take_strip() { return machine_->printer.take_strip(); }

std::vector<Strip> Interpreter::take_sheets() { return machine_->printer.take_sheets(); }

}  // namespace galvinor::escp
