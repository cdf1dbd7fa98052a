/*
 * Maps fixed-length byte keys to non-null pointers with open addressing: a key's hash modulo the
 * capacity gives its first slot, and probing steps forward with wraparound. Insert grows the table
 * when needed and then places the entry; resize places the old entries again in a new array. A
 * null value marks a free slot, which is why slot arrays are allocated zeroed and null values are
 * refused. The table copies key bytes but stores only the value pointers.
 */
#include "graphics/gfx_hash.h"

#include "graphics/gfx_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int minimumGrowth = 8;
// The largest slot array that fits one block.
constexpr int64_t maxCapacity = gfx_internal::maxBlock / int64_t(sizeof(gfx_hash_slot_t));

// Places an entry into a table that has a free slot; the probe visits each slot once.
bool place(gfx_hash_table_t *table, const void *key, void *value)
{
    const int cap = table->capacity;
    if (cap <= 0)
        return false;
    int pos = int(gfx_hash_bytes(key, table->key_length) % unsigned(cap));
    for (int probes = 0; probes < cap; ++probes) {
        gfx_hash_slot_t &slot = table->entries[pos];
        // Equal keys are not looked for here, so placing a key twice takes two slots.
        if (!slot.value) {
            std::memcpy(slot.key, key, size_t(table->key_length));
            slot.value = value;
            ++table->load;
            return true;
        }
        if (++pos == cap)
            pos = 0;
    }
    return false;
}

} // namespace

// Mixes byte by byte in wrapping 32-bit arithmetic (Jenkins's one-at-a-time hash). Padding bytes
// inside a key count too, so callers must set them consistently.
unsigned gfx_hash_bytes(const void *key, int length)
{
    const auto *p = static_cast<const unsigned char *>(key);
    uint32_t h = 0;
    for (int i = 0; i < length; ++i) {
        h += p[i];
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

gfx_hash_table_t *gfx_hash_table_create(int capacity, int key_length)
{
    if (key_length < 0 || key_length > gfx_hash_max_key_length)
        return nullptr;
    if (capacity < 0)
        capacity = 0;
    if (capacity > maxCapacity)
        capacity = int(maxCapacity);
    auto *table
        = static_cast<gfx_hash_table_t *>(gfx_internal::allocZeroed(1, sizeof(gfx_hash_table_t)));
    table->key_length = key_length;
    table->capacity = capacity;
    table->load = 0;
    table->entries = static_cast<gfx_hash_slot_t *>(
        gfx_internal::allocZeroed(capacity, sizeof(gfx_hash_slot_t)));
    return table;
}

void *gfx_hash_table_find(const gfx_hash_table_t *table, const void *key)
{
    if (!table || table->capacity <= 0)
        return nullptr;
    const int cap = table->capacity;
    int pos = int(gfx_hash_bytes(key, table->key_length) % unsigned(cap));
    for (int probes = 0; probes < cap; ++probes) {
        const gfx_hash_slot_t &slot = table->entries[pos];
        // Entries are never removed singly, so a free slot ends the probe chain: place would have
        // used it for this key.
        if (!slot.value)
            return nullptr;
        if (std::memcmp(slot.key, key, size_t(table->key_length)) == 0)
            return slot.value;
        if (++pos == cap)
            pos = 0;
    }
    return nullptr;
}

bool gfx_hash_table_resize(gfx_hash_table_t *table, int new_capacity)
{
    // The new capacity must exceed the load, which leaves at least one slot free after the move.
    if (!table || new_capacity < table->load * int64_t(8) / 10 || new_capacity <= table->load
        || new_capacity > maxCapacity)
        return false;
    gfx_hash_slot_t *old = table->entries;
    const int oldCapacity = table->capacity;
    table->entries = static_cast<gfx_hash_slot_t *>(
        gfx_internal::allocZeroed(new_capacity, sizeof(gfx_hash_slot_t)));
    table->capacity = new_capacity;
    table->load = 0;
    for (int i = 0; i < oldCapacity; ++i) {
        // Slots depend on the capacity, so entries are hashed again: hash 13 sits at slot 5 of 8
        // but at slot 13 of 16.
        if (old[i].value)
            place(table, old[i].key, old[i].value);
    }
    std::free(old);
    return true;
}

bool gfx_hash_table_insert(gfx_hash_table_t *table, const void *key, void *value)
{
    if (!table || !value)
        return false;
    const int64_t cap = table->capacity;
    // Grow above 80 % load, and always before the insert would take the last free slot.
    if (table->load > cap * 8 / 10 || table->load + 1 >= cap) {
        // With capacity 8 the limit is 6, so the insert that finds 7 entries doubles to 16 first;
        // capacity 0 goes straight to 8.
        int64_t wanted = cap * 2;
        if (wanted < minimumGrowth)
            wanted = minimumGrowth;
        if (wanted > maxCapacity)
            wanted = maxCapacity;
        if (wanted > cap)
            gfx_hash_table_resize(table, int(wanted));
        // At the largest capacity, inserts go on past 80 % until one free slot is left.
        if (table->load + 1 >= table->capacity) {
            gfx_internal::log("gfx_hash_table_insert", "table cannot grow");
            return false;
        }
    }
    return place(table, key, value);
}

// The values stay with the caller.
void gfx_hash_table_free(gfx_hash_table_t *table)
{
    if (!table)
        return;
    std::free(table->entries);
    std::free(table);
}
