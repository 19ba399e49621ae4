// The fuzzer's input, read in order: what each target builds its case from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace galvinor::fuzz {

// The input bytes one after the other; 0 once they have run out.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return size_ == 0; }
    std::uint8_t next() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace galvinor::fuzz
