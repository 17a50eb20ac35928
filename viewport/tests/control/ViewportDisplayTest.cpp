// Display adjustments of the viewport control (gamma tables for the main and the overlay
// client, false colour, ICM, the filter), the cache figures and DoLog.
#include <fstream>
#include <sstream>

#include <QVariant>

#include "client/cImageFileCache.h"
#include "platform/com/DispatchTable.h"
#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

class ViewportDisplayTest : public ViewportTest {};

// Builds a 256-character text whose character i has the code entry(i). A code of 0 becomes a real
// character in the QString and doesn't end it, so the length stays 256 for every table.
QString tableText(int (*entry)(int))
{
    QString text;
    for (int i = 0; i < 256; ++i)
        text.append(QChar(static_cast<char16_t>(entry(i))));
    return text;
}

// The three tables differ pairwise, so a swapped or skipped channel shows in the comparisons:
// entry 255 is 255 here, 0 in kInverse and 127 in kHalf.
const QString kIdentity = tableText([](int i) { return i; });
const QString kInverse = tableText([](int i) { return 255 - i; });
const QString kHalf = tableText([](int i) { return i / 2; });

} // namespace

TEST_F(ViewportDisplayTest, GammaTablesTravelAsOneCharacterPerEntry)
{
    CViewportCtrl control;
    // Blue is left absent on purpose, as a null text gives that one channel the identity while the
    // others keep their tables.
    control.SetGamma(kInverse, kHalf, QString());
    // Entry 0 of the inverse table is a zero character, and 255 stays one character.
    EXPECT_EQ(control.GetGammaR(), kInverse);
    EXPECT_EQ(control.GetGammaG(), kHalf);
    EXPECT_EQ(control.GetGammaB(), kIdentity);
    // Only the red table has 255 at entry 0 (green gives 0 / 2 = 0, blue 0), so this value shows
    // that the red table reached the client itself.
    EXPECT_EQ(control.mainClient().GetGamma(0), 255);
    EXPECT_FALSE(control.viewBufferValid());

    // Three absent texts make every table the identity again.
    control.SetGamma(QString(), QString(), QString());
    EXPECT_EQ(control.GetGammaR(), kIdentity);
    EXPECT_EQ(control.GetGammaG(), kIdentity);
}

TEST_F(ViewportDisplayTest, OverlayFollowsTheMainGammaUntilItGetsATableOfItsOwn)
{
    CViewportCtrl control;
    control.SetGamma(kInverse, kInverse, kInverse);
    EXPECT_EQ(control.GetOverlayGammaR(), kInverse);
    EXPECT_EQ(control.GetOverlayGammaB(), kInverse);

    // Red only: green and blue come from the main client, and the overlay stops following.
    control.SetGamma(kHalf, kHalf, kHalf);
    // The two absent channels are copied from the main tables at the time of this call, so green
    // and blue become kHalf.
    control.SetOverlayGamma(kIdentity, QString(), QString());
    EXPECT_EQ(control.GetOverlayGammaR(), kIdentity);
    EXPECT_EQ(control.GetOverlayGammaG(), kHalf);
    EXPECT_EQ(control.GetOverlayGammaB(), kHalf);
    // The main tables now differ from the copies, which is what makes the next check tell a copy
    // from a live link.
    control.SetGamma(kInverse, kInverse, kInverse);
    EXPECT_EQ(control.GetOverlayGammaG(), kHalf);

    // Three absent overlay texts copy the main tables and follow them again.
    control.SetOverlayGamma(QString(), QString(), QString());
    EXPECT_EQ(control.GetOverlayGammaR(), kInverse);
    control.SetGamma(QString(), QString(), QString());
    EXPECT_EQ(control.GetOverlayGammaR(), kIdentity);
}

TEST_F(ViewportDisplayTest, GammaBytesTakeArraysNeverAddresses)
{
    CViewportCtrl control;
    QByteArray inverse(256, 0);
    // Entries above 127 may turn negative as char, but the bit pattern stays. Reading back
    // kInverse proves that the bytes are taken as unsigned.
    for (int i = 0; i < 256; ++i)
        inverse[i] = static_cast<char>(255 - i);
    // The arguments stand in the order red, green, blue. Both a zero and an empty variant are
    // accepted in place of an array, and zero gives green the identity.
    std::vector<QVariant> args{QVariant(inverse), QVariant(0), QVariant()};
    EXPECT_EQ(com::invoke(control, "SetGammaBytes", com::InvokeKind::Method, args).hr, com::S_OK);
    EXPECT_EQ(control.GetGammaR(), kInverse);
    EXPECT_EQ(control.GetGammaG(), kIdentity);

    // A nonzero number is refused, unlike the zeros beside it.
    std::vector<QVariant> address{QVariant(0x12345678), QVariant(0), QVariant(0)};
    EXPECT_EQ(com::invoke(control, "SetOverlayGammaBytes", com::InvokeKind::Method, address).hr, com::E_INVALIDARG);
    EXPECT_EQ(control.GetOverlayGammaR(), kInverse); // unchanged: it still follows the main gamma
}

