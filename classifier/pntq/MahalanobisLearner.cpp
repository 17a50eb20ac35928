#include "classifier/pntq/MahalanobisLearner.h"

#include <map>
#include <memory>

#include "classifier/pntq/MahalanobisMap.h"

namespace Pntq {

Fenwar::Msg& MahalanobisLearner::msg()
{
    static Fenwar::Msg stream;
    return stream;
}

DeterminantAndInverse regularisedInverse(const vnl_matrix<double>& a, double regularization)
{
    vnl_svd<double> svd(a, MahalanobisLearner::kZeroOutTolerance);
    const size_t rank = svd.rank();
    if (regularization > 0 && svd.size() > 0) {
        const double largest = svd.W(0);
        for (size_t i = 0; i < rank; ++i)
            svd.W(i) = regularization * largest + (1.0 - regularization) * svd.W(i);
    }
    DeterminantAndInverse out;
    if (rank <= 1) {
        out.determinant = svd.size() > 0 ? svd.W(0) : 0.0;
    } else {
        out.determinant = svd.W(0);
        for (size_t i = 1; i < rank; ++i)
            out.determinant *= svd.W(i);
    }
    for (size_t i = 0; i < rank; ++i)
        svd.W(i) = 1.0 / svd.W(i);
    out.inverse = svd.recompose(rank);
    if (rank == 0)
        out.inverse = vnl_matrix<double>(a.rows(), a.cols(), 0.0);
    return out;
}

Map<std::vector<double>, int>* MahalanobisLearner::learn(const MapDataSet<std::vector<double>, int>& data,
                                                          Fenwar::ProgressRange)
{
    const unsigned n = data.size();
    std::map<int, unsigned> classCounts;
    for (unsigned i = 0; i < n; ++i)
        ++classCounts[data.getLabel(i)];
    if (n == 0)
        throw Fenwar::UnexpectedException("MahalanobisLearner::learn() invoked with empty dataset");
    const size_t d = data.getPoint(0).size();
    const size_t k = classCounts.size();
    if (k < 2)
        throw Fenwar::UnexpectedException(
            "MahalanobisLearner::learn() invoked with dataset containing less than two classes");
    if (d == 0)
        throw Fenwar::UnexpectedException("MahalanobisLearner::learn() invoked with points of no features");
    if (mode != Independent && mode != Uniform && mode != SemiUniform)
        throw Fenwar::UnexpectedException() << "MahalanobisLearner::learn() invoked with unknown mode " << mode;

    std::vector<int> labels;
    std::vector<unsigned> counts;
    std::map<int, size_t> classIndex;
    for (const auto& [label, count] : classCounts) {
        classIndex[label] = labels.size();
        labels.push_back(label);
        counts.push_back(count);
    }
    std::vector<vnl_matrix<double>> points(k);
    std::vector<vnl_vector<double>> means(k);
    for (size_t a = 0; a < k; ++a) {
        points[a].set_size(counts[a], d);
        means[a] = vnl_vector<double>(d, 0.0);
    }
    std::vector<size_t> cursor(k, 0);
    for (unsigned i = 0; i < n; ++i) {
        const std::vector<double>& x = data.getPoint(i);
        if (x.size() != d)
            throw Fenwar::UnexpectedException() << "MahalanobisLearner::learn() invoked with a point of " << x.size()
                                                << " features where point 0 has " << d;
        const size_t a = classIndex[data.getLabel(i)];
        const size_t r = cursor[a]++;
        for (size_t j = 0; j < d; ++j) {
            points[a](r, j) = x[j];
            means[a][j] += x[j];
        }
    }
    for (size_t a = 0; a < k; ++a) {
        means[a] /= static_cast<double>(counts[a]);
        points[a].eigen().rowwise() -= means[a].eigen().transpose();
    }

    vnl_vector<double> grand = means[0];
    for (size_t a = 1; a < k; ++a)
        grand += means[a];
    grand /= static_cast<double>(k);
    double distances = 0.0;
    for (size_t a = 0; a < k; ++a)
        distances += (means[a] - grand).two_norm();
    // Scaled by 1/K rather than divided by K: the two differ in the last place, and the
    // separation sets the diagonal floor of every covariance.
    double separation = (1.0 / static_cast<double>(k)) * distances;
    if (separation == 0.0) {
        msg().withKind() << "Classes all have coincident means\n";
        separation = 1.0;
    } else {
        msg().withKind() << "Mean separation of classes: " << separation << "\n";
    }

    std::vector<vnl_matrix<double>> covariances(k);
    const double floor = kDiagonalFloor * separation;
    for (size_t a = 0; a < k; ++a) {
        covariances[a] = vnl_matrix<double>(
            vnl_matrix<double>::Storage(points[a].eigen().transpose() * points[a].eigen()));
        covariances[a] /= static_cast<double>(counts[a]);
        for (size_t j = 0; j < d; ++j)
            if (covariances[a](j, j) < floor)
                covariances[a](j, j) = floor;
    }

    std::vector<double> determinants(k, 0.0);
    std::vector<vnl_matrix<double>> inverses(k);
    if (mode == Independent) {
        msg().withKind() << "Computing MahalanobisMap in NORMAL mode\n";
        for (size_t a = 0; a < k; ++a) {
            DeterminantAndInverse r = regularisedInverse(covariances[a], regularization);
            determinants[a] = r.determinant;
            inverses[a] = std::move(r.inverse);
        }
    } else {
        vnl_matrix<double> pooled(d, d, 0.0);
        std::vector<double> traces(k, 1.0);
        for (size_t a = 0; a < k; ++a) {
            if (mode == SemiUniform) {
                traces[a] = covariances[a].trace();
                pooled += covariances[a] / traces[a];
            } else {
                pooled += covariances[a];
            }
        }
        pooled /= static_cast<double>(k);
        const DeterminantAndInverse shared = regularisedInverse(pooled, regularization);
        for (size_t a = 0; a < k; ++a) {
            determinants[a] = traces[a] * shared.determinant;
            inverses[a] = mode == SemiUniform ? shared.inverse / traces[a] : shared.inverse;
        }
    }

    auto map = std::make_unique<MahalanobisMap>();
    for (size_t a = 0; a < k; ++a)
        map->addClass(labels[a], determinants[a], means[a], inverses[a], -1.0);
    return map.release();
}

} // namespace Pntq
