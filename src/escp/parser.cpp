#include "escp/parser.hpp"

namespace galvinor::escp {

namespace {

constexpr std::uint8_t esc = 0x1B;

// How the data after a command's parameters ends: it has none, its length
// follows from the parameters, it runs to a NUL byte, or (a raster line)
// its parameters say whether it is counted or run-length coded.
enum class DataEnd : std::uint8_t { none, counted, nul, raster };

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
// ESC . c v h m nL nH: m rows of nL + 256 nH dots, each row a whole number
// of bytes, the leftmost dot in the high bit.
std::size_t raster_bytes(const Command& c) { return c.param(3) * ((word(c, 4) + 7u) / 8u); }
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
    t['.'] = {6, DataEnd::raster, raster_bytes};
    t['D'] = {0, DataEnd::nul};
    t['B'] = {0, DataEnd::nul};
    t['b'] = {1, DataEnd::nul};
    return t;
}();

}  // namespace

// Raster data is sent as is (c = 0) or run-length coded (c = 1); the
// other forms are not this printer's, and the command takes no data.
constexpr std::uint8_t raster_uncompressed = 0;
constexpr std::uint8_t raster_run_length = 1;

void Parser::begin_command(std::uint8_t code, CommandSink& sink) {
    // The data's room is kept from one command to the next.
    std::vector<std::uint8_t> data = std::move(command_.data);
    data.clear();
    command_ = Command{};
    command_.data = std::move(data);
    command_.code = code;
    if (syntax_table[code].params == 0) params_done(sink);
    else state_ = State::params;
}

void Parser::params_done(CommandSink& sink) {
    const Syntax& syntax = syntax_table[command_.code];
    DataEnd end = syntax.data;
    if (end == DataEnd::raster) {
        const std::uint8_t form = command_.param(0);
        end = form == raster_uncompressed ? DataEnd::counted : DataEnd::none;
        if (form == raster_run_length) {
            data_left_ = syntax.length(command_);
            literal_left_ = 0;
            repeat_ = 0;
            if (data_left_ > 0) {
                state_ = State::run_length;
                return;
            }
        }
    }
    if (end == DataEnd::counted) {
        data_left_ = syntax.length(command_);
        if (data_left_ > 0) {
            state_ = State::counted_data;
            return;
        }
    } else if (end == DataEnd::nul) {
        state_ = State::terminated_data;
        return;
    }
    deliver(sink);
}

void Parser::deliver(CommandSink& sink) {
    state_ = State::text;
    sink.command(command_);
}

// A counter byte n below 128 is followed by n + 1 bytes taken as they are;
// one of 128 and above by a single byte that stands for 257 - n of itself.
// A run that goes past the end of the line is read whole and cut to it.
// Returns how many bytes of `bytes` from `at` it used.
std::size_t Parser::run_length(std::string_view bytes, std::size_t at) {
    std::size_t i = at;
    while (i < bytes.size()) {
        const auto byte = static_cast<std::uint8_t>(bytes[i++]);
        std::size_t copies = 0;
        if (literal_left_ > 0) {
            --literal_left_;
            copies = 1;
        } else if (repeat_ > 0) {
            copies = repeat_;
            repeat_ = 0;
        } else if (byte < 128) {
            literal_left_ = byte + 1u;
        } else {
            repeat_ = 257u - byte;
        }
        const std::size_t taken = copies < data_left_ ? copies : data_left_;
        command_.data.insert(command_.data.end(), taken, byte);
        data_left_ -= taken;
        command_.data_length = command_.data.size();
        if (data_left_ == 0 && literal_left_ == 0 && repeat_ == 0) break;
    }
    return i - at;
}

void Parser::finish(CommandSink& sink) {
    if (state_ == State::counted_data || state_ == State::run_length) {
        command_.cut_short = true;
        deliver(sink);
    }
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
                // The data of a bit image is taken in one step.
                const std::size_t take = data_left_ < bytes.size() - i ? data_left_ : bytes.size() - i;
                command_.data.insert(command_.data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(i + take));
                command_.data_length += take;
                data_left_ -= take;
                i += take - 1;
                if (data_left_ == 0) deliver(sink);
                break;
            }
            case State::run_length:
                i += run_length(bytes, i) - 1;
                if (data_left_ == 0 && literal_left_ == 0 && repeat_ == 0) deliver(sink);
                break;
            case State::terminated_data:
                if (byte == 0) {
                    deliver(sink);
                } else {
                    if (command_.data.size() < Command::kept_terminated) command_.data.push_back(byte);
                    ++command_.data_length;
                }
                break;
        }
    }
}

}  // namespace galvinor::escp
