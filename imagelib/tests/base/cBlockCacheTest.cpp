/*
 * Checks two hash indexes, one keyed by a pair of 32-bit words and one by text, and then the block
 * cache, which holds buffers under 64-bit keys within a byte budget. The index tests compare
 * lookups with a std::map or with known pointers while entries come and go. The cache tests fill a
 * small cache, force evictions and then use peek(), which doesn't disturb the order, to see which
 * blocks are left. Sizes are chosen so that a single further block tips the balance, which makes
 * the order of the calls part of each test.
 */
#include "base/cBlockCache.h"
#include "base/cBlockIndex.h"
#include "base/cTextIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(cBlockIndex, SlotCountIsTheNextPrime)
{
    // Small requests share a minimum: 0 and 24 both start from 201 and end at 211, since 203, 205,
    // 207 and 209 are 7*29, 5*41, 9*23 and 11*19.
    EXPECT_EQ(211u, cBlockIndex::slotCountFor(24));  // 201 raised to a prime
    EXPECT_EQ(211u, cBlockIndex::slotCountFor(0));
    EXPECT_EQ(307u, cBlockIndex::slotCountFor(300)); // 301, 303, 305 have odd divisors
    EXPECT_EQ(307u, cBlockIndex::slotCountFor(307));
    EXPECT_EQ(211u, cBlockIndex(200).slotCount());
}

// Keys chosen so that many share a home slot exercise the probe chains and removal's re-insert.
TEST(cBlockIndex, MatchesAMapUnderRandomInsertsAndRemovals)
{
    // The same random run is made for both families of calls, the plain ones and the ByBytes ones.
    // An entry has to be read and removed through the family that stored it, so each run uses its
    // own index.
    for (bool byBytes : {false, true}) {
        cBlockIndex index(150);
        const uint32_t n = index.slotCount();
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> model;
        std::mt19937 rng(byBytes ? 7 : 11);
        for (int step = 0; step < 5000; ++step) {
            // In the plain run the low word is a multiple of the slot count plus 0, 1 or 2, so
            // modulo the slot count just three different values remain for up to 120 keys. The
            // ByBytes run uses small numbers, low 0 to 41 and high 0 to 3.
            const uint32_t low = (rng() % 40) * (byBytes ? 1u : n) + rng() % 3;
            const uint32_t high = byBytes ? rng() % 4 : 0;
            const uint32_t value = rng();
            const int op = static_cast<int>(rng() % 3);
            // The model's size caps the inserts at the 150 entries the index was made for. An
            // operation value of 2 does nothing, and neither does an insert at the cap.
            if (op == 0 && model.size() < 150) {
                EXPECT_TRUE(byBytes ? index.insertByBytes(low, high, value) : index.insert(low, high, value));
                model[{low, high}] = value;
            } else if (op == 1) {
                const bool removed = byBytes ? index.removeByBytes(low, high) : index.remove(low, high);
                // Removing an absent key must report false, which is what the model's erase count
                // says as well.
                EXPECT_EQ(model.erase({low, high}) == 1, removed);
            }
            // Comparing the counts after each step stops the test close to the operation that went
            // wrong, and would expose a replaced key being counted twice.
            ASSERT_EQ(model.size(), index.entryCount());
        }
        // What is left at the end must still be found with its latest value, after all the
        // removals in between.
        for (const auto& [key, value] : model) {
            uint32_t found = 0;
            ASSERT_TRUE(byBytes ? index.findByBytes(key.first, key.second, found) : index.find(key.first, key.second, found));
            EXPECT_EQ(value, found);
        }
    }
}

TEST(cBlockIndex, RefusesTheEmptyMarkerAndAFullTable)
{
    // Asking for one entry still gives a table of the minimum size, so the loop below has many
    // slots to fill.
    cBlockIndex index(1);
    // A key with all bits set in both words marks a free slot, so it can be neither stored nor
    // found.
    EXPECT_FALSE(index.insert(0xFFFFFFFFu, 0xFFFFFFFFu, 1));
    uint32_t value = 0;
    EXPECT_FALSE(index.find(0xFFFFFFFFu, 0xFFFFFFFFu, value));
    // Fills all slots but one: i + 1 stays below the slot count, so 210 keys go into 211 slots.
    for (uint32_t i = 0; i + 1 < index.slotCount(); ++i)
        ASSERT_TRUE(index.insert(i, 0, i));
    EXPECT_FALSE(index.insert(999999, 0, 1)); // one slot stays empty so lookups end
    EXPECT_FALSE(index.find(999999, 0, value));
    EXPECT_TRUE(index.insert(5, 0, 55)); // replacing still works
    ASSERT_TRUE(index.find(5, 0, value));
    EXPECT_EQ(55u, value);
}

