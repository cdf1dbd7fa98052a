// Runs the fuzz target named by the first argument over every file of the folders (or files)
// that follow, so that the seed corpora replay as ordinary tests under the normal compiler.
#include "ReplayTargets.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <unistd.h>

// Each input has its own time limit, so that a hang names the input that caused it.
constexpr unsigned kSecondsPerInput = 30;
static char currentInput[4096];

static void onTimeLimit(int)
{
    static const char head[] = "\nINPUT TIME LIMIT: ";
    static const char tail[] = " still running\n";
    [[maybe_unused]] ssize_t w = write(2, head, sizeof head - 1);
    w = write(2, currentInput, strlen(currentInput));
    w = write(2, tail, sizeof tail - 1);
    _exit(3);
}

static int (*target)(const uint8_t *data, size_t size);

static int runFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    std::snprintf(currentInput, sizeof currentInput, "%s", path.c_str());
    alarm(kSecondsPerInput);
    target(bytes.data(), bytes.size());
    alarm(0);
    return 0;
}

int main(int argc, char **argv)
{
    std::signal(SIGALRM, onTimeLimit);
    for (const FuzzTarget *t = kFuzzTargets; argc > 1 && t->name; ++t)
        if (std::strcmp(t->name, argv[1]) == 0)
            target = t->run;
    if (!target) {
        std::fprintf(stderr, "usage: fuzzreplay TARGET FILE|FOLDER...\ntargets:");
        for (const FuzzTarget *t = kFuzzTargets; t->name; ++t)
            std::fprintf(stderr, " %s", t->name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    int files = 0;
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            std::vector<std::filesystem::path> entries;
            for (const auto &e : std::filesystem::recursive_directory_iterator(p, ec))
                if (e.is_regular_file())
                    entries.push_back(e.path());
            std::sort(entries.begin(), entries.end());
            for (const auto &e : entries) {
                failures += runFile(e);
                ++files;
            }
        } else {
            failures += runFile(p);
            ++files;
        }
    }
    std::printf("replayed %d inputs\n", files);
    return failures == 0 && files > 0 ? 0 : 1;
}
