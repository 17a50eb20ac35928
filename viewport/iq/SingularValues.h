#pragma once
// The singular value decomposition the stain engine inverts its stain matrix with: the
// Golub-Reinsch method (Householder reduction to bidiagonal form, then implicit-shift QR
// diagonalisation) in single precision, for 3 x 3 matrices.
#include <array>

namespace iqsvd {

using Matrix3 = std::array<std::array<float, 3>, 3>;
using Vector3 = std::array<float, 3>;

// Decomposes a = u x diag(w) x v-transposed: u overwrites a, w comes out non-negative and
// unsorted. At most kMostIterations QR steps are taken for each singular value; false (a, w
// and v then hold nothing usable) when one needs more.
constexpr int kMostIterations = 30;
bool decompose(Matrix3& a, Vector3& w, Matrix3& v);

// sqrt(a^2 + b^2) without destructive overflow or underflow.
float pythag(float a, float b);

} // namespace iqsvd
