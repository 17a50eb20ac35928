// Classifying stacks of feature images: relative log-likelihood bands, the two-class single
// band, labels cut to 8 bits, and the inputs refused before any output exists.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/fenwar/Exception.h"
#include "classifier/pntq/MahalanobisMap.h"
#include "classifier/tamsk/ImageClassifier.h"

namespace {

using FloatImage = Corrig::Image<float>;

std::unique_ptr<FloatImage> ramp(int32_t w, int32_t h, float start, float step)
{
    auto image = std::make_unique<FloatImage>(w, h, 1);
    float* p = image->getBand(0);
    for (int32_t i = 0; i < w * h; ++i)
        p[i] = start + step * float(i);
    return image;
}

// A Gaussian map over two features with the given class labels, means spread along the diagonal.
std::unique_ptr<Pntq::MahalanobisMap> gaussianMap(const std::vector<int>& labels)
{
    auto map = std::make_unique<Pntq::MahalanobisMap>();
    for (size_t c = 0; c < labels.size(); ++c) {
        vnl_vector<double> mean(2);
        mean[0] = double(c);
        mean[1] = 0.5 * double(c);
        vnl_matrix<double> inverse(2, 2, 0.0);
        inverse(0, 0) = 1.0 + 0.25 * double(c);
        inverse(1, 1) = 2.0;
        map->addClass(labels[c], 1.0 / (2.0 * inverse(0, 0)), mean, inverse, -1.0);
    }
    return map;
}

// Predicts a fixed label and offers no class scores.
struct FixedLabelMap : Pntq::FeatureMap {
    int label = 0;
    void record(Fenwar::DataStream&) const override {}
    void restore(Fenwar::DataStream&) override {}
    int predict(const std::vector<double>&) override { return label; }
};

class ImageClassifierTest : public ::testing::Test {
protected:
    std::unique_ptr<FloatImage> a = ramp(5, 4, 0.0f, 0.1f);
    std::unique_ptr<FloatImage> b = ramp(5, 4, 1.0f, -0.05f);
    std::vector<FloatImage*> features{a.get(), b.get()};

    std::vector<double> scoresAt(Pntq::MahalanobisMap& map, int p)
    {
        std::vector<double> x{a->getBand(0)[p], b->getBand(0)[p]}, s;
        map.getLogLikelihoods(x, s);
        return s;
    }
};

TEST_F(ImageClassifierTest, TwoClassesGiveHalfTheDifferenceOrTwoOppositeBands)
{
    auto map = gaussianMap({0, 1});
    ImageClassifier single;
    single.twoClassSingleBand = true;
    std::unique_ptr<FloatImage> one(single.classify(features, map.get()));
    ASSERT_EQ(one->getNumBands(), 1);
    ImageClassifier both;
    std::unique_ptr<FloatImage> two(both.classify(features, map.get()));
    ASSERT_EQ(two->getNumBands(), 2);
    for (int p = 0; p < 20; ++p) {
        const std::vector<double> s = scoresAt(*map, p);
        EXPECT_NEAR(one->getBand(0)[p], (s[1] - s[0]) / 2.0, 1e-5) << p;
        EXPECT_NEAR(two->getBand(1)[p], (s[1] - s[0]) / 2.0, 1e-5) << p;
        EXPECT_FLOAT_EQ(two->getBand(0)[p], -two->getBand(1)[p]) << p;
    }
}

TEST_F(ImageClassifierTest, ThreeClassesGiveScoresRelativeToTheirMeanWhateverTheSwitch)
{
    auto map = gaussianMap({2, 5, 9});
    ImageClassifier classifier;
    classifier.twoClassSingleBand = true;
    std::unique_ptr<FloatImage> out(classifier.classify(features, map.get()));
    ASSERT_EQ(out->getNumBands(), 3);
    EXPECT_EQ(out->getWidth(), 5);
    EXPECT_EQ(out->getHeight(), 4);
    for (int p = 0; p < 20; ++p) {
        const std::vector<double> s = scoresAt(*map, p);
        const double mean = (s[0] + s[1] + s[2]) / 3.0;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out->getBand(k)[p], s[k] - mean, 1e-4);
    }
    std::unique_ptr<Corrig::Image<uint8_t>> labels(classifier.classifyLabels(features, map.get()));
    for (int p = 0; p < 20; ++p) {
        const std::vector<double> s = scoresAt(*map, p);
        const int best = int(std::max_element(s.begin(), s.end()) - s.begin());
        EXPECT_EQ(labels->getBand(0)[p], std::vector<int>({2, 5, 9})[best]);
    }
}

