#pragma once

// Starting one executable of the probe in place of another (plain C library calls, so that
// the launcher links nothing else).

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <unistd.h>

// Replaces this process by the executable `name` from the folder of this executable, with
// the same arguments: its output and exit status become this command's. The folder comes
// from /proc/self/exe (never from PATH or argv[0]), so the executables of one build tree go
// together. Returns 127 (with a line on standard error) only when it cannot be started.
inline int execProbeSibling(const char *name, char **argv)
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        std::fprintf(stderr, "scrivet-probe: cannot find its own executable: %s\n",
                     std::strerror(errno));
        return 127;
    }
    path[n] = '\0';
    char *slash = std::strrchr(path, '/');
    const size_t dirLength = slash ? size_t(slash - path) + 1 : 0;
    if (dirLength + std::strlen(name) >= sizeof path) {
        std::fprintf(stderr, "scrivet-probe: path too long\n");
        return 127;
    }
    std::strcpy(path + dirLength, name);
    argv[0] = path;
    std::fflush(nullptr);
    execv(path, argv);
    std::fprintf(stderr, "scrivet-probe: cannot start %s: %s\n", path, std::strerror(errno));
    return 127;
}
