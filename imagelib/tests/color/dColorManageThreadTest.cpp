// Several threads converting through shared transforms while the tables change under them.
// Run under ThreadSanitizer too (a build with -fsanitize=thread).
#include "color/dColorManage.h"

#include "ProfileFixtures.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace colorfixture;

namespace {

// The converter count is also the number of registered clients, one for each thread.
constexpr int kConverters = 4;
constexpr int kRounds = 30;
constexpr size_t kPixels = 4096;

// Four threads convert through one transform while another frees its table, switches tables on and
// off, and adds and removes clients. Each result must still equal the lcms2 reference, whether it
// was computed or read from a table.
TEST(dColorManageThreads, ConvertersShareOneTransformWhileTablesAndClientsChange)
{
    Sink sink;
    dColorManage cm(true);
    cm.setLogCallback(&sink, &logHook);
    cm.setErrorCallback(&sink, &errorHook);
    const Bytes profile = rgbProfile(2.2, "Scanner RGB");

    // The threads use the addresses of these elements, so the vector must not grow after this.
    std::vector<char> clients(kConverters);
    for (char& client : clients)
        ASSERT_TRUE(cm.Register(&client, profile.data(), profile.size()));
    ASSERT_EQ(cm.transformCount(), 1);

    // Each converter cycles through a few buffers that overlap in colour, so table entries
    // are written by one thread and read by another.
    std::vector<Bytes> inputs, expected;
    for (uint32_t seed = 0; seed < 6; ++seed) {
        inputs.push_back(randomPixels(kPixels, 100 + seed));
        expected.push_back(referenceConvert(profile, nullptr, inputs.back()));
    }

    // The threads only count mismatches; the total is checked once, after they have been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> converters;
    for (int t = 0; t < kConverters; ++t) {
        converters.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Shifts the buffers between threads: input 1 goes to thread 1 in round 0 and to
                // thread 0 in round 1. Colours stored by one thread are thus looked up by another.
                const size_t which = size_t(t + round) % inputs.size();
                // A private copy, since Transform writes in place and the inputs are shared by the
                // threads.
                Bytes pixels = inputs[which];
                if (!cm.Transform(&clients[t], pixels.data(), int(kPixels), 1, false) || pixels != expected[which])
                    wrong.fetch_add(1);
            }
        });
    }
    // Tables are freed and clients come and go on the shared transform meanwhile.
    std::thread churn([&] {
        char extra[4];
        // The rounds repeat in threes: tables off, tables on, tables freed while they stay
        // enabled.
        for (int round = 0; round < 2 * kRounds; ++round) {
            // These use the converters' profile, so users of the shared transform come and go
            // while the four permanent clients keep it from being deleted.
            for (char& client : extra)
                cm.Register(&client, profile.data(), profile.size());
            if (round % 3 == 0)
                cm.setUseLuts(false);
            else if (round % 3 == 1)
                cm.setUseLuts(true);
            else
                cm.FreeLuts();
            for (char& client : extra)
                cm.UnRegister(&client);
            // The name itself is not needed; the call adds a reader that runs beside the
            // conversions.
            cm.getTransformName(&clients[0]);
            std::this_thread::yield();
        }
    });
    // The joins must come before the checks, which read the sink's errors without its mutex, and
    // before the locals captured by reference go away.
    for (std::thread& thread : converters)
        thread.join();
    churn.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(sink.errors.empty());
    EXPECT_EQ(cm.clientCount(), kConverters);
    for (char& client : clients)
        cm.UnRegister(&client);
    EXPECT_EQ(cm.transformCount(), 0);
}

// A conversion that overlaps a target switch may use the old or the new transform, but not both.
// Comparing the whole buffer with each reference catches a mixture, because such a buffer equals
// neither.
TEST(dColorManageThreads, EachConversionUsesOneWholeTransformWhileTheTargetChanges)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok()) << env.error();
    const Bytes source = rgbProfile(2.2, "Scanner RGB");
    const Bytes display = rgbProfile(1.8, "Display RGB", 0.68);
    const auto displayPath = env.path("display.icc");
    ASSERT_TRUE(fixture::writeFile(displayPath, std::string(display.begin(), display.end())));

    dColorManage cm(true);
    std::vector<char> clients(kConverters);
    for (char& client : clients)
        ASSERT_TRUE(cm.Register(&client, source.data(), source.size()));

    const Bytes input = randomPixels(kPixels, 200);
    const Bytes toSrgb = referenceConvert(source, nullptr, input);
    const Bytes toDisplay = referenceConvert(source, &display, input);
    // If both targets gave the same bytes, a wrong choice of transform could not be seen.
    ASSERT_NE(toSrgb, toDisplay);

    std::atomic<int> wrong{0};
    std::vector<std::thread> converters;
    for (int t = 0; t < kConverters; ++t) {
        converters.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                Bytes pixels = input;
                // True in rounds 4, 9, 14, 19, 24 and 29. These conversions ask for sRGB and must
                // get it whatever the target is at that moment.
                const bool toDefault = round % 5 == 4;
                if (!cm.Transform(&clients[t], pixels.data(), int(kPixels), 1, toDefault))
                    wrong.fetch_add(1);
                else if (toDefault ? pixels != toSrgb : (pixels != toSrgb && pixels != toDisplay))
                    wrong.fetch_add(1);
            }
        });
    }
    std::thread switcher([&] {
        for (int round = 0; round < kRounds; ++round) {
            // Even rounds select the display and odd ones go back to sRGB, so each call is a real
            // change. The last round, 29, leaves the default target.
            EXPECT_TRUE(cm.setTgtProfile(round % 2 == 0 ? displayPath.c_str() : ""));
            std::this_thread::yield();
        }
    });
    // The converters and the switcher use cm and the path by reference, so they must be finished
    // before this function returns.
    for (std::thread& thread : converters)
        thread.join();
    switcher.join();

    EXPECT_EQ(wrong.load(), 0);
    for (char& client : clients)
        cm.UnRegister(&client);
}

} // namespace
