/*
 * Checks three helpers: a factory that makes objects by registered name, a stopwatch that reads a
 * replaceable clock, and a mutex that one thread may lock repeatedly. The factory's registrations
 * and the stopwatch's clock are static state that outlives a test. The stopwatch test therefore
 * puts the earlier clock back, and the factory test uses small types of its own. The mutex test
 * needs real second threads, since ownership shows only from outside the locking thread.
 */
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "classifier/fenwar/Factory.h"
#include "classifier/fenwar/Mutex.h"
#include "classifier/fenwar/Stopwatch.h"

using namespace Fenwar;

namespace {

struct Shape {
    virtual ~Shape() = default;
    virtual std::string name() const = 0;
};
struct Square : Shape {
    std::string name() const override { return "square"; }
};
struct Circle : Shape {
    std::string name() const override { return "circle"; }
};
struct Animal {
    virtual ~Animal() = default;
};
struct Cat : Animal {};
// No maker is registered for this type, which lets the test look at a product table that is still
// empty.
struct Unregistered {
    virtual ~Unregistered() = default;
};

// Registered from a static object, as the classifier's classes register themselves.
const Factory<Shape>::Registration<Square> squareRegistration("Square");

} // namespace

TEST(FactoryTest, MakersPerProductTypeAndName)
{
    // This relies on squareRegistration, which was constructed before the tests ran, so no
    // registering call precedes it here.
    EXPECT_EQ(Factory<Shape>::create("Square")->name(), "square");
    Factory<Animal>::registerMaker<Cat>("Cat");
    // Makers are kept per product type: registering "Cat" for Animal leaves Shape's table without
    // that name.
    EXPECT_EQ(Factory<Shape>::generators().count("Cat"), 0u);
    EXPECT_EQ(Factory<Animal>::generators().count("Cat"), 1u);
    EXPECT_EQ(Factory<Shape>::registry().count(typeid(Shape).name()), 1u);

    Factory<Shape>::registerMaker<Circle>("Round");
    EXPECT_EQ(Factory<Shape>::create("Round")->name(), "circle");
    Factory<Shape>::registerMaker<Square>("Round");  // replaces
    EXPECT_EQ(Factory<Shape>::create("Round")->name(), "square");
    // An unknown name yields a null pointer and not an exception, so a caller has to test the
    // result before using it.
    EXPECT_EQ(Factory<Shape>::create("Nothing"), nullptr);

    EXPECT_TRUE(Factory<Unregistered>::generators().empty());
    EXPECT_EQ(Factory<Unregistered>::registry().count(typeid(Unregistered).name()), 1u);
}

TEST(StopwatchTest, ElapsedFromTheInstalledClock)
{
    int32_t ticks = 1000;
    const Stopwatch::Clock previous = Stopwatch::setClock([&] { return ticks; });
    const Stopwatch watch;
    EXPECT_EQ(watch.elapsed(), 0.0);
    // The clock counts milliseconds and elapsed() gives seconds: (3500 - 1000) / 1000 = 2.5.
    ticks = 3500;
    EXPECT_EQ(watch.elapsed(), 2.5);

    // Across the wrap of the 32-bit tick count: one tick less than the plain difference.
    ticks = INT32_MAX - 9;
    const Stopwatch wrapping;
    // Counted modulo 2^32, the step from INT32_MAX - 9 to INT32_MIN + 10 is 20 ticks, and the
    // expected result is 19 ticks, or 0.019 seconds.
    ticks = INT32_MIN + 10;
    EXPECT_DOUBLE_EQ(wrapping.elapsed(), 0.019);
    // The installed clock refers to the local variable ticks, so it must be gone before this
    // function returns. The stopwatch below also needs the previous clock.
    Stopwatch::setClock(previous);

    const Stopwatch real;
    EXPECT_GE(real.elapsed(), 0.0);
    EXPECT_LT(real.elapsed(), 3600.0);
}

TEST(MutexTest, RecursiveAndExclusive)
{
    const std::unique_ptr<Mutex> m = MutexFactory::instance().create();
    EXPECT_EQ(&MutexFactory::instance(), &MutexFactory::instance());
    EXPECT_FALSE(m->isLocked());
    m->lock();
    m->lock();  // the same thread again does not block
    EXPECT_EQ(m->lockCount(), 2);
    bool otherGotIt = true;
    int otherCount = -1;
    // The attempt has to come from a second thread, because the owning thread would simply be
    // given the lock a third time.
    std::thread other([&] {
        otherGotIt = m->try_lock();
        otherCount = m->lockCount();
    });
    // Joining first makes the other thread's writes to the two variables visible and keeps the
    // reads below from racing with them.
    other.join();
    EXPECT_FALSE(otherGotIt);
    // The count is the calling thread's own: the main thread holds two locks at this moment, yet
    // the other thread sees 0.
    EXPECT_EQ(otherCount, 0);
    // Each lock needs its own unlock. With one left out, the thread started below would wait
    // forever for the mutex and join() would never return.
    m->unlock();
    m->unlock();
    EXPECT_FALSE(m->isLocked());
    std::thread later([&] {
        std::lock_guard<Mutex> guard(*m);
        otherGotIt = m->isLocked();
    });
    later.join();
    // The first thread left this variable false, so true can only come from the second thread
    // having taken the lock.
    EXPECT_TRUE(otherGotIt);
}
