#pragma once

#include <vector>

// The test kinds that SCRIVET_TEST_KIND records, read by the test programs' main.
namespace testsupport {

struct TestKind
{
    const char *key;
    const char *labels;
    int timeoutSeconds;
    const char *file;
    int line;
};

std::vector<TestKind> &testKinds();

} // namespace testsupport
