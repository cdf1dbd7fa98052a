#include "core/ProcessExit.h"

#include "core/Sanitizer.h"

#include <cstdio>
#include <unistd.h>

void exitWithoutTeardown(int status)
{
    if constexpr (underSanitizer())
        return;
    // _exit does not write out stdio buffers, so they are flushed first.
    std::fflush(nullptr);
    _exit(status);
}
