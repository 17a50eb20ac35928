/*
 * Checks the counting of references by holders: when an object ends, how often, and what its count
 * is at that moment. The test objects report their end through pointers to variables of the test,
 * which outlive them. A new object starts with a count of zero, and a holder built from a bare
 * pointer raises it to one. The death tests cover access through a holder whose object is null or
 * has no valid count.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "messaging/ZRef.h"
#include "messaging/ZThread.h"

namespace {

// Counts its destructions and, if given another object to watch, records that object's count at
// the moment of its own end. The watched object has to be alive then.
struct Tracked : ZRefCounted {
    explicit Tracked(int* deaths, const Tracked* watch = nullptr, int* watchCountAtDeath = nullptr)
        : deaths(deaths), watch(watch), watchCountAtDeath(watchCountAtDeath) {}
    ~Tracked() override
    {
        ++*deaths;
        if (watch)
            *watchCountAtDeath = watch->GetRefCount();
    }
    int* deaths;
    const Tracked* watch;
    int* watchCountAtDeath;
};

// Counts the calls to Finalize, through which this kind of object ends, and passes each call on to
// the base class.
struct Finalising : ZRefCountedWithFinalization {
    explicit Finalising(int* finalized) : finalized(finalized) {}
    void Finalize() override
    {
        ++*finalized;
        ZRefCountedWithFinalization::Finalize();
    }
    int* finalized;
};

TEST(ZRefTest, CopyCountsTwiceAndTheLastReleaseDestroysOnce)
{
    int deaths = 0;
    // The bare pointer serves to read the count while a holder lives. It must not be used after
    // the outer block.
    auto* object = new Tracked(&deaths);
    {
        ZRef<Tracked> a(object);
        {
            ZRef<Tracked> b = a;
            EXPECT_EQ(object->GetRefCount(), 2);
        }
        EXPECT_EQ(object->GetRefCount(), 1);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(ZRefTest, SelfAssignmentKeepsTheObject)
{
    int deaths = 0;
    ZRef<Tracked> a(new Tracked(&deaths));
    ZRef<Tracked>& alias = a;
    a = alias;
    // In both assignments the old and the new object are the same. Releasing the old one first
    // would take the count from 1 to 0 and destroy the object about to be kept.
    a = a.Get();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(a->GetRefCount(), 1);
}

TEST(ZRefTest, ReassigningTheLastHolderDestroysTheOldAfterCountingTheNew)
{
    int deaths = 0;
    int newCountAtOldDeath = -1;
    auto* fresh = new Tracked(&deaths);
    // The old object watches `fresh`, whose count is still zero here. Reading 1 at the old one's
    // end proves that the new reference was counted first; the reverse order would give 0.
    ZRef<Tracked> holder(new Tracked(&deaths, fresh, &newCountAtOldDeath));
    holder = fresh;
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(newCountAtOldDeath, 1);
    EXPECT_EQ(holder.Get(), fresh);
}

TEST(ZRefTest, ACopyOfAHeldObjectHasNoHolders)
{
    int deaths = 0;
    ZRef<Tracked> a(new Tracked(&deaths)), b = a, c = b;
    ASSERT_EQ(a->GetRefCount(), 3);
    // The count belongs to the holders of one object and is not copied with its content: 0 here,
    // not 3.
    Tracked copy(*a);
    EXPECT_EQ(copy.GetRefCount(), 0);
}

TEST(ZRefTest, AFinalisingObjectEndsThroughFinalize)
{
    int finalized = 0;
    {
        ZRef<Finalising> a(new Finalising(&finalized));
        ZRef<Finalising> b = a;
        b.Reset();
        EXPECT_EQ(finalized, 0);
    }
    EXPECT_EQ(finalized, 1);
}

TEST(ZRefTest, ZRefReleaseDropsOneReferenceAndLeavesTheCell)
{
    int finalized = 0;
    auto* object = new Finalising(&finalized);
    // Raised by hand to 2, as no holder is involved. The first release brings the count to 1 and
    // the second ends the object.
    ZAtomicIncrement(&object->fRefCount);
    ZAtomicIncrement(&object->fRefCount);
    Finalising* cell = object;
    ZRefRelease(&cell);
    EXPECT_EQ(finalized, 0);
    // The release does not set the pointer to null, so after the last one `cell` must not be
    // followed.
    EXPECT_EQ(cell, object);
    ZRefRelease(&cell);
    EXPECT_EQ(finalized, 1);
    Finalising* empty = nullptr;
    ZRefRelease(&empty);
}

// Handed between threads: every copy and release from eight threads, one destruction.
TEST(ZRefTest, CopiesAndReleasesFromManyThreadsDestroyOnce)
{
    int deaths = 0;
    ZRef<Tracked> shared(new Tracked(&deaths));
    std::vector<std::thread> threads;
    // Capturing by value gives each thread a holder of its own. These are gone after the joins, so
    // the count must be back at exactly 1; a lost update in the 80000 rounds would leave another
    // number or end the object early.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 10000; ++i) {
                ZRef<Tracked> copy = shared;
                ZRef<Tracked> other;
                other = copy;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared->GetRefCount(), 1);
    shared.Reset();
    EXPECT_EQ(deaths, 1);
}

} // namespace

TEST(ZRefDeathTest, UseWithoutALiveObjectEndsTheProcessWithItsReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto aborted = testing::KilledBySignal(SIGABRT);
    // The line number in the message is matched by a digit pattern, so edits to that source file
    // do not break the test.
    const char* access = "ZRef accessed with nil object or invalid reference count, ZRefCounted\\.cpp:[0-9]+";
    const char* deref = "ZRef dereferenced with nil object or invalid reference count, ZRefCounted\\.cpp:[0-9]+";
    EXPECT_EXIT(
        {
            ZRef<Tracked> empty;
            (void)empty->deaths;
        },
        aborted, access);
    // The star operator has a check and a message of its own, so it is tested apart from the
    // arrow.
    EXPECT_EXIT(
        {
            ZRef<Tracked> empty;
            (void)(*empty).deaths;
        },
        aborted, deref);
    // A holder that adopted an object whose count was never set holds no reference.
    EXPECT_EXIT(
        {
            int deaths = 0;
            auto* uncounted = new Tracked(&deaths);
            ZRef<Tracked> held = ZRef<Tracked>::Adopt(uncounted);
            (void)held->deaths;
        },
        aborted, access);
    EXPECT_EXIT(
        {
            int deaths = 0;
            auto* uncounted = new Tracked(&deaths);
            ZRef<Tracked> held = ZRef<Tracked>::Adopt(uncounted);
            (void)(*held).deaths;
        },
        aborted, deref);
}

TEST(ZRefTest, ALiveHolderPassesBothChecks)
{
    int deaths = 0;
    {
        ZRef<Tracked> held(new Tracked(&deaths));
        EXPECT_EQ(held->deaths, &deaths);
        EXPECT_EQ((*held).GetRefCount(), 1);
    }
    EXPECT_EQ(deaths, 1);
}
