#include "escp/parser.hpp"

#include <algorithm>
#include <utility>

#include "escp/commands.hpp"

namespace galvinor::escp {

namespace {

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t line_feed = 0x0A;

}  // namespace

void Parser::reset_command(std::uint8_t code) {
    // The data's room is kept from one command to the next.
    std::vector<std::uint8_t> data = std::move(command_.data);
    data.clear();
    command_ = Command{};
    command_.data = std::move(data);
    command_.code = code;
    command_.graphics = graphics_;
}

void Parser::begin_command(std::uint8_t code, CommandSink& sink) {
    reset_command(code);
    if (Commands::of(command_).params == 0) params_done(sink);
    else state_ = State::params;
}

void Parser::keep(const std::uint8_t* bytes, std::size_t count) {
    const std::size_t room = Command::kept_counted - std::min(Command::kept_counted, command_.data.size());
    command_.data.insert(command_.data.end(), bytes, bytes + std::min(room, count));
    command_.data_length += count;
}

void Parser::keep_repeated(std::uint8_t byte, std::size_t count) {
    const std::size_t room = Command::kept_counted - std::min(Command::kept_counted, command_.data.size());
    command_.data.insert(command_.data.end(), std::min(room, count), byte);
    command_.data_length += count;
}

void Parser::params_done(CommandSink& sink) {
    const CommandRow& row = Commands::of(command_);
    DataEnd end = row.data;
    if (end == DataEnd::raster) {
        const Packing packing = row.packing(command_);
        end = packing == Packing::as_is ? DataEnd::counted : DataEnd::none;
        if (packing == Packing::run_length) {
            data_left_ = row.length(command_);
            literal_left_ = 0;
            repeat_ = 0;
            if (data_left_ > 0) {
                state_ = State::run_length;
                return;
            }
        }
    }
    if (end == DataEnd::counted) {
        data_left_ = row.length(command_);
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
    // ESC ( commands each have their own row, by their letter.
    const CommandRow& row = Commands::of(command_);
    const Then then = row.then != nullptr ? row.then(command_) : Then::next;
    sink.command(command_);
    switch (then) {
        case Then::next: break;
        case Then::binary_raster: state_ = State::binary; break;
        case Then::job_language: state_ = State::ejl_line; break;
        case Then::remote_mode:
            state_ = State::remote_head;
            remote_read_ = 0;
            break;
        case Then::graphics_mode: graphics_ = true; break;
        case Then::text_mode: graphics_ = false; break;
    }
}

// Run-length coding: a counter byte n below 128 is followed by n + 1 bytes
// taken as they are; one above 128 by a single byte that stands for 257 - n
// of itself; 128 the same, except in TIFF, where it stands for nothing.
// Returns how many copies of `byte` the data holds: 0 for a counter.
std::size_t Parser::unpacked(std::uint8_t byte, bool tiff) {
    if (literal_left_ > 0) {
        --literal_left_;
        return 1;
    }
    if (repeat_ > 0) return std::exchange(repeat_, 0);
    if (byte < 128) literal_left_ = byte + 1u;
    else if (byte > 128 || !tiff) repeat_ = 257u - byte;
    return 0;
}

// The data of ESC . 1 and of ESC i. A run that goes past the end of the
// line is read whole and cut to it. Returns how many bytes of `bytes` from
// `at` it used.
std::size_t Parser::run_length(std::string_view bytes, std::size_t at) {
    std::size_t i = at;
    while (i < bytes.size()) {
        const auto byte = static_cast<std::uint8_t>(bytes[i++]);
        const std::size_t copies = unpacked(byte, false);
        const std::size_t taken = std::min(copies, data_left_);
        keep_repeated(byte, taken);
        data_left_ -= taken;
        if (data_left_ == 0 && literal_left_ == 0 && repeat_ == 0) break;
    }
    return i - at;
}

// The binary commands of ESC . 2 and 3. A byte whose three high bits are
// not all set carries its parameter: in its low four bits (F, bit 4, clear;
// signed for MOVX), or in the one or two bytes that follow, little end
// first, the low bits saying how many (F set). XFER's parameter is the
// number of packed data bytes after it. The others are whole bytes.
void Parser::binary_command(std::uint8_t byte, CommandSink& sink) {
    reset_command('.');
    state_ = State::binary;
    command_.binary = true;
    binary_byte_ = byte;
    if (byte >> 5 == 7) {
        command_.code = byte;
        binary_done(sink);
        return;
    }
    command_.code = static_cast<std::uint8_t>(byte >> 5);
    const std::uint8_t low = byte & 0x0F;
    if ((byte & 0x10) == 0) {
        count_ = low;
        count_read_ = 0;
        binary_done(sink);
        return;
    }
    count_left_ = low;
    count_read_ = 0;
    count_ = 0;
    if (count_left_ == 0) binary_done(sink);
    else state_ = State::binary_count;
}

// The parameter is read: an XFER goes on to its data, the rest are done.
void Parser::binary_done(CommandSink& sink) {
    if (command_.code == binary_exit) {
        deliver(sink);
        return;
    }
    if (command_.code < 8) {
        const bool is_signed = command_.code == binary_movx;
        std::int32_t value = static_cast<std::int32_t>(count_);
        if (is_signed) {
            const std::size_t bits = (binary_byte_ & 0x10) == 0 ? 4 : 8 * std::min<std::size_t>(count_read_, 2);
            if (bits > 0 && bits < 32 && (count_ >> (bits - 1)) != 0) value -= std::int32_t{1} << bits;
        }
        command_.value = value;
        if (command_.code == binary_xfer && count_ > 0) {
            data_left_ = count_;
            literal_left_ = 0;
            repeat_ = 0;
            state_ = State::binary_data;
            return;
        }
    }
    sink.command(command_);
    state_ = State::binary;
}

// An XFER's data is packed as TIFF packs it. data_left_ counts the packed
// bytes still to come.
void Parser::unpack_xfer(std::string_view bytes, std::size_t& i, CommandSink& sink) {
    for (; i < bytes.size() && data_left_ > 0; ++i, --data_left_) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        keep_repeated(byte, unpacked(byte, true));
    }
    --i;
    if (data_left_ == 0) {
        sink.command(command_);
        state_ = State::binary;
    }
}

// Remote mode: commands of two letters, a length word and that many bytes,
// until ESC NUL NUL NUL. Nothing in it prints.
void Parser::remote_byte(std::uint8_t byte) {
    remote_head_[remote_read_++] = byte;
    if (remote_read_ < remote_head_.size()) return;
    remote_read_ = 0;
    if (remote_head_ == std::array<std::uint8_t, 4>{esc, 0, 0, 0}) {
        state_ = State::text;
        return;
    }
    data_left_ = remote_head_[2] + 256u * remote_head_[3];
    if (data_left_ > 0) state_ = State::remote_data;
}

void Parser::finish(CommandSink& sink) {
    switch (state_) {
        case State::counted_data:
        case State::run_length:
            command_.cut_short = true;
            deliver(sink);
            break;
        case State::binary:
        case State::binary_count:
        case State::binary_data: {
            // The band in the printer prints; the mode is named as left open.
            reset_command('.');
            command_.binary = true;
            command_.code = binary_exit;
            command_.cut_short = true;
            deliver(sink);
            break;
        }
        case State::ejl_line:
            reset_command(ejl_code);
            command_.cut_short = true;
            sink.command(command_);
            break;
        case State::remote_head:
        case State::remote_data:
            reset_command('(');
            command_.params[0] = 'R';
            command_.param_count = 3;
            command_.cut_short = true;
            sink.command(command_);
            break;
        default: break;
    }
    state_ = State::text;
}

void Parser::feed(std::string_view bytes, CommandSink& sink) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        switch (state_) {
            case State::ejl_start:
                // The job language goes on while its lines begin with @;
                // anything else is the printer's language again.
                if (byte == '@') {
                    state_ = State::ejl_line;
                    break;
                }
                state_ = State::text;
                [[fallthrough]];
            case State::text:
                if (byte == esc) state_ = State::escape;
                else if (byte < 0x20) sink.control(byte);
                else sink.text(byte);
                break;
            case State::escape: begin_command(byte, sink); break;
            case State::params:
                command_.params[command_.param_count++] = byte;
                if (command_.param_count == Commands::of(command_).params) params_done(sink);
                break;
            case State::counted_data: {
                // The data of a bit image is taken in one step.
                const std::size_t take = std::min(data_left_, bytes.size() - i);
                keep(reinterpret_cast<const std::uint8_t*>(bytes.data()) + i, take);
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
            case State::binary: binary_command(byte, sink); break;
            case State::binary_count:
                // One or two bytes, by the references; more are read and
                // only the first two kept.
                if (count_read_ < 2) count_ |= std::uint32_t{byte} << (8 * count_read_);
                ++count_read_;
                if (--count_left_ == 0) binary_done(sink);
                break;
            case State::binary_data: unpack_xfer(bytes, i, sink); break;
            case State::ejl_line:
                if (byte == line_feed) state_ = State::ejl_start;
                break;
            case State::remote_head: remote_byte(byte); break;
            case State::remote_data: {
                const std::size_t take = std::min(data_left_, bytes.size() - i);
                data_left_ -= take;
                i += take - 1;
                if (data_left_ == 0) state_ = State::remote_head;
                break;
            }
        }
    }
}

}  // namespace galvinor::escp
