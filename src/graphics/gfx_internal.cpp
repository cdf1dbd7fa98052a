#include "graphics/gfx_internal.h"

#include <QDebug>

namespace gfx_internal {

void log(const char *where, const char *what)
{
    qDebug("%s: %s", where, what);
}

} // namespace gfx_internal
