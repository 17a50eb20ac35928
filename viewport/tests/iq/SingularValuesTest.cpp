// The stain matrix's decomposition: a = u x diag(w) x v-transposed with orthonormal u and v,
// singular values non-negative and in the order the diagonalisation leaves them.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "viewport/iq/SingularValues.h"

namespace {

using iqsvd::Matrix3;
using iqsvd::Vector3;

// Whether u x diag(w) x v-transposed gives a back, and u and v are orthonormal.
void expectDecomposition(const Matrix3& a, const Matrix3& u, const Vector3& w, const Matrix3& v, float tolerance)
{
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j) {
            float back = 0.0f, uu = 0.0f, vv = 0.0f;
            for (size_t l = 0; l < 3; ++l) {
                back += u[i][l] * w[l] * v[j][l];
                uu += u[l][i] * u[l][j];
                vv += v[l][i] * v[l][j];
            }
            EXPECT_NEAR(back, a[i][j], tolerance) << i << "," << j;
            EXPECT_NEAR(uu, i == j ? 1.0f : 0.0f, tolerance) << i << "," << j;
            EXPECT_NEAR(vv, i == j ? 1.0f : 0.0f, tolerance) << i << "," << j;
        }
    for (float value : w)
        EXPECT_GE(value, 0.0f);
}

} // namespace

TEST(SingularValues, DecomposeMatricesOfAnySign)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> element(-2.0f, 2.0f);
    for (int n = 0; n < 200; ++n) {
        Matrix3 a{};
        for (auto& row : a)
            for (float& value : row)
                value = element(random);
        Matrix3 u = a, v{};
        Vector3 w{};
        ASSERT_TRUE(iqsvd::decompose(u, w, v)) << n;
        expectDecomposition(a, u, w, v, 2e-5f);
    }
}

TEST(SingularValues, ComeOutUnsortedAndNonNegative)
{
    // A diagonal matrix is its own bidiagonal form: its values stay in place, signs made positive.
    Matrix3 u = {{{-1.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, -2.0f}}};
    const Matrix3 a = u;
    Matrix3 v{};
    Vector3 w{};
    ASSERT_TRUE(iqsvd::decompose(u, w, v));
    EXPECT_FLOAT_EQ(w[0], 1.0f);
    EXPECT_FLOAT_EQ(w[1], 3.0f);
    EXPECT_FLOAT_EQ(w[2], 2.0f);
    expectDecomposition(a, u, w, v, 1e-6f);
}

TEST(SingularValues, RankDeficientMatricesKeepAZeroValue)
{
    // Two equal columns, and a zero matrix.
    const Matrix3 twoEqual = {{{1.1276f, 1.1276f, 0.6725f}, {1.2542f, 1.2542f, 0.001f}, {0.4671f, 0.4671f, 1.1341f}}};
    for (const Matrix3& a : {twoEqual, Matrix3{}}) {
        Matrix3 u = a, v{};
        Vector3 w{};
        ASSERT_TRUE(iqsvd::decompose(u, w, v));
        expectDecomposition(a, u, w, v, 2e-6f);
        const float smallest = std::min({w[0], w[1], w[2]});
        const float largest = std::max({w[0], w[1], w[2]});
        EXPECT_LE(smallest, 1e-4f * std::max(largest, 1.0f));
    }
}

TEST(SingularValues, LengthsWithoutOverflowOrUnderflow)
{
    EXPECT_FLOAT_EQ(iqsvd::pythag(3e30f, 4e30f), 5e30f);
    EXPECT_FLOAT_EQ(iqsvd::pythag(3e-30f, 4e-30f), 5e-30f);
    EXPECT_EQ(iqsvd::pythag(0.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(iqsvd::pythag(-5.0f, 0.0f), 5.0f);
}
