#include "export/TiffLibrary.h"

#include "core/SharedLibrary.h"

#include <cstdarg>

namespace {

struct LoadedTiff
{
    SharedLibrary library {"libtiff.so.6", "libtiff.so"};
    TiffLibrary table;
    bool ok = false;

    LoadedTiff()
    {
        ok = library.open();
        SCRIVET_TIFF_FUNCTIONS(SCRIVET_RESOLVE_ONE)
    }
};

} // namespace

const TiffLibrary *tiffLibrary(QString *error)
{
    static LoadedTiff loaded;
    if (error)
        *error = loaded.ok ? QString() : loaded.library.error();
    return loaded.ok ? &loaded.table : nullptr;
}

int TiffLibrary::TIFFSetField(TIFF *tif, uint32_t tag, ...) const
{
    va_list ap;
    va_start(ap, tag);
    const int result = TIFFVSetField(tif, tag, ap);
    va_end(ap);
    return result;
}

int TiffLibrary::TIFFGetField(TIFF *tif, uint32_t tag, ...) const
{
    va_list ap;
    va_start(ap, tag);
    const int result = TIFFVGetField(tif, tag, ap);
    va_end(ap);
    return result;
}

int TiffLibrary::TIFFGetFieldDefaulted(TIFF *tif, uint32_t tag, ...) const
{
    va_list ap;
    va_start(ap, tag);
    const int result = TIFFVGetFieldDefaulted(tif, tag, ap);
    va_end(ap);
    return result;
}
