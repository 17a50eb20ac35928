/*
 * A fixed number of slots holds the waiting command texts, and a drain call hands at most one of
 * them to the callback.
 */
#include "shell/CommandQueue.h"

#include <gtest/gtest.h>

#include "ShellFakes.h"

using namespace shell;

namespace {

TEST(CommandLineQueue, FirstFreeSlotAndDropWhenFull)
{
    CommandLineQueue queue;
    EXPECT_FALSE(queue.add(""));
    for (int i = 0; i < CommandLineQueue::kSlots; ++i)
        ASSERT_TRUE(queue.add(QString("t%1").arg(i)));
    EXPECT_FALSE(queue.add("dropped"));
    EXPECT_EQ(queue.count(), 50);

    // Freeing a slot in the middle of a full queue shows that the next text takes the first free
    // slot, not one at the end.
    queue.clearSlot(3);
    EXPECT_TRUE(queue.add("again"));
    EXPECT_EQ(queue.slot(3), "again");
    EXPECT_EQ(queue.firstTaken(), 0);
    queue.clear();
    EXPECT_FALSE(queue.firstTaken());
}

TEST(DrainCommandQueue, OneTextPerTickWaitingWhileBusy)
{
    CommandLineQueue queue;
    QStringList processed;
    auto process = [&](const QString& text) { processed.append(text); };

    EXPECT_EQ(drainCommandQueue(queue, false, process), 0);
    queue.add("a");
    queue.add("b");
    EXPECT_EQ(drainCommandQueue(queue, true, process), 500);
    EXPECT_TRUE(processed.isEmpty());
    EXPECT_EQ(queue.count(), 2);

    // The call that takes "b" still returns 20 although the queue is then empty. Only the
    // following call finds nothing and returns 0.
    EXPECT_EQ(drainCommandQueue(queue, false, process), 20);
    EXPECT_EQ(drainCommandQueue(queue, false, process), 20);
    EXPECT_EQ(drainCommandQueue(queue, false, process), 0);
    EXPECT_EQ(processed, (QStringList{"a", "b"}));
}

TEST(DrainCommandQueue, SlotStaysTakenWhileItsTextIsCarriedOut)
{
    CommandLineQueue queue;
    queue.add("first");
    // The callback adds a text while slot 0 is still taken, so it lands in slot 1. Clearing the
    // slot before the callback would put it in slot 0.
    drainCommandQueue(queue, false, [&](const QString&) { queue.add("arrived meanwhile"); });
    EXPECT_TRUE(queue.slot(0).isEmpty());
    EXPECT_EQ(queue.slot(1), "arrived meanwhile");
}

} // namespace
