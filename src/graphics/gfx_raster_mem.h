#pragma once

#include <cstddef>
#include <cstdlib>

// Allocation for the rasteriser's internal buffers. Requests that cannot be met end the
// process: callers size their buffers from clipped, bounded quantities only.
namespace gfx_mem {

inline void *alloc(size_t size)
{
    void *p = std::malloc(size ? size : 1);
    if (!p)
        std::abort();
    return p;
}

inline void *allocArray(long long count, long long size)
{
    if (count <= 0 || size <= 0)
        return nullptr;
    if (count > 2147483647LL / size)
        std::abort();
    return alloc(size_t(count * size));
}

inline void *reallocArray(void *block, long long count, long long size)
{
    if (count <= 0 || size <= 0) {
        std::free(block);
        return nullptr;
    }
    if (count > 2147483647LL / size)
        std::abort();
    void *p = std::realloc(block, size_t(count * size));
    if (!p)
        std::abort();
    return p;
}

} // namespace gfx_mem
