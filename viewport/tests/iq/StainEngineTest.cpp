// The stain separation engine: the start-up stain list, the optical-density tables, the stain
// matrix with its pseudo-inverse, the adjustments and the work buffers.
#include <cmath>
#include <random>

#include "IQTestSupport.h"
#include "viewport/iq/dIQCore.h"

using iqtest::LogCapture;

namespace {

// Checks the stain engine through its public calls, with a new dIQCore in each test so that no
// settings carry over. The stain matrix holds a stain slot per row and a colour channel per
// column, while its inverse turns a pixel's densities into concentrations. The matrix tests
// therefore use the two small helpers to transpose and multiply back to a known result. Calls
// return 1 on success and 0 on refusal, and a LogCapture is hooked in where the message matters,
// or where there must be none.
class StainEngineTest : public fixture::TempEnvTest {};

using Matrix = dIQCore::Matrix;

Matrix product(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            for (size_t k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

// A pixel's density is the sum of stain rows weighted by concentration, which as a matrix product
// needs the rows turned into columns first.
Matrix transposed(const Matrix& m)
{
    Matrix r{};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            r[i][j] = m[j][i];
    return r;
}

} // namespace

TEST_F(StainEngineTest, BuiltInStainsWhenNoFileExists)
{
    dIQCore engine;
    std::vector<std::string> names;
    ASSERT_EQ(engine.GetStainNames(names), 1);
    const std::vector<std::string> expected = {
        "Hematoxylin HE", "Eosin", "Hematoxylin IHC", "DAB",          "EGFR",          "AEC", "Fast Red",
        "Fast Blue",      "Alcian blue", "PAS",     "Methyl Green", "Crystal Green", "Null"};
    EXPECT_EQ(names, expected);
    // Having started from the built-in list, the engine must also plan to write that list out when
    // it ends.
    EXPECT_TRUE(engine.writeStainsOnExit());

    double od[3];
    ASSERT_EQ(engine.GetStainOD("Hematoxylin HE", od), 1);
    EXPECT_NEAR(od[0], 1.1276, 5e-5);
    EXPECT_NEAR(od[1], 1.2542, 5e-5);
    EXPECT_NEAR(od[2], 0.4671, 5e-5);
    ASSERT_EQ(engine.GetStainOD("Eosin", od), 1);
    EXPECT_NEAR(od[0], 0.1625, 5e-5);
    EXPECT_NEAR(od[1], 1.6705, 5e-5);
    EXPECT_NEAR(od[2], 0.4957, 5e-5);
    for (const StainRec& s : engine.stains()) {
        // Null means an empty slot, so it is left out of the length check. The others share one
        // length: for Hematoxylin HE, 1.1276² + 1.2542² + 0.4671² is about 3.0625, which is 1.75².
        if (s.name == "Null")
            continue;
        EXPECT_NEAR(std::sqrt(s.ODr * s.ODr + s.ODg * s.ODg + s.ODb * s.ODb), 1.75, 1e-12) << s.name;
    }

    // Slots, default adjustments and recolour colours.
    EXPECT_EQ(engine.slotName(0), "Hematoxylin HE");
    EXPECT_EQ(engine.slotName(1), "Eosin");
    EXPECT_EQ(engine.slotName(2), "Null");
    EXPECT_EQ(engine.concentration(0), 10);
    EXPECT_EQ(engine.boost(0), 20);
    EXPECT_DOUBLE_EQ(engine.GetGain(), 1.1);
    // The outer parentheses keep the commas of the array from splitting the macro's arguments.
    EXPECT_EQ(engine.recolourColour(0), (std::array<int, 3>{19, 14, 86}));
    EXPECT_EQ(engine.recolourColour(1), (std::array<int, 3>{175, 5, 81}));
    EXPECT_EQ(engine.recolourColour(2), (std::array<int, 3>{255, 255, 255}));

    // The empty third slot is completed in r and b; g is floored.
    const Matrix& m = engine.stainMatrix();
    // Each channel gets the root of what the first two slots leave of 1.75. Red: 1.75 - 1.1276² -
    // 0.1625² = 0.452, root 0.6725. Green would be 1.75 - 1.2542² - 1.6705², which is negative and
    // has no root, hence the floor of 0.001.
    EXPECT_NEAR(m[2][0], 0.6725, 5e-5);
    EXPECT_NEAR(m[2][1], 0.001, 1e-12);
    EXPECT_NEAR(m[2][2], 1.1341, 5e-5);
    EXPECT_FALSE(engine.matrixDirty());
}

TEST_F(StainEngineTest, StainLookupIsExact)
{
    dIQCore engine;
    LogCapture log;
    engine.SetLogCallback(&log, &LogCapture::hook);
    double od[3];
    // The name differs from a listed one by its capital alone, and that is enough to be refused.
    EXPECT_EQ(engine.GetStainOD("eosin", od), 0);
    EXPECT_TRUE(log.contains(" dIQCore: GetStainOD:  Unknown stain name 'eosin'"));
    EXPECT_EQ(engine.SetStainByName(0, "eosin"), 0);
    // Slots run from 0 to 2, so a known name does not help here.
    EXPECT_EQ(engine.SetStainByName(3, "Eosin"), 0);
    EXPECT_TRUE(log.contains("SetStainByName:  Illegal stain number"));
    EXPECT_EQ(engine.SetStainByName(0, "Eosin"), 1);
    // Choosing a stain just marks the matrix as out of date; ConstructStainMatrix has to run
    // before the new stain shows in it.
    EXPECT_TRUE(engine.matrixDirty());
}

TEST_F(StainEngineTest, OpticalDensityTables)
{
    dIQCore engine;
    // Density is log10(255 / value). Value 0 would divide by zero and gets the density of 1
    // instead: log10(255) = 2.40654.
    EXPECT_NEAR(engine.odTable(0), 2.40654, 1e-5);
    EXPECT_EQ(engine.odTable(255), 0.0f);
    // Inputs at the top end, at or below zero and NaN all come back as 1, the antilog of no
    // density.
    EXPECT_DOUBLE_EQ(engine.Antilog(7.9995), 1.0);
    EXPECT_DOUBLE_EQ(engine.Antilog(0.0), 1.0);
    EXPECT_DOUBLE_EQ(engine.Antilog(-3.0), 1.0);
    EXPECT_DOUBLE_EQ(engine.Antilog(std::nan("")), 1.0);
    EXPECT_NEAR(engine.Antilog(1.2345) / std::pow(10.0, 1.2345), 1.0, 1e-6);
    EXPECT_EQ(engine.ODToIntensity(0.0), 255);
    EXPECT_EQ(engine.ODToIntensity(-1.0), 255);
    // 255 / 10 is 25.5, and the fraction is dropped rather than rounded.
    EXPECT_EQ(engine.ODToIntensity(1.0), 25);
    // A density this high must end at black; it must not turn into 1 as Antilog's out-of-range
    // inputs do, since that would give white.
    EXPECT_EQ(engine.ODToIntensity(50.0), 0);
}

TEST_F(StainEngineTest, PseudoInverseOfWellConditionedMatrices)
{
    dIQCore engine;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> element(0.05, 1.7);
    int tried = 0;
    while (tried < 100) {
        Matrix m{};
        for (auto& row : m)
            for (double& v : row)
                v = element(random);
        // Keep the well-conditioned ones: no singular value far below the others.
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        // The determinant's size is the product of the singular values. With elements up to 1.7
        // the two larger ones multiply to at most about 13, so 0.3 keeps the smallest above
        // roughly 0.023. Rejected matrices do not count towards the 100.
        if (std::abs(det) < 0.3)
            continue;
        ++tried;
        Matrix inverse{};
        ASSERT_EQ(engine.PseudoInverse(m, inverse), 1);
        // The concentrations of a pixel whose density is M-transposed x c come back as c.
        const Matrix identity = product(inverse, transposed(m));
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < 3; ++j)
                EXPECT_NEAR(identity[i][j], i == j ? 1.0 : 0.0, 1e-5) << "matrix " << tried;
    }
}

TEST_F(StainEngineTest, TwoEqualSlotsGiveTheRankTwoPseudoInverse)
{
    dIQCore engine;
    LogCapture log;
    engine.SetLogCallback(&log, &LogCapture::hook);
    // Slot 0 already holds this stain, so two rows of the matrix become equal and an ordinary
    // inverse no longer exists.
    ASSERT_EQ(engine.SetStainByName(1, "Hematoxylin HE"), 1);
    ASSERT_EQ(engine.ConstructStainMatrix(), 1);
    EXPECT_FALSE(engine.matrixDirty());
    const Matrix& m = engine.stainMatrix();
    const Matrix& inverse = engine.inverseMatrix();
    // Moore-Penrose: M' x pinv x M' = M' for the singular M' (two equal columns).
    const Matrix a = transposed(m);
    const Matrix back = product(product(a, inverse), a);
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j) {
            // Dividing by the zero singular value would show up here as infinity or NaN.
            EXPECT_TRUE(std::isfinite(inverse[i][j]));
            EXPECT_NEAR(back[i][j], a[i][j], 1e-4);
        }
    // The two equal stains share their concentration equally.
    for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(inverse[0][c], inverse[1][c], 1e-4);
    // A singular matrix is an accepted case, so nothing may be logged for it.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(StainEngineTest, ChannelOrderRoundTripEndsLikeAFreshBuild)
{
    dIQCore engine;
    ASSERT_EQ(engine.ConstructStainMatrix(), 1);
    // These are copies, not references: the engine's own matrices change with the channel order
    // below.
    const Matrix fresh = engine.inverseMatrix();
    const Matrix freshRecolour = engine.recolourMatrix();
    ASSERT_EQ(engine.SetChannelOrder(0), 1);
    EXPECT_EQ(engine.channelOrder(), 0);
    for (size_t s = 0; s < 3; ++s) {
        // Order 0 swaps the outer channels, so column 0 must now hold what column 2 held, and the
        // recolour matrix must follow in the same way.
        EXPECT_NEAR(engine.inverseMatrix()[s][0], fresh[s][2], 1e-5);
        EXPECT_DOUBLE_EQ(engine.recolourMatrix()[s][2], freshRecolour[s][0]);
    }
    ASSERT_EQ(engine.SetChannelOrder(1), 1);
    for (size_t s = 0; s < 3; ++s)
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(engine.inverseMatrix()[s][c], fresh[s][c], 1e-5);
            EXPECT_DOUBLE_EQ(engine.recolourMatrix()[s][c], freshRecolour[s][c]);
        }
}

