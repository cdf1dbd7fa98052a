#include "writer/NssLibrary.h"

#include "core/SharedLibrary.h"

namespace {

struct LoadedNss
{
    // The CMS library; the certificate and runtime libraries it needs come with it, and their
    // functions are found through it.
    SharedLibrary library {"libsmime3.so"};
    NssLibrary table;
    bool ok = false;

    LoadedNss()
    {
        ok = library.open();
        SCRIVET_NSS_FUNCTIONS(SCRIVET_RESOLVE_ONE)
    }
};

} // namespace

const NssLibrary *nssLibrary(QString *error)
{
    static LoadedNss loaded;
    if (error)
        *error = loaded.ok ? QString() : loaded.library.error();
    return loaded.ok ? &loaded.table : nullptr;
}
