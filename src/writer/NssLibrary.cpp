#include "writer/NssLibrary.h"

#include "core/SharedLibrary.h"

const NssLibrary *nssLibrary(QString *error)
{
    // The CMS library; the certificate and runtime libraries it needs come with it, and their
    // functions are found through it.
    static const LoadedTable<NssLibrary> loaded(
        {"libsmime3.so"}, SCRIVET_TABLE_FILLER(NssLibrary, SCRIVET_NSS_FUNCTIONS));
    return loaded.get(error);
}
