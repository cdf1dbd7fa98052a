#pragma once

#include <cstdint>

// Size checks and allocation shared by the graphics records in this folder. Allocation
// goes through the core services, which end the process when a small internal request
// cannot be met; sizes that come from a document are checked with sizeOk first so that a
// hostile value fails only the one operation.
namespace gfx_internal {

// Largest block the graphics records allocate.
inline constexpr int64_t maxBlock = 2147483647;

// True when count * size bytes (both non-negative) fit one block.
inline bool sizeOk(int64_t count, int64_t size)
{
    if (count < 0 || size < 0)
        return false;
    if (count == 0 || size == 0)
        return true;
    return count <= maxBlock / size;
}

// count * size bytes, none when either is 0 (the process ends beyond one block).
void *allocArray(int64_t count, int64_t size);
// The same, cleared to zero.
void *allocZeroed(int64_t count, int64_t size);
void *reallocArray(void *block, int64_t count, int64_t size);

// One line of the engine's debug log, naming the function that failed.
void log(const char *where, const char *what);

} // namespace gfx_internal
