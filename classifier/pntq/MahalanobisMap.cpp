#include "classifier/pntq/MahalanobisMap.h"

#include <cmath>
#include <set>

#include "classifier/fenwar/Factory.h"

namespace Pntq {

namespace {

const Fenwar::Factory<FeatureMap>::Registration<MahalanobisMap> registration("MahalanobisMap");

constexpr const char* kObjectId = "MahalanobisMap";
// The most features a stored map may be built over: each class holds a dimension-squared
// matrix, and the learning stages use a few dozen features.
constexpr size_t kMaxDimension = 4096;

double readReal(Fenwar::DataStream& stream)
{
    double value = 0.0;
    // Training can leave statistics that are not finite (features that overflow); they are
    // stored as "nan" or "inf" and must read back, or the solution could not be restored.
    if (!Fenwar::DataStream::parseReal(stream.readRequiredText(kObjectId), value))
        throw Fenwar::IOException("Corrupted DataStream while restoring %s", kObjectId);
    return value;
}

// (2 pi)^d by repeated squaring.
double twoPiPower(unsigned d)
{
    double base = 6.283185307179586, result = 1.0;
    while (d > 0) {
        if (d & 1u)
            result *= base;
        base *= base;
        d >>= 1;
    }
    return result;
}

} // namespace

MahalanobisMap::MahalanobisMap() { clear(); }

MahalanobisMap::~MahalanobisMap() = default;

void MahalanobisMap::clear()
{
    dimension = 0;
    labels.clear();
    means.clear();
    inverseCovariances.clear();
    scoringInverses.clear();
    logNormalizers.clear();
    priors.clear();
    logPriors.clear();
    labelIndex.clear();
}

void MahalanobisMap::addClass(int label, double covarianceDeterminant, const vnl_vector<double>& mean,
                              const vnl_matrix<double>& inverseCovariance, double prior)
{
    const int d = dimension == 0 ? static_cast<int>(mean.size()) : dimension;
    if (static_cast<int>(mean.size()) != d)
        throw Fenwar::UnexpectedException("MahalanobisMap::addClass() invoked with incompatibly sized new class");
    // Scoring reads a d × d matrix; any other shape would read outside it.
    if (inverseCovariance.rows() != mean.size() || inverseCovariance.cols() != mean.size())
        throw Fenwar::UnexpectedException() << "MahalanobisMap::addClass() invoked with an inverse covariance of "
                                            << inverseCovariance.rows() << " x " << inverseCovariance.cols()
                                            << " for dimension " << d;
    dimension = d;
    unsigned i;
    if (auto it = labelIndex.find(label); it != labelIndex.end()) {
        i = static_cast<unsigned>(it->second);
    } else {
        labels.push_back(label);
        means.emplace_back();
        inverseCovariances.emplace_back();
        scoringInverses.emplace_back();
        logNormalizers.push_back(0.0);
        priors.push_back(0.0);
        logPriors.push_back(0.0);
        i = static_cast<unsigned>(labels.size() - 1);
        labelIndex[label] = static_cast<int>(i);
    }
    logNormalizers[i] = std::log(std::sqrt(twoPiPower(static_cast<unsigned>(mean.size())) * covarianceDeterminant));
    means[i] = mean;
    inverseCovariances[i] = inverseCovariance;
    scoringInverses[i] = inverseCovariance.eigen();
    if (prior < 0)
        prior = 1.0 / static_cast<double>(labels.size());
    setPrior(label, prior);
}

void MahalanobisMap::setPrior(int label, double p)
{
    const unsigned i = findLabel(label);
    priors[i] = p;
    double s = 0.0;
    for (double prior : priors)
        s += prior;
    // Others that add up to nothing are left as they are: rescaling them would divide by zero.
    if (s - p != 0.0) {
        const double factor = (1.0 - p) / (s - p);
        for (size_t j = 0; j < priors.size(); ++j)
            if (j != i)
                priors[j] *= factor;
    }
    for (size_t j = 0; j < priors.size(); ++j)
        logPriors[j] = priors[j] != 0.0 ? std::log(priors[j]) : kZeroLogPrior;
}

unsigned MahalanobisMap::findLabel(int label) const
{
    const auto it = labelIndex.find(label);
    if (it == labelIndex.end())
        throw Fenwar::UnexpectedException() << "MahalanobisMap::findLabel() invoked with invalid label " << label;
    return static_cast<unsigned>(it->second);
}

void MahalanobisMap::checkLength(const std::vector<double>& x) const
{
    if (x.size() < static_cast<size_t>(dimension))
        throw Fenwar::UnexpectedException() << "MahalanobisMap invoked with a feature vector of " << x.size()
                                            << " values for dimension " << dimension;
}

double MahalanobisMap::classScore(const double* x, unsigned i)
{
    const Eigen::Map<const Eigen::VectorXd> v(x, dimension);
    delta.noalias() = v - means[i].eigen();
    product.noalias() = scoringInverses[i] * delta;
    const double q = delta.dot(product);
    return -0.5 * q - logNormalizers[i] + logPriors[i];
}

void MahalanobisMap::computeLogLikelihoods(const std::vector<double>& x)
{
    if (labels.empty())
        throw Fenwar::UnexpectedException("MahalanobisMap::predict() invoked on empty map");
    checkLength(x);
    logLikelihoods.resize(labels.size(), 0.0);
    for (unsigned i = 0; i < labels.size(); ++i)
        logLikelihoods[i] = classScore(x.data(), i);
}

unsigned MahalanobisMap::bestClass() const
{
    unsigned best = 0;
    for (unsigned i = 1; i < logLikelihoods.size(); ++i)
        if (logLikelihoods[i] > logLikelihoods[best])
            best = i;
    return best;
}

int MahalanobisMap::predict(const std::vector<double>& x)
{
    computeLogLikelihoods(x);
    return labels[bestClass()];
}

void MahalanobisMap::getLogLikelihoods(const std::vector<double>& x, std::vector<double>& out)
{
    computeLogLikelihoods(x);
    out = logLikelihoods;
}

double MahalanobisMap::getLogLikelihood(const std::vector<double>& x, int label)
{
    const unsigned i = findLabel(label);
    checkLength(x);
    return classScore(x.data(), i);
}

void MahalanobisMap::getProbabilities(const std::vector<double>& x, std::vector<double>& out)
{
    computeLogLikelihoods(x);
    out.resize(labels.size());
    double sum = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = std::exp(logLikelihoods[i]);
        sum += out[i];
    }
    if (sum > 0) {
        for (double& p : out)
            p /= sum;
        return;
    }
    for (size_t i = 1; i < out.size(); ++i)
        out[i] = 0.0;
    out[bestClass()] = 1.0;
}

