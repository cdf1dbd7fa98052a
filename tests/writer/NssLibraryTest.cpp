#include "writer/NssLibrary.h"

#include <gtest/gtest.h>

// NSS is opened when signing or checking first needs it: every function the program calls
// must be found in the installed libraries.
TEST(NssLibrary, LoadsWhole)
{
    QString error;
    const NssLibrary *library = nssLibrary(&error);
    ASSERT_NE(library, nullptr) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_NE(library->PR_Now(), 0);
}
