#pragma once

// libtiff, loaded on first use: the TIFF export is the only command that needs it.

#include <QString>

#include <tiffio.h>

// The functions the TIFF writer calls, each member named after its libtiff function.
#define SCRIVET_TIFF_FUNCTIONS(X)                                                                  \
    X(TIFFOpen)                                                                                    \
    X(TIFFClose)                                                                                   \
    X(TIFFFlush)                                                                                   \
    X(TIFFVSetField)                                                                               \
    X(TIFFVGetField)                                                                               \
    X(TIFFVGetFieldDefaulted)                                                                      \
    X(TIFFDefaultStripSize)                                                                        \
    X(TIFFIsTiled)                                                                                 \
    X(TIFFScanlineSize)                                                                            \
    X(TIFFReadScanline)                                                                            \
    X(TIFFWriteScanline)                                                                           \
    X(TIFFReadDirectory)                                                                           \
    X(TIFFWriteDirectory)

struct TiffLibrary
{
#define SCRIVET_TIFF_MEMBER(function) decltype(&::function) function = nullptr;
    SCRIVET_TIFF_FUNCTIONS(SCRIVET_TIFF_MEMBER)
#undef SCRIVET_TIFF_MEMBER

    // libtiff's TIFFSetField, TIFFGetField and TIFFGetFieldDefaulted, over the va_list forms.
    int TIFFSetField(TIFF *tif, uint32_t tag, ...) const;
    int TIFFGetField(TIFF *tif, uint32_t tag, ...) const;
    int TIFFGetFieldDefaulted(TIFF *tif, uint32_t tag, ...) const;
};

// libtiff's functions, the library opened on the first call; null when it cannot be opened
// or lacks one of them (the reason is logged and, with `error`, given back).
const TiffLibrary *tiffLibrary(QString *error = nullptr);