TEST_F(StainEngineTest, AdjustmentLimitsAndOffsets)
{
    dIQCore engine;
    // An adjustment n becomes the density log10(255 / (255 - n)): the default 10 gives log10(255 /
    // 245) = 0.017374 and the default boost 20 gives log10(255 / 235) = 0.035472.
    EXPECT_NEAR(engine.concentrationOD(0), 0.017374, 1e-6);
    EXPECT_NEAR(engine.boostOD(0), 0.035472, 1e-6);

    StainAdj adj{"Eosin", -20, 200, 1, 2, 3};
    // SetStainAdj keeps a negative concentration and a boost of 200, both of which the setters
    // below would limit. The offset of -20 is that of 20 with its sign turned.
    ASSERT_EQ(engine.SetStainAdj(1, adj), 1);
    EXPECT_EQ(engine.boost(1), 200);
    EXPECT_EQ(engine.concentration(1), -20);
    EXPECT_NEAR(engine.concentrationOD(1), -0.035472, 1e-6);
    EXPECT_EQ(engine.recolourColour(1), (std::array<int, 3>{1, 2, 3}));
    StainAdj out;
    EXPECT_EQ(engine.GetStainAdj(3, out), 0);
    EXPECT_EQ(engine.GetStainAdj(1, out), 1);
    EXPECT_EQ(out.name, "Eosin");
    EXPECT_EQ(out.Boost, 200);
    EXPECT_EQ(out.Concen, -20);

    // SetBoost limits to 0..50, so 200 becomes 50 and -5 becomes 0.
    engine.SetBoost(200, -5, 50);
    EXPECT_EQ(engine.boost(0), 50);
    EXPECT_EQ(engine.boost(1), 0);
    EXPECT_NEAR(engine.boostOD(2), 0.094786, 1e-6);
    engine.SetConcentration(300, -1, 7);
    EXPECT_EQ(engine.concentration(0), 255);
    // At 255 the divisor 255 - n would be 0; the offset stops at log10(255), as the table does for
    // value 0.
    EXPECT_NEAR(engine.concentrationOD(0), 2.40654, 1e-5);
    EXPECT_EQ(engine.concentration(1), 0);

    // Values out of range are refused, not limited. With 0.2 refused and 0.25 taken, the lower
    // bound lies between them.
    EXPECT_EQ(engine.SetGain(1.8), 0);
    EXPECT_EQ(engine.SetGain(0.2), 0);
    EXPECT_EQ(engine.SetGain(0.25), 1);
    EXPECT_DOUBLE_EQ(engine.GetGain(), 0.25);

    // A Null adjustment is rewritten in the caller's record; the slot renders white.
    StainAdj null{"NULL", 5, 5, 9, 9, 9};
    // Unlike the exact lookup by name, this call takes "NULL" and corrects its spelling. The
    // record's colour becomes 0 while the slot's own colour is white, so the two must not be
    // confused.
    ASSERT_EQ(engine.SetStainAdj(2, null), 1);
    EXPECT_EQ(null.name, "Null");
    EXPECT_EQ(null.Concen, 0);
    EXPECT_EQ(null.r, 0);
    EXPECT_EQ(engine.recolourColour(2), (std::array<int, 3>{255, 255, 255}));
}

TEST_F(StainEngineTest, WorkBuffersShrinkAfterTwentySmallerStrips)
{
    dIQCore engine;
    ASSERT_EQ(engine.AllocWorkBufs(1000, 100), 1);
    EXPECT_EQ(engine.workCapacity(), 100000u);
    // Capacity counts pixels, 1000 x 100 here. Twenty smaller requests in a row leave it alone,
    // which avoids reallocating when strip sizes alternate.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(engine.AllocWorkBufs(100, 100), 1);
        EXPECT_EQ(engine.workCapacity(), 100000u) << "strip " << i;
    }
    // The twenty-first smaller strip brings the capacity down to its own 100 x 100 pixels.
    ASSERT_EQ(engine.AllocWorkBufs(100, 100), 1);
    EXPECT_EQ(engine.workCapacity(), 10000u);
    // A larger strip grows them at once.
    ASSERT_EQ(engine.AllocWorkBufs(200, 100), 1);
    EXPECT_EQ(engine.workCapacity(), 20000u);
    engine.FreeWorkBufs();
    EXPECT_EQ(engine.workCapacity(), 0u);
}