double MahalanobisMap::getProbability(const std::vector<double>& x, int label)
{
    std::vector<double> probabilities;
    getProbabilities(x, probabilities);
    return probabilities[findLabel(label)];
}

void MahalanobisMap::record(Fenwar::DataStream& stream) const
{
    stream.beginObject(kObjectId);
    stream << static_cast<int32_t>(labels.size()) << static_cast<int32_t>(dimension);
    stream.writeIntVector(std::vector<int32_t>(labels.begin(), labels.end()));
    for (const auto& mean : means)
        for (size_t j = 0; j < mean.size(); ++j)
            stream << mean[j];
    for (const auto& m : inverseCovariances)
        for (size_t r = 0; r < m.rows(); ++r)
            for (size_t c = 0; c < m.cols(); ++c)
                stream << m(r, c);
    stream.writeDoubleVector(logNormalizers);
    stream.writeDoubleVector(priors);
    stream.writeDoubleVector(logPriors);
    stream.endObject();
}

void MahalanobisMap::restore(Fenwar::DataStream& stream)
{
    MahalanobisMap read;
    stream.beginRestore(kObjectId);
    const int32_t n = stream.readCount(kObjectId);
    read.dimension = stream.readCount(kObjectId);
    const auto d = static_cast<size_t>(read.dimension);
    std::vector<int32_t> storedLabels;
    stream.readIntVector(storedLabels);
    read.labels.assign(storedLabels.begin(), storedLabels.end());
    // The counts must agree before anything is built from them: a label per class, no dimension
    // without a class, and no more values than the text could hold. Classes over no features
    // are what `addClass` makes of empty means, so they read back.
    const auto count = static_cast<uint64_t>(n);
    if (storedLabels.size() != count || (count == 0 && d != 0) ||
        d > kMaxDimension || count * d * (d + 1) > stream.tokenBound())
        throw Fenwar::IOException("Corrupted DataStream while restoring %s: its counts disagree", kObjectId);
    for (int32_t k = 0; k < n; ++k) {
        vnl_vector<double> mean(d);
        for (size_t j = 0; j < d; ++j)
            mean[j] = readReal(stream);
        read.means.push_back(std::move(mean));
    }
    for (int32_t k = 0; k < n; ++k) {
        std::vector<double> values;
        values.reserve(d * d);
        for (size_t j = 0; j < d * d; ++j)
            values.push_back(readReal(stream));
        vnl_matrix<double> m(d, d);
        for (size_t r = 0; r < d; ++r)
            for (size_t c = 0; c < d; ++c)
                m(r, c) = values[r * d + c];
        read.inverseCovariances.push_back(std::move(m));
    }
    stream.readRealVector(read.logNormalizers);
    stream.readRealVector(read.priors);
    stream.readRealVector(read.logPriors);
    stream.endRestore();

    for (size_t k = 0; k < read.labels.size(); ++k)
        read.labelIndex[read.labels[k]] = static_cast<int>(k);
    if (read.labels.size() != count || read.logNormalizers.size() != count || read.priors.size() != count
        || read.logPriors.size() != count || read.labelIndex.size() != count)
        throw Fenwar::IOException("Corrupted DataStream while restoring %s: its counts disagree", kObjectId);
    dimension = read.dimension;
    labels.swap(read.labels);
    means.swap(read.means);
    inverseCovariances.swap(read.inverseCovariances);
    scoringInverses.clear();
    for (const vnl_matrix<double>& m : inverseCovariances)
        scoringInverses.emplace_back(m.eigen());
    logNormalizers.swap(read.logNormalizers);
    priors.swap(read.priors);
    logPriors.swap(read.logPriors);
    labelIndex.swap(read.labelIndex);
}

} // namespace Pntq
