#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Allocation and size checks shared by the graphics records in this folder.
// Small internal requests that cannot be met end the process; sizes that come from a
// document are checked with gfx_size_ok first so that a hostile value fails only the one
// operation.
namespace gfx_internal {

// Largest block the graphics records allocate.
inline constexpr int64_t maxBlock = 2147483647;

inline void *allocArray(int64_t count, int64_t size)
{
    if (count <= 0 || size <= 0)
        return nullptr;
    if (count > maxBlock / size)
        std::abort();
    void *p = std::malloc(size_t(count * size));
    if (!p)
        std::abort();
    return p;
}

inline void *allocZeroed(int64_t count, int64_t size)
{
    if (count <= 0 || size <= 0)
        return nullptr;
    if (count > maxBlock / size)
        std::abort();
    void *p = std::calloc(size_t(count), size_t(size));
    if (!p)
        std::abort();
    return p;
}

inline void *reallocArray(void *block, int64_t count, int64_t size)
{
    if (count <= 0 || size <= 0) {
        std::free(block);
        return nullptr;
    }
    if (count > maxBlock / size)
        std::abort();
    void *p = std::realloc(block, size_t(count * size));
    if (!p)
        std::abort();
    return p;
}

// True when count * size bytes (both non-negative) fit one block.
inline bool sizeOk(int64_t count, int64_t size)
{
    if (count < 0 || size < 0)
        return false;
    if (count == 0 || size == 0)
        return true;
    return count <= maxBlock / size;
}

// One line of the engine's debug log; `where` names Class::method.
void log(const char *where, const char *what);

} // namespace gfx_internal
