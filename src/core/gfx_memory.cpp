/*
 * Wraps the C allocator so that callers need no failure path: a null result or an array size
 * refused by checkedBytes ends in abort.
 */
#include "core/gfx_memory.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Memory exhaustion and size overflow are the one fatal condition of the graphics core.
[[noreturn]] void outOfMemory()
{
    std::abort();
}

size_t checkedBytes(int count, int size)
{
    if (count < 0 || size < 0)
        outOfMemory();
    // Dividing avoids overflowing the product. size is not 0 here, because both callers return
    // early for that.
    if (count > INT_MAX / size)
        outOfMemory();
    return size_t(count) * size_t(size);
}

} // namespace

void *gfx_malloc(size_t size)
{
    // malloc(0) may return null, which would pass for exhausted memory.
    void *p = std::malloc(size ? size : 1);
    if (!p)
        outOfMemory();
    return p;
}

void *gfx_malloc_array(int count, int size)
{
    if (count == 0 || size == 0)
        return nullptr;
    const size_t bytes = checkedBytes(count, size);
    void *p = std::malloc(bytes);
    if (!p)
        outOfMemory();
    return p;
}

void *gfx_realloc_array(void *block, int count, int size)
{
    if (count == 0 || size == 0) {
        std::free(block);
        return nullptr;
    }
    const size_t bytes = checkedBytes(count, size);
    void *p = std::realloc(block, bytes);
    if (!p)
        outOfMemory();
    return p;
}

char *gfx_strdup(const char *text)
{
    // Null is copied as an empty string, so the caller still gets a block to free.
    if (!text)
        text = "";
    const size_t n = std::strlen(text) + 1;
    char *p = static_cast<char *>(gfx_malloc(n));
    std::memcpy(p, text, n);
    return p;
}
