#include "xps/ZipLibrary.h"

#include "core/SharedLibrary.h"

namespace {

struct LoadedZip
{
    SharedLibrary library {"libzip.so.4", "libzip.so"};
    ZipLibrary table;
    bool ok = false;

    LoadedZip()
    {
        ok = library.open();
        SCRIVET_ZIP_FUNCTIONS(SCRIVET_RESOLVE_ONE)
    }
};

} // namespace

const ZipLibrary *zipLibrary(QString *error)
{
    static LoadedZip loaded;
    if (error)
        *error = loaded.ok ? QString() : loaded.library.error();
    return loaded.ok ? &loaded.table : nullptr;
}
