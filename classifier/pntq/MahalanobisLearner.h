#pragma once
// Learns a Gaussian classifier from labelled feature vectors: per class a mean, a covariance
// (its diagonal floored), and the covariance's determinant and inverse, taken from a
// regularised singular value decomposition. Covariances are the classes' own (mode 0), one
// pooled matrix (mode 1), or one pooled shape scaled by each class's trace (mode 2).
#include <vector>

#include "classifier/fenwar/Msg.h"
#include "classifier/fenwar/ProgressRange.h"
#include "classifier/pntq/DataSet.h"
#include "classifier/pntq/Map.h"
#include "classifier/pntq/Vnl.h"

namespace Pntq {

template <class V, class L, class W>
class MapLearner {
public:
    virtual ~MapLearner() = default;
    // A new map owned by the caller.
    virtual Map<V, L>* learn(const MapDataSet<V, L>& data, Fenwar::ProgressRange progress) = 0;
    Map<V, L>* learn(const MapDataSet<V, L>& data) { return learn(data, Fenwar::ProgressRange()); }
};

// The determinant and inverse of a symmetric matrix from its decomposition, with the
// retained singular values blended toward the largest by the factor.
struct DeterminantAndInverse {
    double determinant = 0.0;
    vnl_matrix<double> inverse;
};
DeterminantAndInverse regularisedInverse(const vnl_matrix<double>& a, double regularization);

class MahalanobisLearner : public MapLearner<std::vector<double>, int, int> {
public:
    enum Mode : int { Independent = 0, Uniform = 1, SemiUniform = 2 };
    static constexpr double kZeroOutTolerance = 1e-8;
    static constexpr double kDiagonalFloor = 0.001;

    using MapLearner::learn;
    // Feature vectors of differing lengths and modes other than 0, 1 and 2 are refused with an
    // UnexpectedException, as are empty and one-class data sets.
    Map<std::vector<double>, int>* learn(const MapDataSet<std::vector<double>, int>& data,
                                         Fenwar::ProgressRange progress) override;

    double regularization = 0.0;
    int32_t mode = Independent;

    // Where the learner's messages go (the classifier's global stream unless replaced).
    static Fenwar::Msg& msg();
};

} // namespace Pntq
