#include "platform/Event.h"

#include <gtest/gtest.h>
#include <thread>

using platform::Event;

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    Event e(true, false);
    EXPECT_FALSE(e.wait(0));
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(0));
    e.reset();
    EXPECT_FALSE(e.wait(10));
}

TEST(Event, AutoResetReleasesOneWaiter)
{
    Event e(false, true);
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));
}

TEST(Event, WaitWakesWhenAnotherThreadSets)
{
    Event e(false);
    std::thread t([&] { e.set(); });
    EXPECT_TRUE(e.wait(5000));
    t.join();
}

TEST(Event, WaitAnyReturnsTheSignalledIndex)
{
    Event a(true), b(false), c(true);
    EXPECT_EQ(Event::waitAny({&a, &b, &c}, 0), Event::kTimeout);

    std::thread t([&] { b.set(); });
    EXPECT_EQ(Event::waitAny({&a, &b, &c}, 5000), 1);
    t.join();
    EXPECT_FALSE(b.isSet()) << "an auto-reset event returned by waitAny is consumed";

    c.set();
    a.set();
    EXPECT_EQ(Event::waitAny({&a, &b, &c}, 0), 0) << "the lowest signalled index wins";
    EXPECT_TRUE(a.isSet());
}

// The waiter owns the event and frees it as soon as its wait ends, as a buffer's release does
// with the buffer's available event: set must not touch the event once a waiter can have woken
// (under the thread sanitizer a late touch is reported as a race with the free).
TEST(Event, AWaiterMayFreeTheEventAsSoonAsItWakes)
{
    for (int round = 0; round < 200; ++round) {
        for (const bool manual : {true, false}) {
            auto* e = new Event(manual, false);
            std::thread waiter([e] {
                EXPECT_TRUE(e->wait(5000));
                delete e;
            });
            e->set();
            waiter.join();
        }
    }
}
