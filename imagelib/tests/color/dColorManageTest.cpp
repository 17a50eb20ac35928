/*
 * Drives dColorManage through its public calls and compares converted pixels byte for byte with
 * direct lcms2 conversions, and messages with what a Sink received. A client is just an address:
 * Register ties it to a source profile, Transform converts pixels in place for it, and UnRegister
 * releases it. Clients with equal profile bytes share one source profile and one transform, while
 * the target profile is common to the whole manager. Tests unregister what they registered,
 * because a manager destroyed with clients left reports errors.
 */
#include "color/dColorManage.h"

#include "ProfileFixtures.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace colorfixture;

namespace {

const std::string kNoEnhancement = "Enhancement won't be performed for this client.";

// A manager whose messages land in a sink (messages flow only while a log callback is set).
struct Manager {
    // The flag decides whether conversions may go through lookup tables; tests that pass false
    // compare or exercise the direct path.
    explicit Manager(bool useLuts = true) : cm(std::make_unique<dColorManage>(useLuts))
    {
        cm->setLogCallback(&sink, &logHook);
        cm->setErrorCallback(&sink, &errorHook);
    }
    // Must stay declared before cm: members are destroyed in reverse order, and the manager's
    // destructor can still report into the sink.
    Sink sink;
    std::unique_ptr<dColorManage> cm;
};

// Works on its own copy, so the caller can reuse the same input for several conversions. The
// pixels go in as a single row, 6000 bytes giving width 2000 and height 1. A failed Transform is
// recorded without stopping the test, and the buffer is returned as it then is.
Bytes converted(dColorManage& cm, const void* client, Bytes pixels, bool toDefault = false)
{
    EXPECT_TRUE(cm.Transform(client, pixels.data(), static_cast<int>(pixels.size() / 3), 1, toDefault));
    return pixels;
}

// Just the addresses matter; the values are not read. The tests can share them because each one
// has its own manager.
int clientA, clientB, clientC;

TEST(dColorManage, ClientsWithTheSameProfileShareOneTransformUntilTheLastLeaves)
{
    Manager m;
    const Bytes profile = rgbProfile(2.2, "Scanner RGB");
    ASSERT_TRUE(m.cm->Register(&clientA, profile.data(), profile.size()));
    ASSERT_TRUE(m.cm->Register(&clientB, profile.data(), profile.size()));
    EXPECT_EQ(m.cm->clientCount(), 2);
    EXPECT_EQ(m.cm->sourceProfileCount(), 1);
    // Two clients, one transform: this is the sharing that the removals below have to respect.
    EXPECT_EQ(m.cm->transformCount(), 1);
    EXPECT_EQ(m.cm->getSourceProfileName(&clientA)->str(), "Scanner RGB");
    EXPECT_EQ(m.cm->getTransformName(&clientB)->str(), "Scanner RGB ** to ** sRGB");
    EXPECT_TRUE(m.sink.logged("dColorManage:AddSourceProfile: Source profile 'Scanner RGB' added. Source profile count=1"));
    EXPECT_TRUE(m.sink.logged("dColorManage:AddTransform: Transform 'Scanner RGB ** to ** sRGB' added. Transform count=1"));
    EXPECT_TRUE(m.sink.logged("dColorManage:Register: New client added: Total client count=2"));

    const Bytes pixels = randomPixels(2000, 1);
    const Bytes expected = referenceConvert(profile, nullptr, pixels);
    EXPECT_EQ(converted(*m.cm, &clientA, pixels), expected);

    // Emptied here so that the messages checked from now on come from the removals and not from
    // the registrations above.
    m.sink.clear();
    EXPECT_TRUE(m.cm->UnRegister(&clientA));
    // clientB still uses the transform, so removing clientA must neither delete it nor log a
    // deletion.
    EXPECT_EQ(m.cm->transformCount(), 1);
    EXPECT_EQ(m.sink.countLogsStartingWith("dColorManage:DelTransform"), 0);
    EXPECT_TRUE(m.sink.logged("dColorManage:UnRegister: Client removed: Total client count=1"));
    EXPECT_EQ(converted(*m.cm, &clientA, pixels), pixels) << "a client that left is not converted";
    EXPECT_EQ(converted(*m.cm, &clientB, pixels), expected);

    // The last user leaves, so the transform and the source profile go with it.
    EXPECT_TRUE(m.cm->UnRegister(&clientB));
    EXPECT_EQ(m.cm->clientCount(), 0);
    EXPECT_EQ(m.cm->sourceProfileCount(), 0);
    EXPECT_EQ(m.cm->transformCount(), 0);
    EXPECT_TRUE(m.sink.logged("dColorManage:DelTransform: Transform 'Scanner RGB ** to ** sRGB' deleted. Transform count=0"));
    EXPECT_TRUE(m.sink.logged("dColorManage:DelSourceProfile: Source profile 'Scanner RGB' deleted. Source profile count=0"));
    EXPECT_TRUE(m.sink.logged("dColorManage:UnRegister: Client removed: Total client count=0"));
    // After removal the names are empty optionals, not empty strings, which is how a test can tell
    // whether a client is known.
    EXPECT_FALSE(m.cm->getSourceProfileName(&clientB).has_value());
    EXPECT_FALSE(m.cm->getTransformName(&clientB).has_value());
    EXPECT_TRUE(m.sink.errors.empty());
}

// Registrations are counted per client. Two calls for one address give a client count of 1, the
// first UnRegister leaves the client in place, and the second removes it together with its
// transform.
TEST(dColorManage, RegisteringTwiceNeedsTwoUnRegisters)
{
    Manager m;
    const Bytes profile = srgbProfile("Twice");
    ASSERT_TRUE(m.cm->Register(&clientA, profile.data(), profile.size()));
    ASSERT_TRUE(m.cm->Register(&clientA, profile.data(), profile.size()));
    EXPECT_EQ(m.cm->clientCount(), 1);
    m.cm->UnRegister(&clientA);
    EXPECT_TRUE(m.cm->getTransformName(&clientA).has_value());
    m.cm->UnRegister(&clientA);
    EXPECT_FALSE(m.cm->getTransformName(&clientA).has_value());
    EXPECT_EQ(m.cm->transformCount(), 0);
}

TEST(dColorManage, DifferentProfilesWithTheSameDescriptionDoNotShare)
{
    Manager m;
    const Bytes first = rgbProfile(2.2, "Scanner RGB");
    const Bytes second = rgbProfile(1.8, "Scanner RGB");
    // Guards the fixture: with identical bytes the two clients would rightly share, and the counts
    // of 2 below would fail for the wrong reason.
    ASSERT_NE(first, second);
    ASSERT_TRUE(m.cm->Register(&clientA, first.data(), first.size()));
    ASSERT_TRUE(m.cm->Register(&clientB, second.data(), second.size()));
    // Sharing goes by profile content. Had the description been the key, both counts would be 1
    // and clientB would get the colours of gamma 2.2.
    EXPECT_EQ(m.cm->sourceProfileCount(), 2);
    EXPECT_EQ(m.cm->transformCount(), 2);
    EXPECT_EQ(*m.cm->getTransformName(&clientA), *m.cm->getTransformName(&clientB)) << "names are for messages only";

    const Bytes pixels = randomPixels(3000, 2);
    const Bytes expectFirst = referenceConvert(first, nullptr, pixels);
    const Bytes expectSecond = referenceConvert(second, nullptr, pixels);
    // Without a visible difference between the two references, the checks below could not notice
    // swapped transforms.
    ASSERT_NE(expectFirst, expectSecond);
    EXPECT_EQ(converted(*m.cm, &clientA, pixels), expectFirst);
    EXPECT_EQ(converted(*m.cm, &clientB, pixels), expectSecond);

    // Both transforms bear the same name, so this shows that removal takes the one belonging to
    // clientA and leaves the other working.
    m.cm->UnRegister(&clientA);
    EXPECT_EQ(converted(*m.cm, &clientB, pixels), expectSecond);
    m.cm->UnRegister(&clientB);
}

struct LutCase {
    // Becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores.
    const char* name;
    // A plain function pointer; the lambdas in the instantiation convert to it because they
    // capture nothing. The profile is built when the test runs.
    Bytes (*profile)();
};

class LookupTable : public ::testing::TestWithParam<LutCase> {};

// Runs the same pixels through a manager with tables and one without, and holds both to the lcms2
// reference. A table must therefore be exact: an approximation that is off by one in a single
// channel fails.
TEST_P(LookupTable, OutputEqualsADirectTransformForRandomPixels)
{
    const Bytes profile = GetParam().profile();
    const Bytes pixels = randomPixels(10000, 3);
    const Bytes expected = referenceConvert(profile, nullptr, pixels);
    // A failed reference conversion is empty, so this stops the test before it compares against
    // nothing.
    ASSERT_EQ(expected.size(), pixels.size());

    Manager withLuts(true);
    Manager direct(false);
    ASSERT_TRUE(withLuts.cm->Register(&clientA, profile.data(), profile.size()));
    ASSERT_TRUE(direct.cm->Register(&clientA, profile.data(), profile.size()));

    EXPECT_EQ(converted(*direct.cm, &clientA, pixels), expected);
    // With tables switched off, converting must not create one.
    EXPECT_FALSE(direct.cm->hasLut(&clientA));

    // The first call has to compute its colours and fill the table; the second repeats the same
    // input, so its result depends on what was stored.
    EXPECT_EQ(converted(*withLuts.cm, &clientA, pixels), expected) << "first fill";
    EXPECT_TRUE(withLuts.cm->hasLut(&clientA));
    EXPECT_EQ(converted(*withLuts.cm, &clientA, pixels), expected) << "read from the table";

    // Half known colours, half new ones, in one call.
    Bytes mixed(pixels.begin(), pixels.begin() + 3 * 5000);
    // Seed 4 differs from seed 3, which produced the first 5000 pixels, but this half also begins
    // with the same black, white and grey. The call thus mixes stored and new colours within the
    // halves too, and each result must land at its own pixel position.
    const Bytes fresh = randomPixels(5000, 4);
    mixed.insert(mixed.end(), fresh.begin(), fresh.end());
    EXPECT_EQ(converted(*withLuts.cm, &clientA, mixed), referenceConvert(profile, nullptr, mixed));

    // A 2-D call converts width x height pixels.
    Bytes block = randomPixels(64 * 32, 5);
    const Bytes blockExpected = referenceConvert(profile, nullptr, block);
    // 64 x 32 is 2048 pixels, or 6144 bytes. Using the width alone would convert 64 pixels and
    // leave the rest as they were.
    ASSERT_TRUE(withLuts.cm->Transform(&clientA, block.data(), 64, 32, false));
    EXPECT_EQ(block, blockExpected);

    withLuts.cm->UnRegister(&clientA);
    direct.cm->UnRegister(&clientA);
}

INSTANTIATE_TEST_SUITE_P(dColorManage, LookupTable,
                         ::testing::Values(LutCase{"Gamma22", [] { return rgbProfile(2.2, "Adobe-like RGB"); }},
                                           LutCase{"sRGB", [] { return srgbProfile(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// An all-zero result is the one that a table could mistake for an entry not yet filled. The first
// of the three rounds meets an unused table, the later ones meet what it left behind.
TEST(dColorManage, ColoursThatConvertToBlackStayBlack)
{
    Manager m;
    const Bytes profile = rgbProfile(2.2, "Adobe-like RGB");
    ASSERT_TRUE(m.cm->Register(&clientA, profile.data(), profile.size()));
    const Bytes black(3 * 16, 0);
    // Checks the premise that black really converts to black with this profile.
    ASSERT_EQ(referenceConvert(profile, nullptr, black), black);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(converted(*m.cm, &clientA, black), black);
    m.cm->UnRegister(&clientA);
}

TEST(dColorManage, SwitchingTablesOffFreesThemAndStillConverts)
{
    Manager m;
    const Bytes profile = rgbProfile(2.2, "Adobe-like RGB");
    ASSERT_TRUE(m.cm->Register(&clientA, profile.data(), profile.size()));
    const Bytes pixels = randomPixels(500, 6);
    const Bytes expected = referenceConvert(profile, nullptr, pixels);
    EXPECT_EQ(converted(*m.cm, &clientA, pixels), expected);
    EXPECT_TRUE(m.cm->hasLut(&clientA));

    // Switching off must free the existing table at once, not at the next conversion, so hasLut is
    // checked before any pixels are converted.
    m.cm->setUseLuts(false);
    EXPECT_FALSE(m.cm->useLuts());
    EXPECT_FALSE(m.cm->hasLut(&clientA));
    EXPECT_TRUE(m.sink.logged("dColorManage:FreeLuts: All transforms luts are deleted."));
    EXPECT_EQ(converted(*m.cm, &clientA, pixels), expected);
    EXPECT_FALSE(m.cm->hasLut(&clientA));

    // A conversion comes before the hasLut check, since a table appears by converting. Its content
    // must be built afresh, the old one having been freed.
    m.cm->setUseLuts(true);
    EXPECT_EQ(converted(*m.cm, &clientA, pixels), expected);
    EXPECT_TRUE(m.cm->hasLut(&clientA));
    m.cm->UnRegister(&clientA);
}

// ---------------------------------------------------------------------------------------
// Registration edge cases

struct RegisterCase {
    const char* name;
    // Selects a null client; otherwise the address of clientA is used.
    bool nullClient;
    Bytes (*bytes)();
    // The value Register returns. It is true when there was nothing to do, so true alone does not
    // mean that the client was added.
    bool expected;
    int code; // 0: nothing reported
    // Messages in the order in which they must arrive: the inner step that failed first, then
    // Register's own. They all carry the code above.
    std::vector<std::string> errors;
};

class RegisterEdge : public ::testing::TestWithParam<RegisterCase> {};

// Whatever Register returns, these inputs must leave the manager empty, and later calls for the
// client must succeed without touching pixels. An application can thus go on unenhanced after a
// refusal.
TEST_P(RegisterEdge, GivesThePartResultWithoutConverting)
{
    const RegisterCase& c = GetParam();
    Manager m;
    const Bytes bytes = c.bytes();
    const void* client = c.nullClient ? nullptr : &clientA;
    // An empty vector is passed as a null pointer with size 0, which keeps this case apart from a
    // valid pointer with count 0, tested further down.
    EXPECT_EQ(m.cm->Register(client, bytes.empty() ? nullptr : bytes.data(), bytes.size()), c.expected);
    EXPECT_EQ(m.cm->clientCount(), 0);
    EXPECT_EQ(m.cm->sourceProfileCount(), 0);
    EXPECT_EQ(m.cm->transformCount(), 0);
    if (c.code == 0) {
        EXPECT_TRUE(m.sink.errors.empty());
    } else {
        // Has to stop the test on a mismatch, because the loop indexes the received errors by the
        // expected count.
        ASSERT_EQ(m.sink.errors.size(), c.errors.size());
        for (size_t i = 0; i < c.errors.size(); ++i) {
            EXPECT_EQ(m.sink.errors[i].first, c.code);
            EXPECT_EQ(m.sink.errors[i].second, c.errors[i]);
        }
        EXPECT_EQ(m.cm->messenger().getLastErrorCode(), c.code);
    }
    const Bytes pixels = randomPixels(100, 7);
    Bytes copy = pixels;
    EXPECT_TRUE(m.cm->Transform(client, copy.data(), 100, 1, false));
    EXPECT_EQ(copy, pixels);
    // Removing a client that was not added is accepted and returns true, so callers need not
    // remember whether Register succeeded.
    EXPECT_TRUE(m.cm->UnRegister(client));
}

Bytes noBytes()
{
    return {};
}
// A fixed byte pattern, the same on each run: it starts 7, 138, 13, the last from 2 * 131 + 7 =
// 269 reduced modulo 256. At 4096 bytes it is longer than an ICC header, so the content gets it
// refused and not its length.
Bytes garbage()
{
    Bytes b(4096);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 131 + 7);
    return b;
}
Bytes truncatedProfile()
{
    Bytes b = rgbProfile(2.2, "Cut");
    // Keeps the 128-byte header, the 4-byte tag count and 68 bytes of the tag table. With 12 bytes
    // per entry that is five entries and part of a sixth, so the header looks right while the tag
    // data is gone.
    b.resize(200);
    return b;
}
Bytes badSignature()
{
    Bytes b = rgbProfile(2.2, "Unsigned");
    // Offset 36 is the first of the four signature bytes, so they now read "xcsp"; the rest of the
    // profile stays intact.
    b[36] = 'x'; // "acsp" marks an ICC profile
    return b;
}
Bytes hugeTagCount()
{
    Bytes b = rgbProfile(2.2, "Tags");
    // The tag count follows the 128-byte header as a big-endian 32-bit number. It now claims
    // 4294967295 tags, far more than the data could hold.
    b[128] = b[129] = b[130] = b[131] = 0xff;
    return b;
}
Bytes validProfile()
{
    return rgbProfile(2.2, "Valid");
}

const std::string kOpenFailed = "dColorManage:AddSourceProfile: LCMS open profile from memory failed.";
// Built from kNoEnhancement, which must stay defined above it: strings in one source file are
// initialised in order of definition.
const std::string kCannotAddSource = "dColorManage:Register: Cannot add source profile. " + kNoEnhancement;

// The gray profile differs from the other refusals: it opens, so the failure comes one step later,
// at the transform, with code 2005 instead of 2004. The source profile added just before has to be
// taken out again for the count to be 0. The two spaces after "Cannot add transform." are part of
// the expected text.
INSTANTIATE_TEST_SUITE_P(
    dColorManage, RegisterEdge,
    ::testing::Values(RegisterCase{"NullClient", true, &validProfile, true, 0, {}},
                      RegisterCase{"NoBytes", false, &noBytes, true, 0, {}},
                      RegisterCase{"Garbage", false, &garbage, false, 2004, {kOpenFailed, kCannotAddSource}},
                      RegisterCase{"Truncated", false, &truncatedProfile, false, 2004, {kOpenFailed, kCannotAddSource}},
                      RegisterCase{"BadSignature", false, &badSignature, false, 2004, {kOpenFailed, kCannotAddSource}},
                      RegisterCase{"HugeTagCount", false, &hugeTagCount, false, 2004, {kOpenFailed, kCannotAddSource}},
                      RegisterCase{"GrayProfile", false, [] { return grayProfile(); }, false, 2005,
                                   {"dColorManage:AddTransform: LCMS create transform failed.",
                                    "dColorManage:Register: Cannot add transform.  " + kNoEnhancement}}),
    [](const auto& info) { return std::string(info.param.name); });

// Overwrites up to four bytes of a good profile, 200 times over. Some copies still register and
// others do not; the test accepts either, but the return value, the errors and the presence of a
// transform must agree. The fixed seed repeats the same damage on each run of a build.
TEST(dColorManage, DamagedProfilesNeverCrashAndNeverHalfRegister)
{
    Manager m(false); // no tables: only registration matters here
    const Bytes good = rgbProfile(2.2, "Damaged");
    std::mt19937 random(42);
    std::uniform_int_distribution<size_t> position(0, good.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    const Bytes pixels = randomPixels(64, 15);
    // One element per client, and the vector is not resized, so each address stays valid and
    // distinct.
    std::vector<char> clients(200);
    for (char& client : clients) {
        Bytes bytes = good;
        for (int flips = 0; flips < 4; ++flips)
            bytes[position(random)] = static_cast<uint8_t>(value(random));
        m.sink.clear();
        const bool registered = m.cm->Register(&client, bytes.data(), bytes.size());
        EXPECT_EQ(registered, m.sink.errors.empty());
        EXPECT_EQ(m.cm->getTransformName(&client).has_value(), registered);
        Bytes copy = pixels;
        // The pixels are not compared, since a damaged profile that was accepted may yield other
        // colours. The call must succeed both for registered and for refused clients.
        EXPECT_TRUE(m.cm->Transform(&client, copy.data(), 64, 1, false));
        // Called without looking at the result of Register; for a refused client it does nothing.
        m.cm->UnRegister(&client);
    }
    // Nonzero counts here would mean that a refused registration left something behind.
    EXPECT_EQ(m.cm->clientCount(), 0);
    EXPECT_EQ(m.cm->sourceProfileCount(), 0);
    EXPECT_EQ(m.cm->transformCount(), 0);
}

// A valid pointer with count 0 is treated like no profile: the call returns true, adds no client
// and logs nothing.
TEST(dColorManage, ZeroCountWithBytesDoesNothing)
{
    Manager m;
    const Bytes profile = validProfile();
    EXPECT_TRUE(m.cm->Register(&clientA, profile.data(), 0));
    EXPECT_EQ(m.cm->clientCount(), 0);
    EXPECT_TRUE(m.sink.logs.empty());
}

TEST(dColorManage, TheEleventhDistinctProfileIsRefused)
{
    Manager m;
    std::vector<Bytes> profiles;
    std::vector<char> clients(11);
    for (int i = 0; i < 11; ++i)
        profiles.push_back(rgbProfile(1.5 + 0.1 * i, "Scanner RGB"));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(m.cm->Register(&clients[i], profiles[i].data(), profiles[i].size())) << i;
    EXPECT_EQ(m.cm->sourceProfileCount(), 10);

    EXPECT_FALSE(m.cm->Register(&clients[10], profiles[10].data(), profiles[10].size()));
    // One refusal gives two errors with the same code: the reason from AddSourceProfile and the
    // consequence from Register.
    EXPECT_TRUE(m.sink.reported(2004, "dColorManage:AddSourceProfile: Max number of allowed source profiles reached."));
    EXPECT_TRUE(m.sink.reported(2004, kCannotAddSource));
    const Bytes pixels = randomPixels(100, 8);
    Bytes copy = pixels;
    EXPECT_TRUE(m.cm->Transform(&clients[10], copy.data(), 100, 1, false));
    EXPECT_EQ(copy, pixels);

    // A client of a known profile still gets in, and a freed entry takes a new profile.
    int extra;
    // The table is full, but profiles[3] is already in it, so this client needs no new entry.
    EXPECT_TRUE(m.cm->Register(&extra, profiles[3].data(), profiles[3].size()));
    m.cm->UnRegister(&extra);
    // clients[0] is the last user of profiles[0], so the entry is freed and the count drops to 9.
    // That leaves room for the profile refused above.
    m.cm->UnRegister(&clients[0]);
    EXPECT_TRUE(m.cm->Register(&clients[10], profiles[10].data(), profiles[10].size()));
    EXPECT_EQ(converted(*m.cm, &clients[10], pixels), referenceConvert(profiles[10], nullptr, pixels));
    // Starts at 1 because clients[0] has already left; index 10 did get in at the second attempt.
    for (int i = 1; i < 11; ++i)
        m.cm->UnRegister(&clients[i]);
    EXPECT_EQ(m.cm->sourceProfileCount(), 0);
}

// The clients share one profile, otherwise the limit of ten source profiles would be reached long
// before the client limit.
TEST(dColorManage, TheClientTableIsBounded)
{
    Manager m;
    const Bytes profile = srgbProfile("Shared");
    // One address more than the table can hold; the spare one is used for the refused
    // registration.
    std::vector<char> clients(dColorManage::kMaxClients + 1);
    for (int i = 0; i < dColorManage::kMaxClients; ++i)
        ASSERT_TRUE(m.cm->Register(&clients[i], profile.data(), profile.size())) << i;
    EXPECT_EQ(m.cm->clientCount(), dColorManage::kMaxClients);
    EXPECT_EQ(m.cm->transformCount(), 1);

    const void* last = &clients[dColorManage::kMaxClients];
    EXPECT_FALSE(m.cm->Register(last, profile.data(), profile.size()));
    EXPECT_TRUE(m.sink.reported(2001, "dColorManage:Register: Max number of allowed clients reached. " + kNoEnhancement));
    EXPECT_FALSE(m.cm->getTransformName(last).has_value());

    // Makes the gap in the middle rather than at the end. Client 501 comes after it and must still
    // be found, so a lookup must not stop at a freed place. The indexes need kMaxClients to be at
    // least 502.
    m.cm->UnRegister(&clients[500]);
    EXPECT_TRUE(m.cm->Register(last, profile.data(), profile.size()));
    EXPECT_TRUE(m.cm->getTransformName(last).has_value());
    EXPECT_TRUE(m.cm->getTransformName(&clients[501]).has_value());
    // The bound includes the last index, for the client that took the freed place. clients[500] is
    // removed a second time, which does nothing.
    for (int i = 0; i <= dColorManage::kMaxClients; ++i)
        m.cm->UnRegister(&clients[i]);
    EXPECT_EQ(m.cm->clientCount(), 0);
    EXPECT_EQ(m.cm->transformCount(), 0);
}

TEST(dColorManage, UnknownClientsAndNullPixelsAreLeftAlone)
{
    Manager m;
    const Bytes pixels = randomPixels(10, 9);
    Bytes copy = pixels;
    EXPECT_TRUE(m.cm->Transform(&clientC, copy.data(), 10, 1, false));
    // A null client is left unconverted even when the default target is asked for.
    EXPECT_TRUE(m.cm->Transform(nullptr, copy.data(), 10, 1, true));
    EXPECT_EQ(copy, pixels);
    EXPECT_TRUE(m.cm->UnRegister(&clientC));
    EXPECT_TRUE(m.cm->UnRegister(nullptr));
    // Calls for unknown clients are silent as well as harmless, so they cannot flood the log.
    EXPECT_TRUE(m.sink.logs.empty());

    const Bytes profile = validProfile();
    ASSERT_TRUE(m.cm->Register(&clientA, profile.data(), profile.size()));
    EXPECT_TRUE(m.cm->Transform(&clientA, nullptr, 10, 1, false));
    // Zero width is an empty job and succeeds, while the negative width below is refused with
    // false. Neither may write to the buffer.
    EXPECT_TRUE(m.cm->Transform(&clientA, copy.data(), 0, 5, false));
    EXPECT_FALSE(m.cm->Transform(&clientA, copy.data(), -1, 5, false));
    EXPECT_EQ(copy, pixels);
    m.cm->UnRegister(&clientA);
}

// The same garbage gives two errors in the registration cases above. Here just the error callback
// is set, so nothing is delivered and the last error code stays 0, although Register still returns
// false.
TEST(dColorManage, NothingIsReportedWithoutALogCallback)
{
    Sink sink;
    dColorManage cm(true);
    cm.setErrorCallback(&sink, &errorHook);
    const Bytes bytes = garbage();
    EXPECT_FALSE(cm.Register(&clientA, bytes.data(), bytes.size()));
    EXPECT_TRUE(sink.errors.empty());
    EXPECT_EQ(cm.messenger().getLastErrorCode(), 0);
}

// ---------------------------------------------------------------------------------------
// Target profile

class TargetProfile : public fixture::TempEnvTest {
protected:
    // Puts the bytes into a file, since setTgtProfile takes a path. The string is built from a
    // range and so keeps zero bytes. A caller that needs the path later must keep the returned
    // string, because c_str() points into it.
    std::string write(const char* name, const Bytes& bytes)
    {
        const auto path = env.path(name);
        EXPECT_TRUE(fixture::writeFile(path, std::string(bytes.begin(), bytes.end())));
        return path.string();
    }
};

// Follows one client through sRGB, a display profile and back, with conversions between the
// switches so that a table exists each time a switch could leave it stale.
TEST_F(TargetProfile, ChangesEveryTransformAndSameFileTwiceChangesNothing)
{
    Manager m;
    const Bytes source = rgbProfile(2.2, "Scanner RGB");
    // Both the gamma and the red primary differ from the source, so converting to the display
    // gives other bytes than converting to sRGB.
    const Bytes display = rgbProfile(1.8, "Display RGB", 0.68);
    const std::string path = write("display.icc", display);
    ASSERT_TRUE(m.cm->Register(&clientA, source.data(), source.size()));
    const Bytes pixels = randomPixels(4000, 10);
    const Bytes toSrgb = referenceConvert(source, nullptr, pixels);
    const Bytes toDisplay = referenceConvert(source, &display, pixels);
    ASSERT_NE(toSrgb, toDisplay);
    EXPECT_EQ(converted(*m.cm, &clientA, pixels), toSrgb);

    // clientA is not registered again: the switch itself must rebuild its transform.
    ASSERT_TRUE(m.cm->setTgtProfile(path.c_str()));
    EXPECT_FALSE(m.cm->targetIsDefault());
    EXPECT_EQ(m.cm->targetName().str(), "Display RGB");
    EXPECT_EQ(m.cm->getTransformName(&clientA)->str(), "Scanner RGB ** to ** Display RGB");
    EXPECT_TRUE(m.sink.logged("dColorManage:ReCreateTransform: Transform 'Scanner RGB ** to ** sRGB' replaced by "
                              "'Scanner RGB ** to ** Display RGB'. Lut cleared."));
    EXPECT_TRUE(m.sink.logged("dColorManage:setTgtProfile: Target profile changed to Display RGB"));
    // The old table holds sRGB results. Kept across the switch, it would go on returning them for
    // colours already seen.
    EXPECT_FALSE(m.cm->hasLut(&clientA));
    EXPECT_EQ(converted(*m.cm, &clientA, pixels), toDisplay);
    // The last argument bypasses the current target for this call alone; the display stays the
    // target, as clientB's conversion below confirms.
    EXPECT_EQ(converted(*m.cm, &clientA, pixels, true), toSrgb) << "to default converts to sRGB";

    // A client registered now gets the new target too.
    ASSERT_TRUE(m.cm->Register(&clientB, source.data(), source.size()));
    EXPECT_EQ(converted(*m.cm, &clientB, pixels), toDisplay);

    m.sink.clear();
    // The target is already this profile, so no transform is rebuilt and the table filled by the
    // conversions above is kept.
    EXPECT_TRUE(m.cm->setTgtProfile(path.c_str()));
    EXPECT_EQ(m.sink.countLogsStartingWith("dColorManage:ReCreateTransform"), 0);
    EXPECT_TRUE(m.cm->hasLut(&clientA)) << "the table survives an unchanged target";

    // An empty path means the built-in sRGB target. Two clients are registered, but they share a
    // transform, so exactly one rebuild is logged.
    EXPECT_TRUE(m.cm->setTgtProfile(""));
    EXPECT_TRUE(m.cm->targetIsDefault());
    EXPECT_EQ(m.sink.countLogsStartingWith("dColorManage:ReCreateTransform"), 1);
    EXPECT_TRUE(m.sink.logged("dColorManage:DefaultProfile: Profile defaulted."));
    EXPECT_EQ(m.cm->getTransformName(&clientA)->str(), "Scanner RGB ** to ** sRGB");
    EXPECT_EQ(converted(*m.cm, &clientA, pixels), toSrgb);

    m.sink.clear();
    // A null path asks for sRGB too. It is the target by now, so the call succeeds without a
    // message.
    EXPECT_TRUE(m.cm->setTgtProfile(nullptr));
    EXPECT_TRUE(m.sink.logs.empty()) << "sRGB already is the target";
    m.cm->UnRegister(&clientA);
    m.cm->UnRegister(&clientB);
}

// The two targets differ in gamma, 1.8 against 2.4, and bear the same description. Deciding by
// name whether the target changed would leave the first one in use.
TEST_F(TargetProfile, AnotherProfileWithTheSameDescriptionIsANewTarget)
{
    Manager m;
    const Bytes source = rgbProfile(2.2, "Scanner RGB");
    const Bytes first = rgbProfile(1.8, "Display RGB", 0.68);
    const Bytes second = rgbProfile(2.4, "Display RGB", 0.68);
    ASSERT_TRUE(m.cm->Register(&clientA, source.data(), source.size()));
    // The temporary path string lives until the end of the whole expression, so its pointer is
    // valid throughout the call.
    ASSERT_TRUE(m.cm->setTgtProfile(write("first.icc", first).c_str()));
    ASSERT_TRUE(m.cm->setTgtProfile(write("second.icc", second).c_str()));
    const Bytes pixels = randomPixels(1000, 11);
    EXPECT_EQ(converted(*m.cm, &clientA, pixels), referenceConvert(source, &second, pixels));
    m.cm->UnRegister(&clientA);
}

// Covers a file that does not exist, one without a valid profile and one of zero length. They must
// give the same error and keep sRGB. The empty file differs from an empty path, which asks for the
// default and succeeds.
TEST_F(TargetProfile, UnreadableFilesLeaveTheTargetAsItWas)
{
    Manager m;
    const Bytes source = rgbProfile(2.2, "Scanner RGB");
    ASSERT_TRUE(m.cm->Register(&clientA, source.data(), source.size()));
    const std::string missing = env.path("missing.icc").string();
    const std::string junk = write("junk.icc", garbage());
    const std::string empty = write("empty.icc", Bytes{});
    for (const std::string& path : {missing, junk, empty}) {
        // Cleared for each path, so that a message from the previous round cannot satisfy the
        // check.
        m.sink.clear();
        EXPECT_FALSE(m.cm->setTgtProfile(path.c_str())) << path;
        EXPECT_TRUE(m.sink.reported(2003, "dColorManage:setTgtProfile: LCMS open profile file '" + path +
                                              "' failed. No change made to target profile."));
        EXPECT_TRUE(m.cm->targetIsDefault());
    }
    const Bytes pixels = randomPixels(500, 12);
    EXPECT_EQ(converted(*m.cm, &clientA, pixels), referenceConvert(source, nullptr, pixels));
    m.cm->UnRegister(&clientA);
}

// The gray file opens as a profile, so the failure comes when the client's transform is rebuilt
// for it. The switch must then be undone as a whole: target, transform name and converted colours
// are as before.
TEST_F(TargetProfile, ATargetThatCannotServeAClientChangesNothing)
{
    Manager m;
    const Bytes source = rgbProfile(2.2, "Scanner RGB");
    ASSERT_TRUE(m.cm->Register(&clientA, source.data(), source.size()));
    const Bytes pixels = randomPixels(500, 13);
    const Bytes toSrgb = referenceConvert(source, nullptr, pixels);
    EXPECT_EQ(converted(*m.cm, &clientA, pixels), toSrgb);

    EXPECT_FALSE(m.cm->setTgtProfile(write("gray.icc", grayProfile()).c_str()));
    // Two errors again: the transform that could not be made, then the target change given up
    // because of it.
    EXPECT_TRUE(m.sink.reported(
        2005, "dColorManage:ReCreateTransform: LCMS create transform failed. Current transform will be restored."));
    EXPECT_TRUE(m.sink.reported(2005, "dColorManage:setTgtProfile: Target profile NOT changed."));
    EXPECT_TRUE(m.cm->targetIsDefault());
    EXPECT_EQ(m.cm->getTransformName(&clientA)->str(), "Scanner RGB ** to ** sRGB");
    EXPECT_EQ(converted(*m.cm, &clientA, pixels), toSrgb);
    EXPECT_TRUE(m.cm->hasLut(&clientA));
    m.cm->UnRegister(&clientA);
}

// ---------------------------------------------------------------------------------------
// Destruction

TEST(dColorManage, DestructionReportsWhatIsLeft)
{
    // Declared outside the block, as the manager's destructor writes to it at the closing brace
    // and the checks read it after that.
    Sink sink;
    {
        dColorManage cm(true);
        cm.setLogCallback(&sink, &logHook);
        cm.setErrorCallback(&sink, &errorHook);
        const Bytes profile = validProfile();
        ASSERT_TRUE(cm.Register(&clientA, profile.data(), profile.size()));
        Bytes pixels = randomPixels(10, 14);
        // Converts once so that the transform has been used when the manager goes away with its
        // client still registered.
        cm.Transform(&clientA, pixels.data(), 10, 1, false);
    }
    EXPECT_TRUE(sink.reported(2000, "dColorManage:Destruct: Client not clean."));
    EXPECT_TRUE(sink.reported(2000, "dColorManage:Destruct: Source profile not clean."));
    EXPECT_TRUE(sink.reported(2000, "dColorManage:Destruct: Transform not clean."));
    // One message per kind of leftover, each with code 2000, and nothing else.
    EXPECT_EQ(sink.errors.size(), 3u);

    sink.clear();
    {
        // The counterpart, made through the factory function: a manager that had no clients is
        // destroyed without an error.
        auto cm = dColorManage::createColorManager(true);
        cm->setLogCallback(&sink, &logHook);
        cm->setErrorCallback(&sink, &errorHook);
    }
    EXPECT_TRUE(sink.errors.empty());
}

} // namespace
