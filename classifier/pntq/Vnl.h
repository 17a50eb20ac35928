#pragma once
// The small dense linear-algebra layer the learners are written against, named after the
// numerics library they were designed with and carried out by Eigen: vectors, matrices and a
// thin singular value decomposition with an absolute zero-out tolerance.
#include <cmath>
#include <cstddef>
#include <vector>

#include <Eigen/Dense>

template <class T>
class vnl_vector {
public:
    using Storage = Eigen::Matrix<T, Eigen::Dynamic, 1>;

    vnl_vector() = default;
    explicit vnl_vector(size_t n, T fill = T(0)) : v(Storage::Constant(static_cast<Eigen::Index>(n), fill)) {}
    vnl_vector(const T* data, size_t n) : v(Eigen::Map<const Storage>(data, static_cast<Eigen::Index>(n))) {}
    explicit vnl_vector(const Storage& s) : v(s) {}

    size_t size() const { return static_cast<size_t>(v.size()); }
    void set_size(size_t n) { v.resize(static_cast<Eigen::Index>(n)); }
    void fill(T x) { v.setConstant(x); }
    T& operator[](size_t i) { return v[static_cast<Eigen::Index>(i)]; }
    const T& operator[](size_t i) const { return v[static_cast<Eigen::Index>(i)]; }
    T& operator()(size_t i) { return (*this)[i]; }
    const T& operator()(size_t i) const { return (*this)[i]; }
    const T* data_block() const { return v.data(); }
    vnl_vector& operator+=(const vnl_vector& o) { v += o.v; return *this; }
    vnl_vector& operator/=(T x) { v /= x; return *this; }
    vnl_vector operator-(const vnl_vector& o) const { return vnl_vector(Storage(v - o.v)); }
    vnl_vector operator/(T x) const { return vnl_vector(Storage(v / x)); }
    T two_norm() const
    {
        // Summed term by term, as the rest of the learner's arithmetic is.
        T sum = T(0);
        for (Eigen::Index i = 0; i < v.size(); ++i)
            sum += v[i] * v[i];
        return std::sqrt(sum);
    }
    std::vector<T> as_std_vector() const { return std::vector<T>(v.data(), v.data() + v.size()); }

    Storage& eigen() { return v; }
    const Storage& eigen() const { return v; }

private:
    Storage v;
};

template <class T>
T dot_product(const vnl_vector<T>& a, const vnl_vector<T>& b)
{
    return a.eigen().dot(b.eigen());
}

template <class T>
class vnl_matrix {
public:
    using Storage = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    vnl_matrix() = default;
    vnl_matrix(size_t rows, size_t cols, T fill = T(0))
        : m(Storage::Constant(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols), fill))
    {
    }
    explicit vnl_matrix(const Storage& s) : m(s) {}

    size_t rows() const { return static_cast<size_t>(m.rows()); }
    size_t cols() const { return static_cast<size_t>(m.cols()); }
    bool empty() const { return m.size() == 0; }
    void set_size(size_t r, size_t c) { m.resize(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)); }
    void fill(T x) { m.setConstant(x); }
    T& operator()(size_t r, size_t c) { return m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)); }
    const T& operator()(size_t r, size_t c) const { return m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)); }
    vnl_matrix& operator+=(const vnl_matrix& o) { m += o.m; return *this; }
    vnl_matrix& operator/=(T x) { m /= x; return *this; }
    vnl_matrix operator/(T x) const { return vnl_matrix(Storage(m / x)); }
    vnl_matrix operator*(const vnl_matrix& o) const { return vnl_matrix(Storage(m * o.m)); }
    vnl_vector<T> operator*(const vnl_vector<T>& x) const
    {
        return vnl_vector<T>(typename vnl_vector<T>::Storage(m * x.eigen()));
    }
    vnl_matrix transpose() const { return vnl_matrix(Storage(m.transpose())); }
    T trace() const { return m.trace(); }

    Storage& eigen() { return m; }
    const Storage& eigen() const { return m; }

private:
    Storage m;
};

// A = U diag(W) V^T, singular values in decreasing order; values of magnitude at most the
// tolerance are set to 0 and the rank counts the others.
template <class T>
class vnl_svd {
public:
    vnl_svd(const vnl_matrix<T>& a, double zeroOutTolerance)
    {
        // Eigen's decomposition reads the first element of what it is given: a matrix of nothing
        // decomposes into nothing, of rank 0.
        if (a.empty())
            return;
        Eigen::JacobiSVD<Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>> svd(
            a.eigen(), Eigen::ComputeThinU | Eigen::ComputeThinV);
        u = svd.matrixU();
        v = svd.matrixV();
        w = svd.singularValues();
        rankValue = 0;
        for (Eigen::Index i = 0; i < w.size(); ++i) {
            if (std::abs(w[i]) <= zeroOutTolerance)
                w[i] = T(0);
            else
                ++rankValue;
        }
    }

    size_t rank() const { return rankValue; }
    size_t size() const { return static_cast<size_t>(w.size()); }
    T& W(size_t i) { return w[static_cast<Eigen::Index>(i)]; }
    T W(size_t i) const { return w[static_cast<Eigen::Index>(i)]; }
    // U diag(W) V^T from the first r values and columns.
    vnl_matrix<T> recompose(size_t r) const
    {
        const auto n = static_cast<Eigen::Index>(r);
        typename vnl_matrix<T>::Storage out =
            u.leftCols(n) * w.head(n).asDiagonal() * v.leftCols(n).transpose();
        return vnl_matrix<T>(out);
    }

private:
    Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic> u, v;
    Eigen::Matrix<T, Eigen::Dynamic, 1> w;
    size_t rankValue = 0;
};
