#include "graphics/gfx_internal.h"

#include "core/DebugLog.h"
#include "core/gfx_memory.h"

#include <cstdlib>
#include <cstring>

namespace gfx_internal {

namespace {
// Counts beyond the int range are beyond one block as well: they end the process like
// any other oversized internal request.
int toInt(int64_t v)
{
    if (v > maxBlock || v < 0)
        std::abort();
    return int(v);
}
} // namespace

void *allocArray(int64_t count, int64_t size)
{
    if (count == 0 || size == 0)
        return nullptr;
    return gfx_malloc_array(toInt(count), toInt(size));
}

void *allocZeroed(int64_t count, int64_t size)
{
    void *p = allocArray(count, size);
    if (p)
        std::memset(p, 0, size_t(count * size));
    return p;
}

void *reallocArray(void *block, int64_t count, int64_t size)
{
    if (count == 0 || size == 0)
        return gfx_realloc_array(block, 0, 0);
    return gfx_realloc_array(block, toInt(count), toInt(size));
}

void log(const char *where, const char *what)
{
    debugLog(QString::fromLatin1(where) + QLatin1String(": ") + QString::fromLatin1(what));
}

} // namespace gfx_internal
