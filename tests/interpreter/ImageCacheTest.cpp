// The image cache on its own: which draws an entry serves, replacement, the budget, and a
// new parser (another file) dropping what the last one read.

#include "interpreter/ImageCache.h"
#include "graphics/gfx_pixmap.h"

#include <gtest/gtest.h>

namespace {

gfx_pixmap_t *pixmap(int w, int h, gfx_pixmap_t *mask = nullptr)
{
    gfx_pixmap_t *p = gfx_pixmap_create(nullptr, w, h);
    p->mask = mask;
    return p;
}

} // namespace

TEST(ImageCache, ServesDrawsThatMayBeReducedAsMuch)
{
    ImageCache cache;
    using Need = ImageCache::Need;
    gfx_pixmap_handle pix(pixmap(10, 10, pixmap(5, 5)));
    cache.insert(1, {7, 0}, 0, Need {4, 2}, Need {3, 3}, pix.get());
    struct Case
    {
        quint64 parser;
        ImageCache::Object object;
        int role;
        Need need, maskNeed;
        bool found;
    };
    const Case cases[] = {
        {1, {7, 0}, 0, {4, 2}, {3, 3}, true},
        {1, {7, 0}, 0, {9, 9}, {5, 5}, true},
        {1, {7, 0}, 0, {3, 2}, {3, 3}, false}, // wants more columns than were kept
        {1, {7, 0}, 0, {4, 1}, {3, 3}, false},
        {1, {7, 0}, 0, {4, 2}, {3, 2}, false}, // its mask was reduced too much
        {1, {7, 0}, 1, {4, 2}, {3, 3}, false}, // the object as a mask
        {1, {7, 1}, 0, {4, 2}, {3, 3}, false}, // another generation of the number
        {2, {7, 0}, 0, {4, 2}, {3, 3}, false}, // another parser
        {1, {8, 0}, 0, {4, 2}, {3, 3}, false},
        {1, {0, 0}, 0, {4, 2}, {3, 3}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.parser << " " << c.object.number << " " << c.object.generation << " "
                     << c.role << " " << c.need.fx << "x" << c.need.fy);
        gfx_pixmap_handle got(cache.find(c.parser, c.object, c.role, c.need, c.maskNeed));
        EXPECT_EQ(got.get() != nullptr, c.found);
        if (got) {
            EXPECT_EQ(got.get(), pix.get());
        }
    }
    // Replaced by a finer decode; a direct object (number 0) is never kept.
    gfx_pixmap_handle finer(pixmap(20, 20));
    cache.insert(1, {7, 0}, 0, Need {2, 1}, Need {}, finer.get());
    cache.insert(1, {0, 0}, 0, Need {}, Need {}, finer.get());
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.bytesHeld(), 400);
    gfx_pixmap_handle got(cache.find(1, {7, 0}, 0, Need {3, 2}, Need {}));
    EXPECT_EQ(got.get(), finer.get());
    // The next parser's first entry drops every entry of the last one.
    cache.insert(2, {9, 0}, 0, Need {}, Need {}, pix.get());
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.find(1, {7, 0}, 0, Need {3, 2}, Need {}), nullptr);
    EXPECT_EQ(pix->refs, 2);
    cache.clear();
    EXPECT_EQ(pix->refs, 1);
    EXPECT_EQ(cache.bytesHeld(), 0);
}

TEST(ImageCache, BudgetDropsTheLeastRecentlyUsed)
{
    ImageCache cache;
    cache.setBudget(1000);
    using Need = ImageCache::Need;
    gfx_pixmap_handle a(pixmap(20, 20)), b(pixmap(20, 20)), c(pixmap(20, 20)), huge(pixmap(40, 40));
    cache.insert(1, {1, 0}, 0, Need {}, Need {}, a.get());
    cache.insert(1, {2, 0}, 0, Need {}, Need {}, b.get());
    gfx_pixmap_drop(cache.find(1, {1, 0}, 0, Need {}, Need {})); // a is now the newer
    cache.insert(1, {3, 0}, 0, Need {}, Need {}, c.get());
    EXPECT_EQ(cache.count(), 2);
    EXPECT_LE(cache.bytesHeld(), 1000);
    EXPECT_EQ(cache.find(1, {2, 0}, 0, Need {}, Need {}), nullptr);
    gfx_pixmap_handle kept(cache.find(1, {1, 0}, 0, Need {}, Need {}));
    EXPECT_TRUE(kept);
    // Larger than the whole budget: not kept, and nothing else goes for it.
    cache.insert(1, {4, 0}, 0, Need {}, Need {}, huge.get());
    EXPECT_EQ(cache.count(), 2);
    EXPECT_EQ(huge->refs, 1);
}

// A failed decode is remembered for the draws that would fail the same way: those that may be
// reduced no further than it was. A draw that may be reduced more tries again; a success
// replaces the failure.
TEST(ImageCache, FailuresAreRememberedForDrawsAsFine)
{
    ImageCache cache;
    using Need = ImageCache::Need;
    cache.insertFailure(1, {5, 0}, 0, Need {4, 4}, Need {2, 2});
    EXPECT_TRUE(cache.failed(1, {5, 0}, 0, Need {4, 4}, Need {2, 2}));
    EXPECT_TRUE(cache.failed(1, {5, 0}, 0, Need {1, 2}, Need {1, 1}));
    EXPECT_FALSE(cache.failed(1, {5, 0}, 0, Need {8, 4}, Need {2, 2}));
    EXPECT_FALSE(cache.failed(1, {5, 0}, 0, Need {4, 4}, Need {2, 3}));
    EXPECT_FALSE(cache.failed(1, {5, 0}, 1, Need {4, 4}, Need {2, 2}));
    EXPECT_FALSE(cache.failed(1, {5, 2}, 0, Need {4, 4}, Need {2, 2}));
    EXPECT_FALSE(cache.failed(2, {5, 0}, 0, Need {4, 4}, Need {2, 2}));
    // A finer failure says less than the one known; a coarser one says more.
    cache.insertFailure(1, {5, 0}, 0, Need {2, 2}, Need {2, 2});
    EXPECT_TRUE(cache.failed(1, {5, 0}, 0, Need {4, 4}, Need {2, 2}));
    cache.insertFailure(1, {5, 0}, 0, Need {8, 8}, Need {2, 2});
    EXPECT_TRUE(cache.failed(1, {5, 0}, 0, Need {8, 4}, Need {2, 2}));
    EXPECT_EQ(cache.failureCount(), 1);
    gfx_pixmap_handle pix(pixmap(4, 4));
    cache.insert(1, {5, 0}, 0, Need {16, 16}, Need {2, 2}, pix.get());
    EXPECT_FALSE(cache.failed(1, {5, 0}, 0, Need {4, 4}, Need {2, 2}));
    EXPECT_EQ(cache.failureCount(), 0);
    cache.insertFailure(1, {6, 0}, 0, Need {}, Need {});
    cache.clear();
    EXPECT_EQ(cache.failureCount(), 0);
}
