#include "escp/interpreter.hpp"

#include <exception>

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

namespace {

// Runs `step` with full strips handed to `take`, and the printer back to
// keeping them whatever happens.
template <typename Step>
void taking_full_strips(Printer& printer, const std::function<void(const Strip&)>& take, const Step& step) {
    printer.take_full_strips(take);
    try {
        step();
    } catch (...) {
        printer.take_full_strips(nullptr);
        throw;
    }
    printer.take_full_strips(nullptr);
}

}  // namespace

void Interpreter::finish(const std::function<void(const Strip&)>& take) {
    taking_full_strips(machine_->printer, take, [this] { machine_->parser.finish(machine_->printer); });
    if (take) take(machine_->printer.take_strip());
}

void Interpreter::feed(std::string_view bytes, const std::function<void(const Strip&)>& take) {
    taking_full_strips(machine_->printer, take, [&] { machine_->parser.feed(bytes, machine_->printer); });
}

Strip Interpreter::take_strip() { return machine_->printer.take_strip(); }

std::vector<Strip> Interpreter::take_sheets() { return machine_->printer.take_sheets(); }

std::vector<Undrawn> Interpreter::undrawn() const { return machine_->printer.undrawn(); }

}  // namespace galvinor::escp
