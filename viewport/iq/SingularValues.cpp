/*
 * Factors a 3 x 3 matrix into two orthogonal matrices and three singular values, without
 * allocating. The matrix is first reduced to a diagonal and a superdiagonal by reflections whose
 * vectors stay in the matrix itself. Those vectors are then multiplied out into v and, in place,
 * into u, and QR steps shrink the superdiagonal until it no longer counts. The stages share a, w
 * and e and depend on what the one before left there, so their order is fixed.
 */
#include "viewport/iq/SingularValues.h"

#include <algorithm>
#include <cmath>

namespace iqsvd {

namespace {

constexpr int kN = 3;

// |a| with the sign of b.
float withSignOf(float a, float b)
{
    // A zero b counts as positive, so the result is zero only when a is.
    return b >= 0.0f ? std::fabs(a) : -std::fabs(a);
}

// Householder reduction of a to bidiagonal form: the diagonal into w, the superdiagonal into
// e (e[0] is 0); a keeps the reflections. Returns the norm the convergence tests scale to.
float bidiagonalise(Matrix3& a, Vector3& w, Vector3& e)
{
    float g = 0.0f, scale = 0.0f, norm = 0.0f;
    for (int i = 0; i < kN; ++i) {
        const int l = i + 1;
        // e[i] belongs to the row step of the round before, whose scale and g are still held here.
        // It also overwrites the scratch values that step left in e.
        e[size_t(i)] = scale * g;
        // The column below the diagonal.
        g = 0.0f;
        float s = 0.0f;
        scale = 0.0f;
        for (int k = i; k < kN; ++k)
            scale += std::fabs(a[size_t(k)][size_t(i)]);
        // A column of zeros needs no reflection: g and scale stay 0, w[i] becomes 0 and nothing is
        // divided by zero.
        if (scale != 0.0f) {
            for (int k = i; k < kN; ++k) {
                a[size_t(k)][size_t(i)] /= scale;
                s += a[size_t(k)][size_t(i)] * a[size_t(k)][size_t(i)];
            }
            const float f = a[size_t(i)][size_t(i)];
            // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits, and h
            // stays below zero. For the column (3, 0, 4): scale 7, s 25/49, f 3/7, g -5/7, and
            // w[0] becomes -5, the column's length with its sign turned.
            g = -withSignOf(std::sqrt(s), f);
            const float h = f * g - s;
            a[size_t(i)][size_t(i)] = f - g;
            for (int j = l; j < kN; ++j) {
                float dot = 0.0f;
                for (int k = i; k < kN; ++k)
                    dot += a[size_t(k)][size_t(i)] * a[size_t(k)][size_t(j)];
                const float factor = dot / h;
                for (int k = i; k < kN; ++k)
                    a[size_t(k)][size_t(j)] += factor * a[size_t(k)][size_t(i)];
            }
            for (int k = i; k < kN; ++k)
                a[size_t(k)][size_t(i)] *= scale;
        }
        w[size_t(i)] = scale * g;
        // The row right of the superdiagonal.
        g = 0.0f;
        s = 0.0f;
        scale = 0.0f;
        if (i != kN - 1) {
            for (int k = l; k < kN; ++k)
                scale += std::fabs(a[size_t(i)][size_t(k)]);
            if (scale != 0.0f) {
                for (int k = l; k < kN; ++k) {
                    a[size_t(i)][size_t(k)] /= scale;
                    s += a[size_t(i)][size_t(k)] * a[size_t(i)][size_t(k)];
                }
                const float f = a[size_t(i)][size_t(l)];
                g = -withSignOf(std::sqrt(s), f);
                const float h = f * g - s;
                a[size_t(i)][size_t(l)] = f - g;
                // e serves as scratch for the reflection divided by h; its final values are set at
                // the start of later rounds.
                for (int k = l; k < kN; ++k)
                    e[size_t(k)] = a[size_t(i)][size_t(k)] / h;
                for (int j = l; j < kN; ++j) {
                    float dot = 0.0f;
                    for (int k = l; k < kN; ++k)
                        dot += a[size_t(j)][size_t(k)] * a[size_t(i)][size_t(k)];
                    for (int k = l; k < kN; ++k)
                        a[size_t(j)][size_t(k)] += dot * e[size_t(k)];
                }
                for (int k = l; k < kN; ++k)
                    a[size_t(i)][size_t(k)] *= scale;
            }
        }
        // e[i] is final by now, since the row step writes only beyond i. The norm is the largest
        // column sum of the bidiagonal form.
        norm = std::max(norm, std::fabs(w[size_t(i)]) + std::fabs(e[size_t(i)]));
    }
    return norm;
}

// v from the right-hand reflections kept in a; e holds the superdiagonal.
void accumulateRight(const Matrix3& a, const Vector3& e, Matrix3& v)
{
    float g = 0.0f;
    int l = kN;
    // Backwards, so that each reflection meets only the block already built below and right of it;
    // v needs no initial values. At the top of a round g is e[l], with l = i + 1.
    for (int i = kN - 1; i >= 0; --i) {
        if (i < kN - 1) {
            // A zero here means that row took no reflection, so the block stays as it is.
            if (g != 0.0f) {
                // Divided twice, so that a tiny element underflows nothing.
                for (int j = l; j < kN; ++j)
                    v[size_t(j)][size_t(i)] = (a[size_t(i)][size_t(j)] / a[size_t(i)][size_t(l)]) / g;
                for (int j = l; j < kN; ++j) {
                    float dot = 0.0f;
                    for (int k = l; k < kN; ++k)
                        dot += a[size_t(i)][size_t(k)] * v[size_t(k)][size_t(j)];
                    for (int k = l; k < kN; ++k)
                        v[size_t(k)][size_t(j)] += dot * v[size_t(k)][size_t(i)];
                }
            }
            for (int j = l; j < kN; ++j) {
                v[size_t(i)][size_t(j)] = 0.0f;
                v[size_t(j)][size_t(i)] = 0.0f;
            }
        }
        v[size_t(i)][size_t(i)] = 1.0f;
        g = e[size_t(i)];
        l = i;
    }
}

// u, in place of a, from the left-hand reflections kept in a.
void accumulateLeft(Matrix3& a, const Vector3& w)
{
    for (int i = kN - 1; i >= 0; --i) {
        const int l = i + 1;
        float g = w[size_t(i)];
        // Clears the right-hand reflections kept in this row, so v must have been built before.
        for (int j = l; j < kN; ++j)
            a[size_t(i)][size_t(j)] = 0.0f;
        if (g != 0.0f) {
            g = 1.0f / g;
            for (int j = l; j < kN; ++j) {
                float dot = 0.0f;
                for (int k = l; k < kN; ++k)
                    dot += a[size_t(k)][size_t(i)] * a[size_t(k)][size_t(j)];
                // The stored diagonal element times w[i] is the reflection's h, scaled like the
                // column, so h need not be kept.
                const float factor = (dot / a[size_t(i)][size_t(i)]) * g;
                for (int k = i; k < kN; ++k)
                    a[size_t(k)][size_t(j)] += factor * a[size_t(k)][size_t(i)];
            }
            for (int j = i; j < kN; ++j)
                a[size_t(j)][size_t(i)] *= g;
        } else {
            for (int j = i; j < kN; ++j)
                a[size_t(j)][size_t(i)] = 0.0f;
        }
        // Adds the identity's share of the reflection. A last element of 5 was stored as 10 with w
        // -5: 10 / -5 + 1 gives -1, and -1 x -5 is 5 again.
        a[size_t(i)][size_t(i)] += 1.0f;
    }
}

// Columns p and q of m turned by the rotation (c, s).
void rotate(Matrix3& m, int p, int q, float c, float s)
{
    for (int j = 0; j < kN; ++j) {
        const float x = m[size_t(j)][size_t(p)];
        const float z = m[size_t(j)][size_t(q)];
        m[size_t(j)][size_t(p)] = x * c + z * s;
        m[size_t(j)][size_t(q)] = z * c - x * s;
    }
}

// Diagonalises the bidiagonal form (w, e) by implicit-shift QR steps, turning u (in a) and v
// alike; false after kMostIterations steps on one singular value.
bool diagonalise(Matrix3& a, Vector3& w, Vector3& e, Matrix3& v, float norm)
{
    // Values settle from the last to the first; a finished one is not touched again.
    for (int k = kN - 1; k >= 0; --k) {
        for (int iteration = 1;; ++iteration) {
            // Look for a negligible superdiagonal element (e[0] always is) or diagonal element.
            bool cancel = true;
            int l = k;
            int nm = 0;
            for (; l >= 0; --l) {
                nm = l - 1;
                // Negligible means lost when added to the norm in float: beside a norm of 1, 1e-8
                // is and 1e-6 is not.
                if (std::fabs(e[size_t(l)]) + norm == norm) {
                    cancel = false;
                    break;
                }
                if (std::fabs(w[size_t(nm)]) + norm == norm)
                    break;
            }
            if (cancel) {
                // w[nm] is negligible: chase e[l] out with rotations.
                float c = 0.0f, s = 1.0f;
                // Starting from c = 0 and s = 1, the first round takes all of e[l] into f and
                // leaves 0 there. Later rounds push the remainder along the row until it is
                // negligible.
                for (int i = l; i <= k; ++i) {
                    const float f = s * e[size_t(i)];
                    e[size_t(i)] = c * e[size_t(i)];
                    if (std::fabs(f) + norm == norm)
                        break;
                    const float g = w[size_t(i)];
                    float h = pythag(f, g);
                    w[size_t(i)] = h;
                    h = 1.0f / h;
                    c = g * h;
                    s = -f * h;
                    rotate(a, nm, i, c, s);
                }
            }
            float z = w[size_t(k)];
            if (l == k) {
                // Converged: the singular value is made non-negative.
                if (z < 0.0f) {
                    // Turning the sign of v's column as well keeps the product u x diag(w) x
                    // v-transposed unchanged.
                    w[size_t(k)] = -z;
                    for (int j = 0; j < kN; ++j)
                        v[size_t(j)][size_t(k)] = -v[size_t(j)][size_t(k)];
                }
                break;
            }
            // Tested after convergence: the last pass may still find the value settled, but takes
            // no further step.
            if (iteration == kMostIterations)
                return false;
            // The shift from the bottom 2 x 2 minor.
            float x = w[size_t(l)];
            nm = k - 1;
            float y = w[size_t(nm)];
            float g = e[size_t(nm)];
            float h = e[size_t(k)];
            // The scan passed w[l] to w[k - 1] as not negligible, and the chase can only enlarge
            // them, so neither x nor y is zero.
            float f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0f * h * y);
            g = pythag(f, 1.0f);
            f = ((x - z) * (x + z) + h * ((y / (f + withSignOf(g, f))) - h)) / x;
            // The QR step.
            float c = 1.0f, s = 1.0f;
            // Each round turns two columns of v to remove one stray element, which puts another on
            // the other side of the diagonal; turning the same columns of a removes that and
            // passes the next one on.
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = e[size_t(i)];
                y = w[size_t(i)];
                h = s * g;
                g = c * g;
                z = pythag(f, h);
                e[size_t(j)] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                rotate(v, j, i, c, s);
                z = pythag(f, h);
                w[size_t(j)] = z;
                // With f and h both 0 any angle serves, so the rotation just used for v is kept.
                if (z != 0.0f) {
                    z = 1.0f / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                rotate(a, j, i, c, s);
            }
            e[size_t(l)] = 0.0f;
            e[size_t(k)] = f;
            w[size_t(k)] = x;
        }
    }
    return true;
}

} // namespace

float pythag(float a, float b)
{
    // Dividing by the larger magnitude keeps the squared ratio at 1 or less. For 3 and 4: r is
    // 0.75, the root of 1.5625 is 1.25, and 4 x 1.25 is 5.
    const float absA = std::fabs(a), absB = std::fabs(b);
    if (absA > absB) {
        const float r = absB / absA;
        return absA * std::sqrt(1.0f + r * r);
    }
    // Reached with absB zero only when both are, where the ratio would be 0 / 0.
    if (absB == 0.0f)
        return 0.0f;
    const float r = absA / absB;
    return absB * std::sqrt(1.0f + r * r);
}

// v is written from scratch, and a is overwritten even on failure. A singular matrix is no
// failure: all zeros give true, w all 0, and identities for u and v.
bool decompose(Matrix3& a, Vector3& w, Matrix3& v)
{
    Vector3 e{};
    const float norm = bidiagonalise(a, w, e);
    accumulateRight(a, e, v);
    accumulateLeft(a, w);
    return diagonalise(a, w, e, v, norm);
}

} // namespace iqsvd
