#include "export/TiffLibrary.h"
#include "xps/ZipLibrary.h"

#include <gtest/gtest.h>

// libtiff and libzip are opened when first needed: every function the program calls must be
// found there (a name missing from the installed library shows here, not in a user's export).
TEST(LibraryTables, TiffAndZipLoadWhole)
{
    QString error;
    const TiffLibrary *tiff = tiffLibrary(&error);
    ASSERT_NE(tiff, nullptr) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(tiffLibrary(), tiff); // loaded once
    const ZipLibrary *zip = zipLibrary(&error);
    ASSERT_NE(zip, nullptr) << error.toStdString();
    EXPECT_EQ(zipLibrary(), zip);
}