TEST_F(ImageClassifierTest, LabelsKeepTheirLowEightBitsAndAnyMapWillDo)
{
    FixedLabelMap map;
    map.label = 300;
    ImageClassifier classifier;
    std::unique_ptr<Corrig::Image<uint8_t>> labels(classifier.classifyLabels(features, &map));
    ASSERT_EQ(labels->getNumBands(), 1);
    EXPECT_EQ(labels->getBand(0)[0], 44);
    EXPECT_EQ(labels->getBand(0)[19], 44);
    try {
        classifier.classify(features, &map);
        FAIL() << "a map without class scores was taken";
    } catch (const Fenwar::Exception& e) {
        EXPECT_STREQ(e.what(), "ImageClassifier::classify() invoked with Map that does not implement ClassifierMap");
    }
}

TEST_F(ImageClassifierTest, NormalizerIsAppliedWhenSwitchedOn)
{
    auto map = gaussianMap({0, 1});
    ImageClassifier classifier;
    classifier.normalizeFeatures = true;
    classifier.featureNormalizer = Pntq::FeatureNormalizer({1.0, -2.0}, {2.0, 0.5});
    std::unique_ptr<FloatImage> out(classifier.classify(features, map.get()));
    std::vector<double> x{a->getBand(0)[7] * 2.0 + 1.0, b->getBand(0)[7] * 0.5 - 2.0}, s;
    map->getLogLikelihoods(x, s);
    EXPECT_NEAR(out->getBand(1)[7], (s[1] - s[0]) / 2.0, 1e-4);
}

TEST_F(ImageClassifierTest, BadInputIsRefusedBeforeAnyOutput)
{
    auto map = gaussianMap({0, 1});
    FixedLabelMap fixed;
    auto small = ramp(4, 4, 0.0f, 1.0f);
    ImageClassifier plain;
    ImageClassifier shortNormalizer;
    shortNormalizer.normalizeFeatures = true;
    shortNormalizer.featureNormalizer = Pntq::FeatureNormalizer({0.0}, {1.0});
    const std::vector<FloatImage*> none;
    const std::vector<FloatImage*> uneven{a.get(), small.get()};
    EXPECT_THROW(plain.classify(none, map.get()), Fenwar::Exception);
    EXPECT_THROW(plain.classifyLabels(none, &fixed), Fenwar::Exception);
    EXPECT_THROW(plain.classify(uneven, map.get()), Fenwar::Exception);
    EXPECT_THROW(plain.classifyLabels(uneven, &fixed), Fenwar::Exception);
    EXPECT_THROW(plain.classify(features, nullptr), Fenwar::Exception);
    EXPECT_THROW(plain.classifyLabels(features, nullptr), Fenwar::Exception);
    EXPECT_THROW(shortNormalizer.classify(features, map.get()), Fenwar::Exception);
    EXPECT_THROW(shortNormalizer.classifyLabels(features, &fixed), Fenwar::Exception);
    // A virtual feature image is refused by the writable band access.
    FloatImage view(*a, 0, true);
    const std::vector<FloatImage*> virtualList{&view};
    EXPECT_THROW(plain.classifyLabels(virtualList, &fixed), Fenwar::Exception);
}

TEST_F(ImageClassifierTest, AOneClassMapGivesOneBandOfZeros)
{
    auto map = gaussianMap({4});
    ImageClassifier classifier;
    classifier.twoClassSingleBand = true;
    std::unique_ptr<FloatImage> out(classifier.classify(features, map.get()));
    ASSERT_EQ(out->getNumBands(), 1);
    for (int p = 0; p < 20; ++p)
        EXPECT_EQ(out->getBand(0)[p], 0.0f);
}

TEST_F(ImageClassifierTest, EmptyImagesAndEmptyMapsScoreNothing)
{
    Pntq::MahalanobisMap empty;
    FloatImage nothing(0, 3, 1);
    const std::vector<FloatImage*> zero{&nothing};
    ImageClassifier classifier;
    std::unique_ptr<FloatImage> out(classifier.classify(zero, &empty));
    EXPECT_EQ(out->getWidth(), 0);
    EXPECT_EQ(out->getNumBands(), 0);
    std::unique_ptr<Corrig::Image<uint8_t>> labels(classifier.classifyLabels(zero, &empty));
    EXPECT_EQ(labels->getHeight(), 3);
    EXPECT_THROW(classifier.classifyLabels(features, &empty), Fenwar::Exception);
}

} // namespace
