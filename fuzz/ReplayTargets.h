#pragma once

#include <cstddef>
#include <cstdint>

// One fuzz target of the replay program: its name (the file's, without .cpp) and its entry
// point. The generated table ends with an entry whose name is null.
struct FuzzTarget
{
    const char *name;
    int (*run)(const uint8_t *data, size_t size);
};

extern const FuzzTarget kFuzzTargets[];
