#include "escp/parser.hpp"

namespace galvinor::escp {

namespace {

constexpr std::uint8_t esc = 0x1B;

// How the data after a command's parameters ends: it has none, its length
// follows from the parameters, or it runs to a NUL byte.
enum class DataEnd : std::uint8_t { none, counted, nul };

using DataLength = std::size_t (*)(const Command&);

struct Syntax {
    std::uint8_t params = 0;
    DataEnd data = DataEnd::none;
    DataLength length = nullptr;
};

std::size_t word(const Command& c, std::size_t at) { return c.param(at) + 256u * c.param(at + 1); }

// ESC K, L, Y, Z nL nH: one byte for each column of eight dots.
std::size_t columns(const Command& c) { return word(c, 0); }
// ESC * m nL nH: eight-dot modes take a byte a column, 24-dot modes three,
// 48-dot modes six.
std::size_t columns_of_mode(const Command& c) {
    const std::uint8_t m = c.param(0);
    const std::size_t per_column = m >= 64 ? 6 : m >= 32 ? 3 : 1;
    return word(c, 1) * per_column;
}
// ESC ^ m nL nH: nine-pin graphics, two bytes a column.
std::size_t nine_pin_columns(const Command& c) { return word(c, 1) * 2; }
// ESC ( c nL nH: the length word counts the bytes that follow it.
std::size_t length_word(const Command& c) { return word(c, 1); }
// ESC C n, and ESC C 0 n with the inches after the zero.
std::size_t inches_after_zero(const Command& c) { return c.param(0) == 0 ? 1 : 0; }
// ESC & 0 n m: characters n to m, an attribute byte and eleven columns each.
std::size_t user_characters(const Command& c) {
    return c.param(2) >= c.param(1) ? (c.param(2) - c.param(1) + 1u) * 12u : 0;
}

// Every ESC command the printer knows, by the byte after ESC. A byte not in
// the table is a command with no parameters, which the printer ignores.
constexpr std::array<Syntax, 256> syntax_table = [] {
    std::array<Syntax, 256> t{};
    for (char c : std::string_view("!-3AJWwxlQtRSUpkNj/aIiqrsm%+ ")) t[static_cast<std::uint8_t>(c)] = {1};
    t[0x19] = {1};  // ESC EM n: the sheet feeder
    for (char c : std::string_view("$\\?efc")) t[static_cast<std::uint8_t>(c)] = {2};
    t[':'] = {3};
    t['X'] = {3};
    for (char c : std::string_view("KLYZ")) t[static_cast<std::uint8_t>(c)] = {2, DataEnd::counted, columns};
    t['*'] = {3, DataEnd::counted, columns_of_mode};
    t['^'] = {3, DataEnd::counted, nine_pin_columns};
    t['('] = {3, DataEnd::counted, length_word};
    t['C'] = {1, DataEnd::counted, inches_after_zero};
    t['&'] = {3, DataEnd::counted, user_characters};
    t['D'] = {0, DataEnd::nul};
    t['B'] = {0, DataEnd::nul};
    t['b'] = {1, DataEnd::nul};
    return t;
}();

}  // namespace

void Parser::keep(std::uint8_t byte) {
    if (command_.data_length < Command::kept_data) command_.data[command_.data_length] = byte;
    ++command_.data_length;
}

void Parser::begin_command(std::uint8_t code, CommandSink& sink) {
    command_ = Command{};
    command_.code = code;
    if (syntax_table[code].params == 0) params_done(sink);
    else state_ = State::params;
}

void Parser::params_done(CommandSink& sink) {
    const Syntax& syntax = syntax_table[command_.code];
    if (syntax.data == DataEnd::counted) {
        data_left_ = syntax.length(command_);
        if (data_left_ > 0) {
            state_ = State::counted_data;
            return;
        }
    } else if (syntax.data == DataEnd::nul) {
        state_ = State::terminated_data;
        return;
    }
    state_ = State::text;
    sink.command(command_);
}

void Parser::feed(std::string_view bytes, CommandSink& sink) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        switch (state_) {
            case State::text:
                if (byte == esc) state_ = State::escape;
                else if (byte < 0x20) sink.control(byte);
                else sink.text(byte);
                break;
            case State::escape: begin_command(byte, sink); break;
            case State::params:
                command_.params[command_.param_count++] = byte;
                if (command_.param_count == syntax_table[command_.code].params) params_done(sink);
                break;
            case State::counted_data: {
                // Bit-image data is skipped in one step, kept only as far as
                // a command reads it.
                const std::size_t take = data_left_ < bytes.size() - i ? data_left_ : bytes.size() - i;
                for (std::size_t k = 0; k < take && command_.data_length + k < Command::kept_data; ++k)
                    command_.data[command_.data_length + k] = static_cast<std::uint8_t>(bytes[i + k]);
                command_.data_length += take;
                data_left_ -= take;
                i += take - 1;
                if (data_left_ == 0) {
                    state_ = State::text;
                    sink.command(command_);
                }
                break;
            }
            case State::terminated_data:
                if (byte == 0) {
                    state_ = State::text;
                    sink.command(command_);
                } else {
                    keep(byte);
                }
                break;
        }
    }
}

}  // namespace galvinor::escp