TEST(cTextIndex, InsertFindRemove)
{
    cTextIndex index(10);
    int a = 1, b = 2;
    // Here the result tells whether an older value was replaced, so false on a new key is not an
    // error. In cBlockIndex the result of insert tells whether the entry was stored; the two must
    // not be confused.
    EXPECT_FALSE(index.insert("Width", &a));
    EXPECT_TRUE(index.insert("Width", &b)); // replaced
    EXPECT_EQ(1u, index.entryCount());
    void* value = nullptr;
    // The index gives back the very pointer it was handed, so the address is compared and not the
    // number behind it.
    ASSERT_TRUE(index.find("Width", value));
    EXPECT_EQ(&b, value);
    EXPECT_FALSE(index.find("width", value)); // exact comparison
    EXPECT_FALSE(index.remove("Height"));
    EXPECT_TRUE(index.remove("Width"));
    EXPECT_FALSE(index.find("Width", value));
    EXPECT_FALSE(index.insert(nullptr, &a));
}

TEST(cTextIndex, KeysSurviveTheCallersText)
{
    cTextIndex index(300);
    std::vector<int> values(250);
    for (int i = 0; i < 250; ++i) {
        // The string is destroyed at the end of each pass, so the index can't just keep the
        // pointer it was given; it needs a copy of the characters. The later lookups use newly
        // built strings with equal contents for the same reason.
        std::string key = "key\xE9" + std::to_string(i); // a byte above 0x7F hashes as signed
        index.insert(key.c_str(), &values[i]);
    }
    // Removes the even half. The odd keys must remain reachable even where they shared a place in
    // the table with a removed one.
    for (int i = 0; i < 250; i += 2)
        ASSERT_TRUE(index.remove(("key\xE9" + std::to_string(i)).c_str()));
    for (int i = 0; i < 250; ++i) {
        void* value = nullptr;
        const bool found = index.find(("key\xE9" + std::to_string(i)).c_str(), value);
        EXPECT_EQ(i % 2 == 1, found) << i;
        if (found) {
            EXPECT_EQ(&values[i], value);
        }
    }
}

// ---- cBlockCache -----------------------------------------------------------------------------

TEST(cBlockCache, BudgetCapacityAndIndexSize)
{
    // A budget of 1000 bytes with blocks of 1000 is raised to 2000, room for two blocks.
    cBlockCache cache(1000, 1000);
    const cBlockCacheStats stats = cache.getStats();
    EXPECT_EQ(2000u, stats.budget);
    EXPECT_EQ(8u, stats.itemCapacity);
    EXPECT_EQ(211u, cache.indexSlotCount()); // 24 entries asked for
    EXPECT_EQ(0u, stats.usedBytes);

    // Trimming to 0 must not leave a cache with no budget; it stays at two blocks.
    cache.trim(0);
    EXPECT_EQ(2000u, cache.getStats().budget);
}

// A cache that holds three 1000-byte blocks: used + size must stay below the budget.
class LruCache : public ::testing::Test {
protected:
    // With 2000 bytes used, a third block gives 3000, which is below 4000. With 3000 used, a
    // fourth would give exactly 4000, which is not below it, so one item has to go.
    cBlockCache cache{4000, 1000};

    // A miss is not a failure: find() returns false but has already made room and stored a new
    // buffer, which the caller is expected to fill. The size passed in is 0, meaning the cache's
    // block size, and comes back as 1000. The key's low byte is written as a mark that a later hit
    // can recognise.
    bool findNew(uint64_t key)
    {
        uint8_t* buffer = nullptr;
        size_t size = 0;
        const bool hit = cache.find(key, buffer, size);
        EXPECT_NE(nullptr, buffer);
        EXPECT_EQ(1000u, size);
        if (!hit && buffer)
            buffer[0] = static_cast<uint8_t>(key);
        return hit;
    }
    // Uses peek() so that asking about a block doesn't renew it, which would change what the next
    // eviction takes.
    bool holds(uint64_t key) const
    {
        uint8_t* buffer = nullptr;
        size_t size = 0;
        return cache.peek(key, buffer, size);
    }
};

