// Classifying a stack of feature images, the per-pixel work of every applied solution:
// ImageClassifier::classify of 8 float feature images of 1024 x 1024 with a 3-class Mahalanobis
// map, against a plain Eigen loop over the same pixels computing the same log-likelihoods
// relative to their mean into three float bands. Each repetition times both sides, alternating
// which goes first, and keeps the ratio (classifier / plain loop); the median ratio is the
// counter "ratio" and the load average at the end is the counter "load1". Goal: ratio <= 1.5.
#include "BenchGoal.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "classifier/fenwar/Random.h"
#include "classifier/pntq/MahalanobisMap.h"
#include "classifier/tamsk/ImageClassifier.h"

namespace {

// Measures the library classifier against a hand-written reference on identical data. One random
// model and one set of feature images are built up front and shared by both timing functions,
// which return seconds and hand back a checksum of two output pixels. The benchmark loop compares
// the checksums before it accepts a ratio, so a timing counts only if both sides agree on those
// pixels.
constexpr int kFeatures = 8;
constexpr int kClasses = 3;
constexpr int kSide = 1024;

using Clock = std::chrono::steady_clock;
using FloatImage = Corrig::Image<float>;

// The classifier reads only map; the plain loop reads only the three vectors, which hold copies of
// the map's parameters indexed by class.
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
        // a * a^T has no negative eigenvalues, so adding the identity lifts them all to at least 1
        // and the covariance can always be inverted.
        const Eigen::MatrixXd covariance = a * a.transpose() + Eigen::MatrixXd::Identity(kFeatures, kFeatures);
        vnl_vector<double> mean(kFeatures);
        for (int j = 0; j < kFeatures; ++j)
            mean[j] = random.nextDouble(1.0);
        vnl_matrix<double> inverse(kFeatures, kFeatures);
        inverse.eigen() = covariance.inverse();
        m.map.addClass(c, covariance.determinant(), mean, inverse, -1.0);
    }
    // Reads the parameters back from the map once every class is added, so both sides score with
    // the same stored values.
    for (int c = 0; c < kClasses; ++c) {
        m.means.push_back(m.map.getMean(c).eigen());
        m.inverses.push_back(m.map.getInverseCovariance(c).eigen());
        m.constants.push_back(-m.map.getLogNormalizers()[c] + m.map.getLogPriors()[c]);
    }
}

double timeClassifier(Model& m, const std::vector<FloatImage*>& features, double& checksum)
{
    ImageClassifier classifier;
    const auto start = Clock::now();
    // The output image is allocated inside the timed span here and in timePlain, and freed after
    // the clock is read in both.
    std::unique_ptr<FloatImage> out(classifier.classify(features, &m.map));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The fixed indices need at least three classes and more than 12345 pixels: a side of 112
    // (12544 pixels) is enough, 111 (12321) is not.
    checksum = double(out->getBand(0)[12345]) + double(out->getBand(2)[kSide * kSide - 1]);
    return seconds;
}

double timePlain(const Model& m, const std::vector<FloatImage*>& features, double& checksum)
{
    const size_t pixels = size_t(kSide) * kSide;
    // Sized before the clock starts and reused for each pixel, so the loop itself allocates no
    // vectors.
    Eigen::VectorXd x(kFeatures), delta(kFeatures), product(kFeatures);
    double scores[kClasses];
    const auto start = Clock::now();
    FloatImage out(kSide, kSide, kClasses);
    float* bands[kClasses];
    for (int c = 0; c < kClasses; ++c)
        bands[c] = out.getBand(c);
    const float* in[kFeatures];
    for (int j = 0; j < kFeatures; ++j)
        in[j] = features[j]->getBand(0);
    for (size_t p = 0; p < pixels; ++p) {
        for (int j = 0; j < kFeatures; ++j)
            x[j] = in[j][p];
        double sum = 0.0;
        for (int c = 0; c < kClasses; ++c) {
            delta.noalias() = x - m.means[c];
            // Without noalias Eigen would evaluate the product into a temporary first, a heap
            // allocation per class and pixel.
            product.noalias() = m.inverses[c] * delta;
            scores[c] = -0.5 * delta.dot(product) + m.constants[c];
            sum += scores[c];
        }
        // Centres the scores on zero: -4, -1 and -7 have mean -4 and are stored as 0, 3 and -3.
        const double mean = sum / kClasses;
        for (int c = 0; c < kClasses; ++c)
            bands[c][p] = static_cast<float>(scores[c] - mean);
    }
    benchmark::DoNotOptimize(bands[0]);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    checksum = double(out.getBand(0)[12345]) + double(out.getBand(2)[pixels - 1]);
    return seconds;
}

void BM_ImageClassifier(benchmark::State& state)
{
    Fenwar::Random random(777);
    Model model;
    // The model draws from the generator before the images do, so a change in its number of draws
    // changes every pixel.
    buildModel(model, random);
    std::vector<std::unique_ptr<FloatImage>> images;
    std::vector<FloatImage*> features;
    for (int j = 0; j < kFeatures; ++j) {
        images.push_back(std::make_unique<FloatImage>(kSide, kSide, 1));
        float* p = images.back()->getBand(0);
        for (size_t i = 0; i < size_t(kSide) * kSide; ++i)
            p[i] = static_cast<float>(random.nextDouble(1.0));
        // Borrowed pointers: images owns the pixels and must outlive features. Growing images
        // moves the unique_ptrs, not the images they point to.
        features.push_back(images.back().get());
    }

    std::vector<double> ratios;
    bool classifierFirst = true;
    for (auto _ : state) {
        double ours = 0, plain = 0, ourTime, plainTime;
        if (classifierFirst) {
            ourTime = timeClassifier(model, features, ours);
            plainTime = timePlain(model, features, plain);
        } else {
            plainTime = timePlain(model, features, plain);
            ourTime = timeClassifier(model, features, ours);
        }
        classifierFirst = !classifierFirst;
        // The tolerance is absolute near zero and relative for large values: 0.001 at plain = 0,
        // 0.01 at plain = 9.
        if (std::abs(ours - plain) > 1e-3 * (1.0 + std::abs(plain))) {
            state.SkipWithError("the classifier's scores differ from the plain loop's");
            return;
        }
        ratios.push_back(ourTime / plainTime);
        // Only the classifier's time becomes the benchmark's reported time; the plain loop shows
        // up through the ratio alone.
        state.SetIterationTime(ourTime);
    }
    std::sort(ratios.begin(), ratios.end());
    // With nine ratios this is index 4, the true middle; an even count would give the upper of the
    // two middle values.
    const double median = ratios[ratios.size() / 2];
    double load[1] = {0.0};
    getloadavg(load, 1);
    state.counters["ratio"] = median;
    state.counters["load1"] = load[0];
    std::printf("classifier / plain Eigen loop = %.3f (median of %zu), load average %.2f\n", median, ratios.size(),
                load[0]);
    bench::printGoal("Image classifier / plain Eigen loop (bench_image_classifier)", median, bench::Better::Lower, 1.5);
}

} // namespace

// UseManualTime makes the library take the SetIterationTime values, and the fixed count keeps the
// number of ratios odd.
BENCHMARK(BM_ImageClassifier)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
