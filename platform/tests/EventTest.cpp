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