TEST_F(LruCache, EvictsTheLeastRecentlyUsed)
{
    const uint64_t A = 1, B = 2, C = 3, D = 4;
    EXPECT_FALSE(findNew(A));
    EXPECT_FALSE(findNew(B));
    EXPECT_FALSE(findNew(C));
    EXPECT_FALSE(findNew(D)); // full: A goes
    EXPECT_FALSE(holds(A));
    EXPECT_TRUE(holds(B) && holds(C) && holds(D));
    // Three blocks remain after the fourth call, so the bytes are back at 3000 and not at 4000.
    EXPECT_EQ(3000u, cache.getStats().usedBytes); // the evicted buffer was reused
}

TEST_F(LruCache, AFindRenewsTheItem)
{
    const uint64_t A = 1, B = 2, C = 3, D = 4;
    findNew(A);
    findNew(B);
    findNew(C);
    // The hit moves A to the new end, so the order from oldest to newest becomes B, C, A and D
    // pushes out B.
    EXPECT_TRUE(findNew(A)); // hit
    findNew(D);              // B goes instead
    EXPECT_TRUE(holds(A));
    EXPECT_FALSE(holds(B));
    // peek does not renew: C is now the oldest.
    EXPECT_TRUE(holds(C));
    // The order is now C, A, D. Had the peek above renewed C, this call would have pushed out A
    // instead.
    findNew(5);
    EXPECT_FALSE(holds(C));
}

TEST_F(LruCache, HitsGiveTheStoredBytes)
{
    // The key's low word is 0x00000042, so the mark byte is 0x42. The second lookup has the same
    // low word with a zero high word and must miss, which shows that both halves take part in the
    // comparison.
    findNew(0x1234567800000042ull);
    uint8_t* buffer = nullptr;
    size_t size = 0;
    ASSERT_TRUE(cache.find(0x1234567800000042ull, buffer, size));
    EXPECT_EQ(0x42, buffer[0]);
    // The two key words are distinct keys.
    EXPECT_FALSE(holds(0x0000000000000042ull));
}

// Plays the owner who ranks the blocks: a higher number means the block is given up sooner. The
// cache calls the static function with the pointer registered along with it, so the table has to
// outlive its use by the cache.
struct PriorityTable {
    std::map<uint64_t, int32_t> priority;
    int calls = 0;
    static int32_t of(void* self, uint32_t low, uint32_t high)
    {
        auto* table = static_cast<PriorityTable*>(self);
        ++table->calls;
        // Puts the 64-bit key together from its halves. The high word must be widened before the
        // shift, because shifting a 32-bit value by 32 bits is undefined. Keys without an entry
        // get 0.
        const auto it = table->priority.find(uint64_t(high) << 32 | low);
        return it == table->priority.end() ? 0 : it->second;
    }
};

TEST(cBlockCache, OwnerPriorityRefusesInFindButNotInInsert)
{
    PriorityTable table;
    // Key 2 at 30 is the worst of the first three and key 4 at 50 is worse still, while key 5 at 5
    // is better than any of them. Key 6 isn't listed and therefore ranks 0.
    table.priority = {{1, 10}, {2, 30}, {3, 20}, {4, 50}, {5, 5}};
    cBlockCache cache(4000, 1000);
    cache.setPriorityFunction(&table, &PriorityTable::of);

    uint8_t* buffer = nullptr;
    size_t size = 0;
    for (uint64_t key : {1, 2, 3})
        EXPECT_FALSE(cache.find(key, buffer, size));
    // Key 4 (50) would be the first to go: refused with a null buffer.
    size = 0;
    EXPECT_FALSE(cache.find(4, buffer, size));
    EXPECT_EQ(nullptr, buffer);
    // The refusal costs nothing: the three stored blocks are still there. A caller of find() thus
    // has to check the buffer for null and do without the cache in that case.
    EXPECT_EQ(3u, cache.getStats().itemCount);

    // Key 5 (5) is below the worst (key 2 at 30), which is evicted.
    EXPECT_FALSE(cache.find(5, buffer, size));
    EXPECT_NE(nullptr, buffer);
    EXPECT_FALSE(cache.peek(2, buffer, size));

    // insert evicts only once the used bytes reach the budget.
    EXPECT_TRUE(cache.insert(6, std::make_unique<uint8_t[]>(1000), 1000));
    // Before the call 3000 bytes were used, which is below 4000, so the block was added without an
    // eviction. Unlike find(), insert() doesn't count the incoming size in that test, and the
    // cache ends up exactly at its budget.
    EXPECT_EQ(4u, cache.getStats().itemCount);
    EXPECT_EQ(4000u, cache.getStats().usedBytes);
    // Now full: insert takes key 4 anyway, evicting the worst (key 3 at 20).
    EXPECT_TRUE(cache.insert(4, std::make_unique<uint8_t[]>(1000), 1000));
    EXPECT_TRUE(cache.peek(4, buffer, size));
    EXPECT_FALSE(cache.peek(3, buffer, size));
    EXPECT_EQ(4u, cache.getStats().itemCount);
}

