#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Block handling shared by the 64-byte-block digests (MD5, SHA-256).

// Feeds length bytes into a digest whose buffer already holds `used` bytes: fills the
// buffer up, compresses every whole block with compress(block) and keeps what is left
// in the buffer.
template<typename Compress>
void absorbDigestBlocks(uint8_t buffer[64], size_t used, const uint8_t *data, size_t length,
                        Compress compress)
{
    if (used) {
        const size_t take = std::min(length, 64 - used);
        std::memcpy(buffer + used, data, take);
        used += take;
        data += take;
        length -= take;
        if (used < 64)
            return;
        compress(buffer);
    }
    while (length >= 64) {
        compress(data);
        data += 64;
        length -= 64;
    }
    if (length)
        std::memcpy(buffer, data, length);
}

// The number of padding bytes (0x80, then zeros) that leaves exactly 8 bytes for the
// message length in the last block, when `used` bytes of the block are filled.
inline size_t digestPadLength(size_t used)
{
    return used < 56 ? 56 - used : 120 - used;
}
