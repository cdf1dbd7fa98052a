// main() of every test program. Besides running the tests it answers
// --scrivet_list_tests, with which the build registers one CTest entry per test, carrying the
// labels and the time limit of the test's SCRIVET_TEST_KIND marker.
#include "support/TestKind.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// What a test gets when neither it nor its suite has a marker.
constexpr const char *kDefaultLabels = "unit";
constexpr int kDefaultTimeout = 60;

bool knownLabel(const std::string &label)
{
    static const std::set<std::string> labels = {"unit", "gui", "oracle", "corpus", "threads"};
    return labels.count(label) > 0;
}

// The marker of a test: its own (Suite.Test) first, then its suite's. A parameterised
// suite's name is "Instance/Suite" and a typed one's "Suite/0", so every segment between
// slashes is tried as the suite.
const testsupport::TestKind *
kindOf(const std::map<std::string, const testsupport::TestKind *> &kinds, const std::string &suite,
       const std::string &test, std::set<std::string> *used)
{
    // A parameterised test is named like "Draws/3", while the key of its marker has only "Draws".
    std::string baseTest = test.substr(0, test.find('/'));
    std::stringstream parts(suite);
    std::string part;
    const testsupport::TestKind *bySuite = nullptr;
    while (std::getline(parts, part, '/')) {
        auto it = kinds.find(part + "." + baseTest);
        if (it != kinds.end()) {
            used->insert(it->first);
            return it->second;
        }
        // A suite's marker is only remembered, and the loop goes on, because a later segment may
        // still lead to a marker of the test itself. For "Inst/Fonts" and "Draws/3" the lookups
        // are "Inst.Draws", "Inst", "Fonts.Draws" and "Fonts".
        it = kinds.find(part);
        if (it != kinds.end() && !bySuite) {
            used->insert(it->first);
            bySuite = it->second;
        }
    }
    return bySuite;
}

// Prints one line per enabled test to standard output, with name, labels and seconds parted by
// tabs, and complaints about markers to standard error. A complaint makes the exit code 1, but the
// listing still runs to its end, so that all of them show at once.
int listTests()
{
    bool ok = true;
    std::map<std::string, const testsupport::TestKind *> kinds;
    for (const testsupport::TestKind &k : testsupport::testKinds()) {
        // emplace() keeps the first marker of a key; a second one is only reported.
        if (!kinds.emplace(k.key, &k).second) {
            std::fprintf(stderr, "%s:%d: second test kind for %s\n", k.file, k.line, k.key);
            ok = false;
        }
        std::stringstream labels(k.labels);
        std::string label;
        int count = 0;
        while (labels >> label) {
            ++count;
            if (!knownLabel(label)) {
                std::fprintf(stderr, "%s:%d: unknown test label \"%s\"\n", k.file, k.line,
                             label.c_str());
                ok = false;
            }
        }
        if (count == 0 || k.timeoutSeconds <= 0) {
            std::fprintf(stderr, "%s:%d: a test kind needs a label and a time limit\n", k.file,
                         k.line);
            ok = false;
        }
    }
    std::set<std::string> used;
    const testing::UnitTest &unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite &suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const testing::TestInfo &info = *suite.GetTestInfo(j);
            const std::string suiteName = info.test_suite_name();
            const std::string name = info.name();
            // Looked up before disabled tests are left out, so that the marker of a disabled test
            // still counts as used below.
            const testsupport::TestKind *kind = kindOf(kinds, suiteName, name, &used);
            if (suiteName.rfind("DISABLED_", 0) == 0 || name.rfind("DISABLED_", 0) == 0)
                continue;
            std::printf("%s.%s\t%s\t%d\n", suiteName.c_str(), name.c_str(),
                        kind ? kind->labels : kDefaultLabels,
                        kind ? kind->timeoutSeconds : kDefaultTimeout);
        }
    }
    // A marker that matched no test has no effect on the list, so it is reported as an error.
    for (const auto &[key, kind] : kinds) {
        if (!used.count(key)) {
            std::fprintf(stderr, "%s:%d: test kind for %s, which names no test\n", kind->file,
                         kind->line, key.c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // InitGoogleTest() takes its own flags out of argv and registers the parameterised tests, so
    // it must run before listTests() walks the suites.
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--scrivet_list_tests") == 0)
            return listTests();
    return RUN_ALL_TESTS();
}