TEST(cBlockCache, StalePrioritiesAreAskedAgain)
{
    PriorityTable table;
    table.priority = {{1, 10}, {2, 20}, {3, 30}};
    cBlockCache cache(4000, 1000);
    cache.setPriorityFunction(&table, &PriorityTable::of);
    uint8_t* buffer = nullptr;
    size_t size = 0;
    for (uint64_t key : {1, 2, 3})
        cache.find(key, buffer, size);

    // The owner's ranking changes; only key 1 is marked stale, so only it is asked again.
    table.priority = {{1, 99}, {2, 20}, {3, 30}, {4, 0}};
    // The arguments are a mask for each key word followed by the values to match; full masks with
    // 1 and 0 select key 1. The cache keeps the ranks it was given earlier, so without this call
    // they would still be 10, 20 and 30, and key 3 would be evicted in place of key 1.
    cache.refreshPriorities(0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0);
    cache.find(4, buffer, size);
    EXPECT_FALSE(cache.peek(1, buffer, size));
    EXPECT_TRUE(cache.peek(3, buffer, size));
}

TEST(cBlockCache, InsertRemoveAndByteAccounting)
{
    cBlockCache cache(10000, 1000);
    // The cache takes over the buffer through the unique_ptr. Leaving out the size stands for the
    // block size, 1000, so a buffer passed that way must be at least that long.
    EXPECT_TRUE(cache.insert(1, std::make_unique<uint8_t[]>(1000)));      // size 0: block size
    EXPECT_TRUE(cache.insert(2, std::make_unique<uint8_t[]>(500), 500));
    EXPECT_TRUE(cache.insert(3, std::make_unique<uint8_t[]>(700), 700));
    EXPECT_EQ(2200u, cache.getStats().usedBytes);

    // Replacing an item frees its old buffer.
    EXPECT_TRUE(cache.insert(2, std::make_unique<uint8_t[]>(100), 100));
    // 2200 less the old 500 plus the new 100.
    EXPECT_EQ(1800u, cache.getStats().usedBytes);

    // Removing the middle item moves the last one into its place; the others are still found.
    EXPECT_TRUE(cache.remove(1));
    EXPECT_FALSE(cache.remove(1));
    uint8_t* buffer = nullptr;
    size_t size = 0;
    EXPECT_TRUE(cache.peek(2, buffer, size));
    EXPECT_EQ(100u, size);
    EXPECT_TRUE(cache.peek(3, buffer, size));
    EXPECT_EQ(700u, size);
    const cBlockCacheStats stats = cache.getStats();
    // 1800 less the 1000 of key 1. The peak stays at 2200, not 2300, so the old and the new buffer
    // of key 2 were never counted together. The highest item count likewise stays at 3 after the
    // removal.
    EXPECT_EQ(800u, stats.usedBytes);
    EXPECT_EQ(2200u, stats.peakBytes);
    EXPECT_EQ(2u, stats.itemCount);
    EXPECT_EQ(3u, stats.itemHighWater);

    // The invalid key and a null buffer are both refused, and the false result is how a caller
    // learns of it.
    EXPECT_FALSE(cache.insert(cBlockCache::kInvalidKey, std::make_unique<uint8_t[]>(1)));
    EXPECT_FALSE(cache.insert(9, nullptr));

    // Clearing also resets the peak and the highest item count, which ordinary removals leave
    // alone.
    cache.clear();
    const cBlockCacheStats cleared = cache.getStats();
    EXPECT_EQ(0u, cleared.usedBytes);
    EXPECT_EQ(0u, cleared.peakBytes);
    EXPECT_EQ(0u, cleared.itemHighWater);
    EXPECT_EQ(0u, cleared.itemCount);
    EXPECT_FALSE(cache.peek(3, buffer, size));
}