TEST_F(ViewportDisplayTest, FilterPresetsAndWeights)
{
    CViewportCtrl control;
    control.setFilterType(1);
    EXPECT_EQ(control.FilterType(), 1);
    // Preset 1: -1 around the centre, 4 + 8 at the centre; the scale is the sum of the weights.
    EXPECT_EQ(control.FilterMatrix(0, 0), 12);
    EXPECT_EQ(control.FilterMatrix(1, 0), -1);
    EXPECT_EQ(control.FilterMatrix(1, 1), 0);
    // 12 at the centre and -1 at its four direct neighbours, with the corners at 0, give 12 - 4 =
    // 8.
    EXPECT_EQ(control.FilterScale(), 8);
    EXPECT_EQ(control.FilterOffset(), 0);

    // An unknown preset sets the type to 0 but leaves the weights of preset 1 in place.
    control.setFilterType(9);
    EXPECT_EQ(control.FilterType(), 0);
    EXPECT_EQ(control.FilterMatrix(0, 0), 12);

    EXPECT_EQ(control.FilterMatrix(3, 0), 0);
    // A weight out of range is ignored, not clamped, and so is a position outside the matrix: the
    // scale would otherwise grow from 8 to 13.
    control.setFilterMatrix(0, 0, 10000);
    EXPECT_EQ(control.FilterMatrix(0, 0), 12);
    control.setFilterMatrix(3, 0, 5);
    EXPECT_EQ(control.FilterScale(), 8);

    // Selects the preset again so that the type is 1 before the edit; a single changed weight then
    // drops it to 0 and raises the scale by 5, from 8 to 13.
    control.setFilterType(1);
    control.setFilterMatrix(2, -2, 5);
    EXPECT_EQ(control.FilterMatrix(2, -2), 5);
    EXPECT_EQ(control.FilterScale(), 13);
    EXPECT_EQ(control.FilterType(), 0);

    control.setFilterType(2);
    // Changing the offset also ends the preset, as changing a weight does.
    control.setFilterOffset(7);
    EXPECT_EQ(control.FilterType(), 0);
    EXPECT_EQ(control.FilterOffset(), 7);
    control.setFilter(true);
    EXPECT_TRUE(control.Filter());
    EXPECT_FALSE(control.viewBufferValid());
}

TEST_F(ViewportDisplayTest, FalseColourAndColourManagement)
{
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(openSlide(control, writeSlide(600, 400, false)));
    control.setFalseColor(true);
    EXPECT_TRUE(control.FalseColor());
    // False colour stays with the main client, unlike the gamma tables, which the overlay follows.
    EXPECT_FALSE(control.overlayClient().GetFalseColor());
    control.setFalseHue(120);
    EXPECT_EQ(control.FalseHue(), 120);
    control.setICM(true);
    EXPECT_TRUE(control.ICM());
    // The overlay client holds no image: colour management stays off there until it opens one.
    control.setICM(false);
    EXPECT_FALSE(control.ICM());
    EXPECT_EQ(control.SourceProfileName(), QString());
}

TEST_F(ViewportDisplayTest, CacheFiguresAndTheCacheHandle)
{
    CViewportCtrl control;
    // Kept to be put back below, since the cache is shared and the limit could otherwise carry
    // over into other tests.
    const int32_t before = control.CacheMemory();
    control.setCacheMemory(64);
    EXPECT_EQ(control.CacheMemory(), 64);
    // 4 GiB and more do not wrap.
    control.setCacheMemory(5000);
    // Counted in MiB, 5000 is beyond 32 bits in bytes; a wrapped value would read back as 5000 -
    // 4096 = 904.
    EXPECT_EQ(control.CacheMemory(), 5000);
    control.setCacheMemory(-1);
    EXPECT_EQ(control.CacheMemory(), 5000);
    control.setCacheMemory(before);

    EXPECT_GT(control.CacheTotalMem(), 0);
    EXPECT_LE(control.CacheAvailMem(), control.CacheTotalMem());
    EXPECT_GE(control.CacheMax(), control.CacheUsed());

    control.setCacheMRU(true);
    EXPECT_TRUE(control.CacheMRU());
    EXPECT_TRUE(control.overlayClient().GetCacheMRU());

    const int32_t handle = control.Cachep();
    EXPECT_NE(handle, 0);
    EXPECT_EQ(CViewportCtrl::cacheFromHandle(handle), CViewportCtrl::sharedCache());
    // A handle is matched, not turned into a pointer: a number one off gives null, as zero does.
    EXPECT_EQ(CViewportCtrl::cacheFromHandle(handle + 1), nullptr);
    EXPECT_EQ(CViewportCtrl::cacheFromHandle(0), nullptr);
}

TEST_F(ViewportDisplayTest, DoLogWritesOnlyWhileTheLogIsOn)
{
    CViewportCtrl control;
    control.setLogPath(QString::fromStdString(env.path("").string()));
    control.DoLog("before the log");
    control.setLog(true);
    control.DoLog("into the log");
    control.setLog(false);
    control.DoLog("after the log");

    std::ifstream in(control.LogPath().toStdString());
    std::stringstream text;
    text << in.rdbuf();
    // Each message follows a prefix ending in "): ". This check also guards the two below, which
    // would pass on a missing or empty log.
    EXPECT_NE(text.str().find("): into the log"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("before the log"), std::string::npos);
    EXPECT_EQ(text.str().find("after the log"), std::string::npos);
}
