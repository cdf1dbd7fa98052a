// The fixed-key hash table: lookups, duplicates, growth, and tables that never fill up.
#include "graphics/gfx_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {
void *value(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}
} // namespace

TEST(HashTable, CreateLimits)
{
    EXPECT_EQ(gfx_hash_table_create(10, 49), nullptr);
    EXPECT_EQ(gfx_hash_table_create(10, -1), nullptr);
    gfx_hash_table_t *t = gfx_hash_table_create(10, 48);
    ASSERT_NE(t, nullptr);
    gfx_hash_table_free(t);
    gfx_hash_table_free(nullptr);
}

TEST(HashTable, FindInsertAndDuplicates)
{
    gfx_hash_table_t *t = gfx_hash_table_create(509, 4);
    for (uint32_t k = 0; k < 1000; ++k)
        ASSERT_TRUE(gfx_hash_table_insert(t, &k, value(intptr_t(k) + 1)));
    EXPECT_EQ(t->load, 1000);
    EXPECT_GT(t->capacity, 1000);
    for (uint32_t k = 0; k < 1000; ++k)
        ASSERT_EQ(gfx_hash_table_find(t, &k), value(intptr_t(k) + 1));
    const uint32_t missing = 5000;
    EXPECT_EQ(gfx_hash_table_find(t, &missing), nullptr);
    // A second insert of a key adds a second entry; the first stays the one found.
    const uint32_t seven = 7;
    EXPECT_TRUE(gfx_hash_table_insert(t, &seven, value(99)));
    EXPECT_EQ(t->load, 1001);
    EXPECT_EQ(gfx_hash_table_find(t, &seven), value(8));
    EXPECT_FALSE(gfx_hash_table_insert(t, &seven, nullptr));
    gfx_hash_table_free(t);
}

// Tables keep one free slot at least, so a lookup of a missing key always ends; capacity
// 0 grows on the first insert instead of being divided by.
TEST(HashTable, NeverFullNeverStuck)
{
    struct
    {
        int capacity;
        int inserts;
        int capacityAfter;
    } cases[] = {
        {0, 1, 8}, {1, 1, 8},  {2, 1, 2},   {2, 2, 8},
        {5, 4, 5}, {5, 5, 10}, {10, 9, 10}, {10, 10, 20},
    };
    for (const auto &c : cases) {
        gfx_hash_table_t *t = gfx_hash_table_create(c.capacity, 1);
        const uint8_t none = 0xff;
        EXPECT_EQ(gfx_hash_table_find(t, &none), nullptr);
        for (int i = 0; i < c.inserts; ++i) {
            const uint8_t k = uint8_t(i);
            ASSERT_TRUE(gfx_hash_table_insert(t, &k, value(i + 1)));
        }
        EXPECT_EQ(t->capacity, c.capacityAfter) << c.capacity << " + " << c.inserts;
        EXPECT_LT(t->load, t->capacity);
        EXPECT_EQ(gfx_hash_table_find(t, &none), nullptr);
        for (int i = 0; i < c.inserts; ++i) {
            const uint8_t k = uint8_t(i);
            EXPECT_EQ(gfx_hash_table_find(t, &k), value(i + 1));
        }
        gfx_hash_table_free(t);
    }
}

TEST(HashTable, ResizeRules)
{
    gfx_hash_table_t *t = gfx_hash_table_create(100, 2);
    for (uint16_t k = 0; k < 50; ++k)
        gfx_hash_table_insert(t, &k, value(k + 1));
    EXPECT_FALSE(gfx_hash_table_resize(t, 39)); // below load * 8 / 10
    EXPECT_FALSE(gfx_hash_table_resize(t, 50)); // no free slot would remain
    EXPECT_TRUE(gfx_hash_table_resize(t, 51));
    EXPECT_EQ(t->capacity, 51);
    for (uint16_t k = 0; k < 50; ++k)
        EXPECT_EQ(gfx_hash_table_find(t, &k), value(k + 1));
    gfx_hash_table_free(t);
    // The one-at-a-time hash of "a".
    EXPECT_EQ(gfx_hash_bytes("a", 1), 0xca2e9442u);
}
