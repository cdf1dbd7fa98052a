#pragma once

#include <cstddef>

// Allocation services of the graphics core. They never return failure: running out of
// memory, a negative count or size, or a request above 2147483647 bytes ends the process
// at once. Blocks are freed with free().

void *gfx_malloc(size_t size);
// count * size bytes; null when either is 0.
void *gfx_malloc_array(int count, int size);
// Resizes the block to count * size bytes; when either is 0 the block is freed and null
// is returned.
void *gfx_realloc_array(void *block, int count, int size);
char *gfx_strdup(const char *text);
