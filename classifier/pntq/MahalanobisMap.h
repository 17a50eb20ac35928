#pragma once
// The Gaussian classifier map: per class a mean, an inverse covariance, a log normalising
// constant and a prior; a feature vector gets the label of the class with the highest
// posterior density. Scoring reuses the map's scratch storage, so one map serves one thread.
#include <map>
#include <vector>

#include "classifier/pntq/Map.h"
#include "classifier/pntq/Vnl.h"

namespace Pntq {

class MahalanobisMap : public VectorMap<int>, public ClassifierMap<std::vector<double>> {
public:
    static constexpr double kZeroLogPrior = -1000000.0;

    MahalanobisMap();
    ~MahalanobisMap() override;

    void clear();
    // Adds the class, or replaces the class of that label in place. A negative prior asks for
    // 1 / (number of classes). The inverse covariance must be dimension × dimension.
    void addClass(int label, double covarianceDeterminant, const vnl_vector<double>& mean,
                  const vnl_matrix<double>& inverseCovariance, double prior);
    // Sets one prior and rescales the others so that all add up to 1; when the others add up
    // to nothing they are left as they are.
    void setPrior(int label, double prior);
    unsigned findLabel(int label) const;

    int predict(const std::vector<double>& x) override;
    int getDimension() const override { return dimension; }
    std::vector<int> getLabels() const override { return labels; }
    unsigned getClassCount() const override { return static_cast<unsigned>(labels.size()); }
    void getLogLikelihoods(const std::vector<double>& x, std::vector<double>& out) override;
    double getLogLikelihood(const std::vector<double>& x, int label) override;
    void getProbabilities(const std::vector<double>& x, std::vector<double>& out) override;
    double getProbability(const std::vector<double>& x, int label) override;

    void record(Fenwar::DataStream& stream) const override;
    // A stored map whose counts disagree is refused with an IOException; the map is then
    // left as it was.
    void restore(Fenwar::DataStream& stream) override;

    const std::vector<double>& getPriors() const { return priors; }
    const std::vector<double>& getLogPriors() const { return logPriors; }
    const std::vector<double>& getLogNormalizers() const { return logNormalizers; }
    const vnl_vector<double>& getMean(unsigned i) const { return means.at(i); }
    const vnl_matrix<double>& getInverseCovariance(unsigned i) const { return inverseCovariances.at(i); }

private:
    void computeLogLikelihoods(const std::vector<double>& x);
    double classScore(const double* x, unsigned i);
    void checkLength(const std::vector<double>& x) const;
    unsigned bestClass() const;

    int dimension = 0;
    std::vector<int> labels;
    std::vector<vnl_vector<double>> means;
    std::vector<vnl_matrix<double>> inverseCovariances;
    // The inverse covariances again in column order, which the matrix-vector product of a score
    // runs through fastest; kept in step with inverseCovariances.
    std::vector<Eigen::MatrixXd> scoringInverses;
    std::vector<double> logNormalizers;
    std::vector<double> priors;
    std::vector<double> logPriors;
    std::map<int, int> labelIndex;
    std::vector<double> logLikelihoods;
    // Scratch of the class score, kept so that scoring a pixel allocates nothing.
    Eigen::VectorXd delta;
    Eigen::VectorXd product;
};

} // namespace Pntq
