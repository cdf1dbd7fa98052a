/*
 * Checks loading a library by a list of candidate names and filling a table of typed function
 * pointers from it, with zlib as the real library. Opening comes first, then the macro resolves
 * the functions one by one and clears ok at a failure, leaving the reason in error().
 */
#include "core/SharedLibrary.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// A table as the library users write it: members named after the functions.
#define ZLIB_PROBE_FUNCTIONS(X) X(zlibVersion) X(crc32)

// Each member must bear its function's exact name, because the macro is given that name alone.
struct ZlibProbe
{
    decltype(&::zlibVersion) zlibVersion = nullptr;
    decltype(&::crc32) crc32 = nullptr;
    int (*noSuchFunction)() = nullptr;
};

} // namespace

TEST(SharedLibrary, MissingLibraryIsAnErrorNamingItNotACrash)
{
    SharedLibrary library {"libscrivet-no-such-library.so.9", "libscrivet-no-such-library.so"};
    EXPECT_FALSE(library.open());
    EXPECT_FALSE(library.open()); // the first answer stays
    EXPECT_EQ(library.symbol("zlibVersion"), nullptr);
    EXPECT_TRUE(library.error().contains("libscrivet-no-such-library.so.9"))
        << library.error().toStdString();
    ZlibProbe table;
    // The resolving macro receives only a function name, so it relies on locals called library,
    // table and ok being in scope.
    bool ok = library.open();
    ZLIB_PROBE_FUNCTIONS(SCRIVET_RESOLVE_ONE)
    EXPECT_FALSE(ok);
    EXPECT_EQ(table.zlibVersion, nullptr);
}

TEST(SharedLibrary, LaterNamesAreTriedAndFunctionsResolveTyped)
{
    SharedLibrary library {"libscrivet-no-such-library.so.9", "libz.so.1"};
    ASSERT_TRUE(library.open()) << library.error().toStdString();
    ZlibProbe table;
    bool ok = library.open();
    ZLIB_PROBE_FUNCTIONS(SCRIVET_RESOLVE_ONE)
    ASSERT_TRUE(ok) << library.error().toStdString();
    EXPECT_STREQ(table.zlibVersion(), ZLIB_VERSION);
    const unsigned char bytes[] = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for these nine digits; the length 9 leaves out
    // the terminator.
    EXPECT_EQ(table.crc32(0, bytes, 9), 0xCBF43926u);
}

TEST(SharedLibrary, MissingFunctionStopsTheTableAndIsNamed)
{
    SharedLibrary library {"libz.so.1"};
    ZlibProbe table;
    bool ok = library.open();
#define WITH_MISSING(X) X(zlibVersion) X(noSuchFunction) X(crc32)
    WITH_MISSING(SCRIVET_RESOLVE_ONE)
#undef WITH_MISSING
    EXPECT_FALSE(ok);
    EXPECT_NE(table.zlibVersion, nullptr);
    EXPECT_EQ(table.crc32, nullptr); // nothing after the first missing one
    EXPECT_TRUE(library.error().contains("noSuchFunction")) << library.error().toStdString();
}
