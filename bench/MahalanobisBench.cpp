// Scoring feature vectors against a Mahalanobis map, the inner loop of every classified pixel:
// the log-likelihoods of 1,000,000 vectors of 8 features against 3 classes through
// Pntq::MahalanobisMap::getLogLikelihoods, against a plain Eigen loop over the same means,
// inverse covariances, log normalisers and log priors. Each repetition times both sides,
// alternating which goes first, and keeps the ratio (map / plain loop); the median ratio is the
// counter "ratio" and the load average at the end is the counter "load1". Goal: ratio <= 1.5.
#include "BenchGoal.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <Eigen/Dense>

#include "classifier/fenwar/Random.h"
#include "classifier/pntq/MahalanobisMap.h"

namespace {

constexpr int kFeatures = 8;
constexpr int kClasses = 3;
// One million vectors of eight doubles are 64 MB of values, plus a separate heap block for each
// vector.
constexpr int kVectors = 1000000;

using Clock = std::chrono::steady_clock;

// Holds the same class parameters twice: inside the map, and as Eigen copies for the plain loop.
// Index c in the three vectors is class c, so buildModel must fill them in the order it adds the
// classes.
struct Model {
    Pntq::MahalanobisMap map;
    std::vector<Eigen::VectorXd> means;
    std::vector<Eigen::MatrixXd> inverses;
    std::vector<double> constants; // - log normaliser + log prior
};

void buildModel(Model& m, Fenwar::Random& random)
{
    for (int c = 0; c < kClasses; ++c) {
        Eigen::MatrixXd a(kFeatures, kFeatures);
        for (int r = 0; r < kFeatures; ++r)
            for (int k = 0; k < kFeatures; ++k)
                a(r, k) = random.nextDouble(1.0) - 0.5;
        // A product a * a^T has no negative eigenvalues, and adding the identity lifts each one to
        // at least 1. The covariance can therefore be inverted whatever the random entries are,
        // and its determinant is at least 1, so its logarithm is defined.
        const Eigen::MatrixXd covariance = a * a.transpose() + Eigen::MatrixXd::Identity(kFeatures, kFeatures);
        vnl_vector<double> mean(kFeatures);
        for (int j = 0; j < kFeatures; ++j)
            mean[j] = random.nextDouble(4.0);
        vnl_matrix<double> inverse(kFeatures, kFeatures);
        inverse.eigen() = covariance.inverse();
        m.map.addClass(c, covariance.determinant(), mean, inverse, -1.0);
    }
    // Read back only once all the classes are in, so the plain loop gets the values the map ends
    // up with, even where adding a class alters something held for an earlier one.
    for (int c = 0; c < kClasses; ++c) {
        m.means.push_back(m.map.getMean(c).eigen());
        m.inverses.push_back(m.map.getInverseCovariance(c).eigen());
        m.constants.push_back(-m.map.getLogNormalizers()[c] + m.map.getLogPriors()[c]);
    }
}

double timeMap(Model& m, const std::vector<std::vector<double>>& xs, double& checksum)
{
    std::vector<double> out;
    const auto start = Clock::now();
    double sum = 0.0;
    for (const auto& x : xs) {
        m.map.getLogLikelihoods(x, out);
        // The sum keeps the scores in use and gives BM_MahalanobisScores a figure to compare with
        // timePlain, which must add the same two classes.
        sum += out[0] + out[kClasses - 1];
    }
    checksum = sum;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double timePlain(const Model& m, const std::vector<std::vector<double>>& xs, double& checksum)
{
    Eigen::VectorXd delta(kFeatures), product(kFeatures);
    std::vector<double> out(kClasses);
    const auto start = Clock::now();
    double sum = 0.0;
    for (const auto& x : xs) {
        // A view of the vector's own storage, not a copy; x must hold kFeatures values.
        const Eigen::Map<const Eigen::VectorXd> v(x.data(), kFeatures);
        for (int c = 0; c < kClasses; ++c) {
            delta.noalias() = v - m.means[c];
            product.noalias() = m.inverses[c] * delta;
            // With a squared distance of 4 and a constant of -3 the score is -0.5 * 4 - 3 = -5.
            out[c] = -0.5 * delta.dot(product) + m.constants[c];
        }
        // The middle class is not part of the sum, so without this the compiler could drop its
        // computation and flatter the plain loop.
        benchmark::DoNotOptimize(out.data());
        sum += out[0] + out[kClasses - 1];
    }
    checksum = sum;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_MahalanobisScores(benchmark::State& state)
{
    Fenwar::Random random(4242);
    Model model;
    buildModel(model, random);
    std::vector<std::vector<double>> xs(kVectors, std::vector<double>(kFeatures));
    for (auto& x : xs)
        for (double& v : x)
            v = random.nextDouble(4.0);

    std::vector<double> ratios;
    bool mapFirst = true;
    for (auto _ : state) {
        double mapSum = 0, plainSum = 0, mapTime, plainTime;
        if (mapFirst) {
            mapTime = timeMap(model, xs, mapSum);
            plainTime = timePlain(model, xs, plainSum);
        } else {
            plainTime = timePlain(model, xs, plainSum);
            mapTime = timeMap(model, xs, mapSum);
        }
        mapFirst = !mapFirst;
        // The tolerance is relative because the two sides may round differently: a sum of
        // -20,000,000 allows a difference of 20.
        if (std::abs(mapSum - plainSum) > 1e-6 * std::abs(plainSum)) {
            state.SkipWithError("the map's scores differ from the plain loop's");
            return;
        }
        ratios.push_back(mapTime / plainTime);
        // With UseManualTime the benchmark's reported time is the map's side alone; the plain loop
        // shows only in the ratio.
        state.SetIterationTime(mapTime);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    double load[1] = {0.0};
    getloadavg(load, 1);
    state.counters["ratio"] = median;
    state.counters["load1"] = load[0];
    std::printf("map / plain Eigen loop = %.3f (median of %zu), load average %.2f\n", median, ratios.size(), load[0]);
    bench::printGoal("Mahalanobis map / plain Eigen loop (bench_mahalanobis)", median, bench::Better::Lower, 1.5);
}

} // namespace

// The fixed count of nine fills ratios before it is indexed, and being odd it makes ratios[4] the
// true middle value.
BENCHMARK(BM_MahalanobisScores)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
