// The content hash that the reader and the writer share.
#include "inifile/ini_io.h"

#include <bit>
#include <cstring>

namespace {

uint64_t rotateLeft(uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

} // namespace

namespace zv::inifile {

inline void content_hash::mixWord(uint64_t word) {
    state_ ^= word * 0x9E3779B97F4A7C15ull;
    state_ = rotateLeft(state_, 29) * 0xBF58476D1CE4E5B9ull;
}

void content_hash::add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    length_ += size;
    size_t i = 0;
    while (i < size) {
        // Whole words straight from the buffer once earlier pieces left none
        // over, read as little-endian words whatever the machine.
        if (pending_count_ == 0) {
            for (; size - i >= 8; i += 8) {
                uint64_t word;
                memcpy(&word, bytes + i, sizeof word);
                if constexpr (std::endian::native == std::endian::big)
                    word = __builtin_bswap64(word);
                mixWord(word);
            }
            if (i == size) break;
        }
        pending_ |= static_cast<uint64_t>(bytes[i++]) << (8 * pending_count_);
        if (++pending_count_ == 8) {
            mixWord(pending_);
            pending_ = 0;
            pending_count_ = 0;
        }
    }
}

uint64_t content_hash::value() const {
    return mixBits(state_ ^ rotateLeft(pending_ * 0x94D049BB133111EBull, 17) ^ length_);
}

} // namespace zv::inifile
