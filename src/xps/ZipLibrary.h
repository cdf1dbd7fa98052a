#pragma once

// libzip, loaded on first use: only XPS and DOCX packages need it.

#include <QString>

#include <zip.h>

// The functions the package reader and writer call, each member named after its libzip
// function.
#define SCRIVET_ZIP_FUNCTIONS(X)                                                                   \
    X(zip_open)                                                                                    \
    X(zip_open_from_source)                                                                        \
    X(zip_close)                                                                                   \
    X(zip_discard)                                                                                 \
    X(zip_error_init)                                                                              \
    X(zip_error_fini)                                                                              \
    X(zip_source_buffer)                                                                           \
    X(zip_source_buffer_create)                                                                    \
    X(zip_source_free)                                                                             \
    X(zip_name_locate)                                                                             \
    X(zip_stat_init)                                                                               \
    X(zip_stat_index)                                                                              \
    X(zip_fopen_index)                                                                             \
    X(zip_fread)                                                                                   \
    X(zip_fclose)                                                                                  \
    X(zip_file_add)                                                                                \
    X(zip_set_file_compression)                                                                    \
    X(zip_strerror)

struct ZipLibrary
{
#define SCRIVET_ZIP_MEMBER(function) decltype(&::function) function = nullptr;
    SCRIVET_ZIP_FUNCTIONS(SCRIVET_ZIP_MEMBER)
#undef SCRIVET_ZIP_MEMBER
};

// libzip's functions, the library opened on the first call; null when it cannot be opened or
// lacks one of them (the reason is logged and, with `error`, given back).
const ZipLibrary *zipLibrary(QString *error = nullptr);
