#pragma once

// Open-addressing hash table with fixed-length keys (at most 48 bytes) kept inside the
// slots, so that a lookup costs one hash and a few byte comparisons. A slot is free when
// its value is none, so values must never be none.

inline constexpr int gfx_hash_max_key_length = 48;

struct gfx_hash_slot_t
{
    unsigned char key[gfx_hash_max_key_length];
    void *value;
};

struct gfx_hash_table_t
{
    int key_length;
    int capacity;
    int load;
    gfx_hash_slot_t *entries;
};

// A table with all slots free, or none when the key length is not 0..48. A capacity of 0
// (or less) is allowed: the table grows on the first insert.
gfx_hash_table_t *gfx_hash_table_create(int capacity, int key_length);
void *gfx_hash_table_find(const gfx_hash_table_t *table, const void *key);
// Adds an entry without looking for the key first: inserting a key twice adds a second
// entry. The table grows before it fills up, so that every probe meets a free slot.
// False (nothing added) for a none value or when the table cannot grow any more.
bool gfx_hash_table_insert(gfx_hash_table_t *table, const void *key, void *value);
// Rehashes into new_capacity slots; refused (false) when that is below load * 8 / 10 or
// would leave no free slot.
bool gfx_hash_table_resize(gfx_hash_table_t *table, int new_capacity);
// Frees the slots and the record; the values are not touched.
void gfx_hash_table_free(gfx_hash_table_t *table);

// The one-at-a-time hash of the key bytes.
unsigned gfx_hash_bytes(const void *key, int length);
