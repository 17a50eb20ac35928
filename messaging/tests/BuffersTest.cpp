/*
 * Exercises the virtual, heap and managed buffers through their common interface, then the block
 * layout of the managed heap. The buffer tests follow a use from Lock to Unlock and check the
 * available event, the reference count and what a release does while a user remains. Much of the
 * internal state is seen only through the log, so the fixture flushes the logger and picks values
 * out of the text of x.log. Managed buffers share one static heap, which LayDownHeap has to set up
 * before the first Allocate; each managed-heap test lays down its own size so that block positions
 * are predictable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "LoggerTestSupport.h"
#include "messaging/QvkHeapBuffer.h"
#include "messaging/QvkManagedBuffer.h"
#include "messaging/QvkVirtualBuffer.h"

using namespace logtest;

namespace {

class BuffersTest : public fixture::TempEnvTest {
protected:
    // Flushes first, so that lines still queued in the logger are in the file when it is read.
    std::vector<std::string> Logged()
    {
        logger->Flush();
        return Lines((env.stateDir() / "x.log").string());
    }
    // Returns the matching lines from behind the ") N " mark on, which drops the prefix; part
    // should therefore pick out lines that carry this mark.
    std::vector<std::string> Containing(const std::string& part)
    {
        std::vector<std::string> found;
        for (const auto& line : Logged())
            if (line.find(part) != std::string::npos)
                found.push_back(line.substr(line.find(") N ") + 4));
        return found;
    }
    // The initialiser uses env from the base fixture, which is constructed before this member.
    ZRef<QvkLogger> logger = MakeLogger(env.stateDir().string(), "x.log", 1);
};

template <class Buffer>
void LockTwiceUnlockTwice(iMemoryBuffer& buffer)
{
    // The count runs 1, 2, 1, 0. The event is cleared by the first Lock and set again only by the
    // Unlock that brings the count back to 0. The null holders are there for the "by Unknown"
    // lines that the caller counts.
    EXPECT_EQ(buffer.Lock("reader"), kBufferOk);
    EXPECT_FALSE(buffer.GetAvailableEvent()->isSet());
    EXPECT_EQ(buffer.Lock(nullptr), kBufferOk);
    EXPECT_EQ(buffer.Unlock("reader"), kBufferOk);
    EXPECT_FALSE(buffer.GetAvailableEvent()->isSet());
    EXPECT_EQ(buffer.Unlock(nullptr), kBufferOk);
    EXPECT_TRUE(buffer.GetAvailableEvent()->isSet());
}

TEST_F(BuffersTest, TheUseCountOfEachKind)
{
    // Both tables are indexed by kind in the order of buffers below, since each class words its
    // event messages differently.
    const char* reset[] = {"now in use by reader", "resetting available event", "now in use by reader"};
    const char* set[] = {"available (Qvk", "Setting available event", "available (Qvk"};
    ASSERT_TRUE(QvkManagedBuffer::LayDownHeap(4096));
    ZRef<iMemoryBuffer> buffers[] = {ZRef<iMemoryBuffer>(new QvkVirtualBuffer(logger.Get())),
                                     ZRef<iMemoryBuffer>(new QvkHeapBuffer(logger.Get())),
                                     ZRef<iMemoryBuffer>(new QvkManagedBuffer(logger.Get()))};
    for (int kind = 0; kind < 3; ++kind) {
        ASSERT_EQ(buffers[kind]->Allocate(100), kBufferOk);
        LockTwiceUnlockTwice<iMemoryBuffer>(*buffers[kind]);
        const auto counts = Containing("Lock count: ");
        std::vector<std::string> numbers;
        // "Lock count: " is 12 characters long. In "Lock count: 2 by reader" the number starts at
        // 12 and " by " at 13, so the length is 13 - 0 - 12 = 1.
        for (const auto& line : counts)
            numbers.push_back(line.substr(line.find("Lock count: ") + 12, line.find(" by ") - line.find("Lock count: ") - 12));
        EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "1", "0"})) << kind;
        // One line for two Locks: only the step from 0 to 1 touches the event, as only the step
        // from 1 to 0 sets it.
        EXPECT_EQ(Containing(reset[kind]).size(), 1u) << kind;
        EXPECT_EQ(Containing(set[kind]).size(), 1u) << kind;
        EXPECT_EQ(Containing("by Unknown").size(), 2u) << kind;
        buffers[kind].Reset();
        // Containing searches the whole file, so it is emptied before the next kind is counted.
        ASSERT_TRUE(fixture::writeFile(env.stateDir() / "x.log", ""));
    }
}

TEST_F(BuffersTest, ReleaseWaitsForTheLastUserAndGivesUpWith85)
{
    ZRef<QvkHeapBuffer> buffer(new QvkHeapBuffer(logger.Get()));
    ASSERT_EQ(buffer->Allocate(64), kBufferOk);
    buffer->Lock("viewer");
    // A short wait lets the release time out quickly while the viewer still holds its use.
    buffer->SetAvailableWaitMs(20);
    EXPECT_EQ(buffer->Deallocate(), kBufferStillInUse);
    // A release that gave up has freed nothing: the block is still there and writable for its
    // user.
    ASSERT_NE(buffer->GetData(), nullptr);
    std::memset(buffer->GetData(), 1, 64);

    buffer->SetAvailableWaitMs(QvkBufferBase::kAvailableWaitMs);
    int32_t released = 0;
    std::thread owner([&] { released = buffer->Deallocate(); });
    // This may run before or after the owner thread enters Deallocate; the release has to succeed
    // either way.
    buffer->Unlock("viewer");
    owner.join();
    EXPECT_EQ(released, kBufferOk);
    EXPECT_EQ(buffer->GetData(), nullptr);
    EXPECT_EQ(buffer->GetSize(), 0u);
    // Releasing a buffer that holds no memory counts as success.
    EXPECT_EQ(buffer->Deallocate(), kBufferOk);
}

TEST_F(BuffersTest, AUserKeepsTheBufferAliveUntilItsUnlock)
{
    ZRef<iMemoryBuffer> owner(new QvkHeapBuffer(logger.Get()));
    ASSERT_EQ(owner->Allocate(32), kBufferOk);
    // A raw pointer adds no reference, so the 2 below is the owner's reference plus the one taken
    // by Lock.
    iMemoryBuffer* user = owner.Get();
    user->Lock("late user");
    EXPECT_EQ(user->GetRefCount(), 2);
    owner.Reset(); // the owner lets go while the user still reads
    std::memset(user->GetData(), 7, user->GetSize());
    EXPECT_EQ(user->GetRefCount(), 1);
    // The user's reference is the last one, so user dangles after this call and must not be used
    // again.
    user->Unlock("late user"); // the last touch ends it
}

// A buffer no reference holds belongs to its owner: its uses come and go, the buffer stays
// (under ASan a self-deletion here is a bad free of a stack object).
TEST_F(BuffersTest, AnUncountedBufferOutlivesItsLastUnlock)
{
    ASSERT_TRUE(QvkManagedBuffer::LayDownHeap(4096));
    QvkVirtualBuffer virtualBuffer(logger.Get());
    QvkHeapBuffer heapBuffer(logger.Get());
    QvkManagedBuffer managedBuffer(logger.Get());
    iMemoryBuffer* buffers[] = {&virtualBuffer, &heapBuffer, &managedBuffer};
    for (iMemoryBuffer* buffer : buffers) {
        ASSERT_EQ(buffer->Allocate(48), kBufferOk);
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(buffer->Lock("plain"), kBufferOk);
            // Lock takes a reference only on a buffer that is already counted. Had it raised 0 to
            // 1 here, the matching Unlock would drop it to 0 and delete a stack object.
            EXPECT_EQ(buffer->GetRefCount(), 0);
            ASSERT_EQ(buffer->Unlock("plain"), kBufferOk);
            EXPECT_EQ(buffer->GetRefCount(), 0);
            EXPECT_TRUE(buffer->GetAvailableEvent()->isSet());
        }
        std::memset(buffer->GetData(), 3, buffer->GetSize());
        EXPECT_EQ(buffer->Deallocate(), kBufferOk);
    }
}

// The owner of a buffer that no reference holds ends it as soon as its release has waited for
// the last user: the user's Unlock must not touch the buffer once the available event is set
// (under the thread sanitizer a late touch is reported as a race with the owner's free).
TEST_F(BuffersTest, TheOwnerMayEndAnUncountedBufferAsSoonAsTheLastUserUnlocks)
{
    ASSERT_TRUE(QvkManagedBuffer::LayDownHeap(1 << 16));
    using Make = iMemoryBuffer* (*)(iLogger*);
    // Each lambda names its return type, because a lambda returning the derived pointer would not
    // convert to Make.
    const Make kinds[] = {[](iLogger* l) -> iMemoryBuffer* { return new QvkVirtualBuffer(l); },
                          [](iLogger* l) -> iMemoryBuffer* { return new QvkHeapBuffer(l); },
                          [](iLogger* l) -> iMemoryBuffer* { return new QvkManagedBuffer(l); }};
    for (int kind = 0; kind < 3; ++kind) {
        // Repeated so that the owner's delete and the user's Unlock meet in varying orders.
        for (int round = 0; round < 100; ++round) {
            iMemoryBuffer* buffer = kinds[kind](logger.Get());
            ASSERT_EQ(buffer->Allocate(64), kBufferOk) << kind;
            // The use has to begin before the owner thread starts; otherwise the delete could
            // finish first and Lock would run on freed memory.
            ASSERT_EQ(buffer->Lock("user"), kBufferOk);
            ASSERT_EQ(buffer->GetRefCount(), 0);
            std::thread owner([buffer] { delete buffer; }); // the release waits for the Unlock
            EXPECT_EQ(buffer->Unlock("user"), kBufferOk);
            owner.join();
        }
    }
}

TEST_F(BuffersTest, VirtualBufferSizesAndReplacement)
{
    ZRef<QvkVirtualBuffer> buffer(new QvkVirtualBuffer(logger.Get()));
    EXPECT_EQ(buffer->Allocate(0), kBufferRefused);
    EXPECT_EQ(buffer->GetSize(), 0u);
    const auto lines = Logged();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("E VirtualAlloc failed.  Size requested: 0  GetLastError = 22 (QvkVirtualBuffer - ") != std::string::npos;
    }));
    ASSERT_EQ(buffer->Allocate(5000), kBufferOk);
    EXPECT_EQ(buffer->GetSize(), 5000u);
    std::memset(buffer->GetData(), 3, 5000);
    // Allocating again on a buffer that holds memory releases the old block first, which the log
    // line with size 5000 shows.
    ASSERT_EQ(buffer->Allocate(100), kBufferOk);
    EXPECT_EQ(Containing("deallocated (size: 5000)").size(), 1u);
    EXPECT_EQ(buffer->GetSize(), 100u);
}

class ManagedHeapTest : public BuffersTest {
protected:
    // Allocates a managed block of n bytes. The caller keeps the returned reference for as long as
    // the block must stay in place. EXPECT is used because ASSERT needs a function returning void.
    ZRef<QvkManagedBuffer> Take(uint32_t n)
    {
        ZRef<QvkManagedBuffer> b(new QvkManagedBuffer(logger.Get()));
        EXPECT_EQ(b->Allocate(n), kBufferOk) << n;
        return b;
    }
    // The "Size (%d)" of every block of the last dump, with its allocated flag.
    std::vector<std::pair<int, int>> LastDump()
    {
        std::vector<std::pair<int, int>> blocks;
        for (const auto& line : Logged()) {
            // Each dump starts with this heading, so clearing here leaves the blocks of the last
            // one.
            if (line.find("Dumping heap blocks") != std::string::npos)
                blocks.clear();
            const size_t a = line.find("Allocated (");
            if (a == std::string::npos)
                continue;
            const size_t s = line.find("Size (");
            // 11 and 6 are the lengths of "Allocated (" and "Size ("; atoi stops at the closing
            // parenthesis.
            blocks.emplace_back(std::atoi(line.c_str() + a + 11), std::atoi(line.c_str() + s + 6));
        }
        return blocks;
    }
};

TEST_F(ManagedHeapTest, FirstFitPassesOverABlockTooSmallForTheFrame)
{
    ASSERT_TRUE(QvkManagedBuffer::LayDownHeap(2000));
    const uint32_t n = 40;
    // With n = 40, p has 67 bytes and r has 68. Carving 40 bytes out of a free block also needs 28
    // for the header of the remainder, 68 in all, so p is one byte short and r fits with a 0-byte
    // remainder. q and s stay in use so that p and r do not merge with their neighbours.
    auto p = Take(n + 27), q = Take(10), r = Take(n + 28), s = Take(10);
    uint8_t* rData = r->GetData();
    ASSERT_EQ(p->Deallocate(), kBufferOk);
    ASSERT_EQ(r->Deallocate(), kBufferOk);
    auto taken = Take(n);
    EXPECT_EQ(taken->GetData(), rData);
    ASSERT_EQ(q->Deallocate(), kBufferOk); // merges with the free block before it
    const auto blocks = LastDump();
    // [p+q free: (n+27)+10+28] [taken n] [0-byte free] [s 10] [rest free]
    ASSERT_GE(blocks.size(), 5u);
    EXPECT_EQ(blocks[0], std::make_pair(0, int(n + 27 + 10 + 28)));
    EXPECT_EQ(blocks[1], std::make_pair(1, int(n)));
    EXPECT_EQ(blocks[2], std::make_pair(0, 0));
    EXPECT_EQ(blocks[3], std::make_pair(1, 10));
}

TEST_F(ManagedHeapTest, FreeingBetweenTwoFreeBlocksLeavesOneOfTheSumPlus56)
{
    ASSERT_TRUE(QvkManagedBuffer::LayDownHeap(2000));
    // d separates c from the free rest of the heap, so that only a, b and c can merge.
    auto a = Take(100), b = Take(200), c = Take(300), d = Take(50);
    a->Deallocate();
    c->Deallocate();
    b->Deallocate();
    const auto blocks = LastDump();
    ASSERT_GE(blocks.size(), 2u);
    // Freeing b joins both neighbours, and the two 28-byte headers that vanish become usable
    // space: 600 + 56 = 656.
    EXPECT_EQ(blocks[0], std::make_pair(0, 100 + 200 + 300 + 56));
    EXPECT_EQ(blocks[1], std::make_pair(1, 50));
    // The managed heap grants a request for 0 bytes, which the virtual buffer refuses.
    EXPECT_EQ(Take(0)->GetSize(), 0u);
}

TEST_F(ManagedHeapTest, ACorruptedGuardIsReportedByTheNextDump)
{
    ASSERT_TRUE(QvkManagedBuffer::LayDownHeap(1000));
    auto a = Take(16), b = Take(16);
    // Overwrites the first four bytes of the header that lies directly before a's data.
    std::memcpy(a->GetData() - QvkManagedBuffer::kHeaderBytes, "XXXX", 4);
    // The release of b itself succeeds; the dump it makes walks the blocks and reports a's header.
    EXPECT_EQ(b->Deallocate(), kBufferOk);
    std::vector<std::string> errors;
    logger->TakeRecentErrors(errors);
    ASSERT_EQ(errors.size(), 1u);
    // The address varies, so only the text before and after it is compared.
    EXPECT_EQ(errors[0].rfind("Header (0x", 0), 0u);
    EXPECT_NE(errors[0].find(") corrupted."), std::string::npos);
}

TEST_F(ManagedHeapTest, ReleaseWaitsForTheLastUserLikeTheOtherBuffers)
{
    ASSERT_TRUE(QvkManagedBuffer::LayDownHeap(1000));
    auto held = Take(100);
    held->Lock("viewer");
    held->SetAvailableWaitMs(20);
    EXPECT_EQ(held->Deallocate(), kBufferStillInUse);
    EXPECT_NE(held->GetData(), nullptr);
    held->Unlock("viewer");
    // The release that timed out changed nothing, so a later one succeeds once the user is gone.
    EXPECT_EQ(held->Deallocate(), kBufferOk);
    EXPECT_EQ(held->GetData(), nullptr);
}

TEST_F(ManagedHeapTest, AChainOfMoreThan10000BlocksCountsAsALoop)
{
    // A 0-byte block costs only its 28-byte header, so 10001 of them take 280028 bytes; the other
    // 28 are the header of the free block at the end.
    ASSERT_TRUE(QvkManagedBuffer::LayDownHeap(10001 * 28 + 28));
    // Keeps messages with a detail level above 0 out of the log during the 10001 allocations.
    logger->SetLevel(0);
    std::vector<ZRef<QvkManagedBuffer>> buffers;
    for (int i = 0; i < 10001; ++i)
        buffers.push_back(Take(0));
    EXPECT_EQ(buffers.front()->InternalDumpHeapHeaders(), kBufferFailed);
    std::vector<std::string> errors;
    logger->TakeRecentErrors(errors);
    EXPECT_EQ(errors, std::vector<std::string>{"InternalDumpHeapHeaders encountered loop"});
    ZRef<QvkManagedBuffer> none(new QvkManagedBuffer(logger.Get()));
    // The last free block has 0 bytes left, so even one byte is refused.
    EXPECT_EQ(none->Allocate(1), kBufferRefused);
}

TEST_F(ManagedHeapTest, NoHeapOrNoRoomRefusesWith2)
{
    ASSERT_TRUE(QvkManagedBuffer::LayDownHeap(100));
    ZRef<QvkManagedBuffer> big(new QvkManagedBuffer(logger.Get()));
    EXPECT_EQ(big->Allocate(100), kBufferRefused);
    // Adding the 28-byte header in 32 bits would wrap to 12, which would seem to fit; the request
    // has to be refused all the same.
    EXPECT_EQ(big->Allocate(0xFFFFFFF0u), kBufferRefused);
    bool warned = false;
    for (const auto& line : Logged())
        warned |= line.find("W Unable to find a memory block large enough.  Size requested: 100 (QvkManagedBuffer - 127)") != std::string::npos;
    EXPECT_TRUE(warned);
}

} // namespace
