/*
 * Keeps one process-wide table of libtiff functions and adds the variadic calls to it. C++ cannot
 * pass "..." on to another function, so each wrapper packs its arguments into a va_list for the
 * matching TIFFV function.
 */
#include "export/TiffLibrary.h"

#include "core/SharedLibrary.h"

#include <cstdarg>

const TiffLibrary *tiffLibrary(QString *error)
{
    // A local static is built once, even when several threads arrive together.
    static const LoadedTable<TiffLibrary> loaded(
        {"libtiff.so.6", "libtiff.so"}, SCRIVET_TABLE_FILLER(TiffLibrary, SCRIVET_TIFF_FUNCTIONS));
    return loaded.get(error);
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
