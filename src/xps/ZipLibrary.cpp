/*
 * Builds the libzip function table once, in a thread-safe local static that every caller shares.
 */
#include "xps/ZipLibrary.h"

#include "core/SharedLibrary.h"

const ZipLibrary *zipLibrary(QString *error)
{
    static const LoadedTable<ZipLibrary> loaded(
        {"libzip.so.4", "libzip.so"}, SCRIVET_TABLE_FILLER(ZipLibrary, SCRIVET_ZIP_FUNCTIONS));
    return loaded.get(error);
}