TEST(cBlockCache, RemoveMatchingByMaskedKey)
{
    cBlockCache cache(100000, 100);
    // High word: layer; low word: level << 16 | tile.
    for (uint32_t layer = 0; layer < 3; ++layer)
        for (uint32_t level = 0; level < 3; ++level)
            for (uint32_t tile = 0; tile < 4; ++tile)
                cache.insert(uint64_t(layer) << 32 | (level << 16 | tile), std::make_unique<uint8_t[]>(100), 100);
    EXPECT_EQ(36u, cache.getStats().itemCount);

    // A key matches when its words, after masking, equal the given values. Tile 3 of level 2 has
    // the low word 0x20003; the mask drops the tile and leaves 0x20000, which is 2 << 16. Four
    // tiles match, so 36 items become 32.
    cache.removeMatching(0xFFFF0000u, 0xFFFFFFFFu, 2u << 16, 1); // level 2 of layer 1
    EXPECT_EQ(32u, cache.getStats().itemCount);
    uint8_t* buffer = nullptr;
    size_t size = 0;
    for (uint32_t layer = 0; layer < 3; ++layer)
        for (uint32_t level = 0; level < 3; ++level)
            for (uint32_t tile = 0; tile < 4; ++tile)
                EXPECT_EQ(!(layer == 1 && level == 2), cache.peek(uint64_t(layer) << 32 | (level << 16 | tile), buffer, size));

    // With zero masks each key is reduced to 0 and equals the zero values, so this empties the
    // cache.
    cache.removeMatching(0, 0, 0, 0); // everything matches
    EXPECT_EQ(0u, cache.getStats().itemCount);
    EXPECT_EQ(0u, cache.getStats().usedBytes);
}

TEST(cBlockCache, TrimEvictsOldestUntilTheBytesFit)
{
    cBlockCache cache(100000, 1000);
    for (uint64_t key = 1; key <= 10; ++key)
        cache.insert(key, std::make_unique<uint8_t[]>(1000));
    uint8_t* buffer = nullptr;
    size_t size = 0;
    // The order from oldest to newest becomes 2 to 10, then 1. Trimming from 10000 to 4000 bytes
    // drops six blocks, keys 2 to 7.
    cache.find(1, buffer, size); // key 1 becomes the newest
    cache.trim(4000);
    const cBlockCacheStats stats = cache.getStats();
    // trim() also sets the budget for later calls. The used bytes may equal it here, whereas
    // find() keeps them below it.
    EXPECT_EQ(4000u, stats.budget);
    EXPECT_EQ(4000u, stats.usedBytes);
    for (uint64_t key : {1, 8, 9, 10})
        EXPECT_TRUE(cache.peek(key, buffer, size)) << key;
    EXPECT_FALSE(cache.peek(2, buffer, size));
}

TEST(cBlockCache, ABlockOfAnotherSizeGetsItsOwnBuffer)
{
    cBlockCache cache(4000, 1000);
    uint8_t* buffer = nullptr;
    size_t size = 0;
    for (uint64_t key = 1; key <= 3; ++key) {
        // The size is both input and output, so it is set back to 0 before each call to ask for
        // the block size again.
        size = 0;
        cache.find(key, buffer, size);
    }
    size = 2500; // larger than the victim's buffer: it is freed and a new one allocated
    EXPECT_FALSE(cache.find(4, buffer, size));
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(2500u, size);
    // Writes the last byte, which would be out of bounds if the evicted 1000-byte buffer had been
    // handed out again.
    buffer[2499] = 1;
    // 3000 less the evicted 1000 plus 2500. That is above the budget of 4000, so a block larger
    // than usual can push the total past it.
    EXPECT_EQ(4500u, cache.getStats().usedBytes);
    EXPECT_EQ(4500u, cache.getStats().peakBytes);
}

TEST(cBlockCache, DefaultPriorityNeverRefusesAndSurvivesRenumbering)
{
    cBlockCache cache(4000, 1000);
    uint8_t* buffer = nullptr;
    size_t size = 0;
    for (uint64_t key = 1; key <= 3; ++key)
        cache.find(key, buffer, size);
    // Renumbering keeps the order: 1 is still the oldest.
    cache.refreshPriorities();
    // Passing null goes back to the cache's own ranking by age, under which a new block is never
    // the worst, so find() doesn't refuse it.
    cache.setPriorityFunction(nullptr, nullptr);
    size = 0;
    EXPECT_FALSE(cache.find(4, buffer, size));
    EXPECT_NE(nullptr, buffer);
    EXPECT_FALSE(cache.peek(1, buffer, size));
    // These 1900 keys are all new, so each call evicts one block and stores another. The check for
    // a buffer must hold every time, however long the age numbering has been running.
    for (uint64_t key = 100; key < 2000; ++key) {
        size = 0;
        cache.find(key, buffer, size);
        ASSERT_NE(nullptr, buffer);
    }
    // The long run must not let the cache grow: three blocks fit at the end, as at the start.
    EXPECT_EQ(3u, cache.getStats().itemCount);
}

} // namespace
