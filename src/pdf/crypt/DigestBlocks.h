#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Block handling shared by the Merkle-Damgard digests: MD5 and SHA-256 with 64-byte
// blocks, SHA-384/512 with 128-byte blocks.

// Feeds length bytes into a digest whose buffer (of BlockSize bytes) already holds `used`
// bytes: fills the buffer up, compresses every whole block with compress(block) and keeps
// what is left in the buffer.
template<size_t BlockSize = 64, typename Compress>
void absorbDigestBlocks(uint8_t *buffer, size_t used, const uint8_t *data, size_t length,
                        Compress compress)
{
    if (used) {
        const size_t take = std::min(length, BlockSize - used);
        std::memcpy(buffer + used, data, take);
        used += take;
        data += take;
        length -= take;
        if (used < BlockSize)
            return;
        compress(buffer);
    }
    while (length >= BlockSize) {
        compress(data);
        data += BlockSize;
        length -= BlockSize;
    }
    if (length)
        std::memcpy(buffer, data, length);
}

// The number of padding bytes (0x80, then zeros) that leaves exactly LengthBytes bytes
// for the message length in the last block, when `used` bytes of the block are filled.
template<size_t BlockSize = 64, size_t LengthBytes = 8> size_t digestPadLength(size_t used)
{
    constexpr size_t room = BlockSize - LengthBytes;
    return used < room ? room - used : room + BlockSize - used;
}
