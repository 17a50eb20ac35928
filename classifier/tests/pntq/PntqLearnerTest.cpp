// The Mahalanobis learner: class order, the coincident-means floor, the three covariance modes,
// the regularised inverse, and the data it refuses.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "PntqTestSupport.h"
#include "classifier/fenwar/Random.h"
#include "classifier/pntq/MahalanobisLearner.h"
#include "classifier/pntq/MahalanobisMap.h"

using namespace pntq_test;

namespace {

// The test framework builds a new fixture for each test, so a mode set on the learner in one test
// does not reach the next.
class PntqLearner : public ::testing::Test {
protected:
    void SetUp() override { Fenwar::Random::global().seed(12345); }

    // learn() hands over ownership through the base type. After the cast, release() makes the
    // first pointer let go; otherwise both would delete the same map.
    std::unique_ptr<Pntq::MahalanobisMap> learn(const PointSet& data)
    {
        std::unique_ptr<Pntq::FeatureMap> map(learner.learn(data));
        auto* m = dynamic_cast<Pntq::MahalanobisMap*>(map.get());
        EXPECT_NE(m, nullptr);
        map.release();
        return std::unique_ptr<Pntq::MahalanobisMap>(m);
    }

    // Returns the text of the refusal, or "(learned)" when there was none, so a test can compare
    // strings in both cases. Other exception types pass through and fail the test.
    std::string failure(const PointSet& data)
    {
        try {
            // The temporary owns the map, so an unexpected success frees it at the end of the
            // statement.
            std::unique_ptr<Pntq::FeatureMap>(learner.learn(data));
        } catch (const Fenwar::UnexpectedException& e) {
            return e.what();
        }
        return "(learned)";
    }

    // Points around a centre whose covariance (divisor n) is the given scale squared times that of
    // the base pattern.
    static void addCloud(PointSet& data, int label, double cx, double cy, double scale)
    {
        // The offsets sum to zero in both coordinates, so the mean of the cloud is (cx, cy) at any
        // scale.
        const double base[][2] = {{1, 0.5}, {-1, 0.2}, {0.3, -1}, {-0.3, 0.3}, {0.6, 0.9}, {-0.6, -0.9}};
        for (const auto& p : base)
            data.add({cx + scale * p[0], cy + scale * p[1]}, label);
    }

    static void expectMatrixNear(const vnl_matrix<double>& a, const Eigen::MatrixXd& b)
    {
        ASSERT_EQ(a.rows(), static_cast<size_t>(b.rows()));
        // The tolerance is relative for entries above 1 and absolute below: an expected 1000 may
        // be off by 1e-6, an expected 0 by 1e-9.
        for (Eigen::Index r = 0; r < b.rows(); ++r)
            for (Eigen::Index c = 0; c < b.cols(); ++c)
                EXPECT_NEAR(a(r, c), b(r, c), 1e-9 * std::max(1.0, std::abs(b(r, c))));
    }

    Pntq::MahalanobisLearner learner;
};

} // namespace

TEST_F(PntqLearner, ClassesComeInAscendingLabelOrderWithUniformPriors)
{
    PointSet data;
    data.add({1.0}, 5);
    data.add({2.0}, 2);
    data.add({3.0}, 9);
    data.add({1.5}, 5);
    auto map = learn(data);
    EXPECT_EQ(map->getLabels(), (std::vector<int>{2, 5, 9}));
    for (double p : map->getPriors())
        EXPECT_NEAR(p, 1.0 / 3, 1e-12);
    // getMean() takes the position in the ordered labels, not the label: position 1 is label 5,
    // with mean (1.0 + 1.5) / 2. predict() below answers with the label, 9, rather than position
    // 2.
    EXPECT_NEAR(map->getMean(1)[0], 1.25, 1e-12);
    EXPECT_EQ(map->predict({2.9}), 9);
}

TEST_F(PntqLearner, CoincidentMeansAreLoggedAndFloorTheDiagonal)
{
    Capture capture;
    Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kAllKinds, &capture);
    PointSet data;
    data.add({0.0, 1.0}, 0);
    data.add({0.0, 1.0}, 0);
    data.add({0.0, 1.0}, 1);
    auto map = learn(data);
    EXPECT_NE(capture.text.find("Classes all have coincident means\n"), std::string::npos);
    EXPECT_NE(capture.text.find("Computing MahalanobisMap in NORMAL mode\n"), std::string::npos);
    // The points within each class are identical, so the covariance is zero and only the floor
    // remains. With coincident means the separation counts as 1, which gives a diagonal of 0.001
    // and an inverse of 1000.
    expectMatrixNear(map->getInverseCovariance(1), Eigen::Matrix2d::Identity() * 1000.0);
    // ln sqrt((2 pi)^2 det), det = 0.001^2
    EXPECT_NEAR(map->getLogNormalizers()[0], std::log(std::sqrt(std::pow(2 * M_PI, 2) * 1e-6)), 1e-9);
}

// The separation is the sum of the distances times 1/K; divided by K instead it comes out one
// unit in the last place lower for these means, and so does the floor of a class of one point.
TEST_F(PntqLearner, TheSeparationIsTheSumOfTheDistancesTimesOneOverTheClassCount)
{
    const double means[] = {0.0, 1.0, 0.8};
    PointSet data;
    for (int a = 0; a < 3; ++a)
        data.add({means[a]}, a);
    // Summed step by step in class order, because the exact comparison at the end depends on the
    // rounding of each operation. The mean is 0.6, the distances are 0.6, 0.4 and 0.2, and the
    // separation is about 0.4.
    double grand = means[0];
    grand += means[1];
    grand += means[2];
    grand /= 3.0;
    double sum = 0.0;
    for (double m : means)
        sum += std::sqrt((m - grand) * (m - grand));
    const double separation = (1.0 / 3.0) * sum;
    // Guards the choice of means: if both formulas rounded alike, the test could not tell them
    // apart.
    ASSERT_NE(separation, sum / 3.0);
    auto map = learn(data);
    // One point per class means zero covariance, so the inverse is that of the floor alone, about
    // 1 / 0.0004 = 2500. It is compared exactly, since a tolerance would hide a difference in the
    // last place.
    for (unsigned a = 0; a < 3; ++a)
        EXPECT_EQ(map->getInverseCovariance(a)(0, 0), 1.0 / (0.001 * separation)) << a;
}

TEST_F(PntqLearner, UniformModeSharesThePooledCovariance)
{
    Capture capture;
    Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kAllKinds, &capture);
    PointSet data;
    addCloud(data, 0, 0, 0, 1.0);
    addCloud(data, 1, 5, 3, 2.0);
    learner.mode = Pntq::MahalanobisLearner::Uniform;
    auto map = learn(data);
    EXPECT_NE(capture.text.find("Mean separation of classes: "), std::string::npos);
    EXPECT_EQ(capture.text.find("NORMAL"), std::string::npos);
    Eigen::MatrixXd x(6, 2);
    for (int i = 0; i < 6; ++i)
        x.row(i) << data.points[i][0], data.points[i][1];
    x.rowwise() -= x.colwise().mean();
    const Eigen::MatrixXd base = x.transpose() * x / 6.0;
    // Doubling the scale multiplies the covariance by 4, so the pool is (A + 4A) / 2 = 2.5 A. Both
    // clouds have six points, so weighting by class size would give the same result.
    const Eigen::MatrixXd pooled = (base + 4.0 * base) / 2.0;
    expectMatrixNear(map->getInverseCovariance(0), pooled.inverse());
    expectMatrixNear(map->getInverseCovariance(1), pooled.inverse());
    EXPECT_DOUBLE_EQ(map->getLogNormalizers()[0], map->getLogNormalizers()[1]);
}

TEST_F(PntqLearner, SemiUniformModeScalesTheSharedShapeByEachTrace)
{
    PointSet data;
    addCloud(data, 0, 0, 0, 1.0);
    addCloud(data, 1, 5, 3, 2.0); // covariance 4 A
    learner.mode = Pntq::MahalanobisLearner::SemiUniform;
    auto map = learn(data);
    Eigen::MatrixXd first = map->getInverseCovariance(0).eigen();
    // Both clouds have the same shape and the second has four times the trace, so its covariance
    // is four times as large and its inverse a quarter.
    expectMatrixNear(map->getInverseCovariance(1), first / 4.0);
    // det x 4 enters the normaliser as ln sqrt(4)
    EXPECT_NEAR(map->getLogNormalizers()[1] - map->getLogNormalizers()[0], 0.5 * std::log(4.0), 1e-9);
}

TEST_F(PntqLearner, RegularisedInverseOfTheDecomposition)
{
    vnl_matrix<double> a(2, 2, 0.0);
    a(0, 0) = 1.0;
    a(1, 1) = 4.0;
    struct Case {
        double rho;
        double determinant;
        double inv00, inv11;
    };
    // Each eigenvalue moves towards the largest by the fraction rho: at 0.5 the 1 becomes 0.5 * 1
    // + 0.5 * 4 = 2.5, with inverse 0.4 and determinant 2.5 * 4 = 10. At 1 both are 4. A negative
    // or NaN rho acts as 0.
    for (const Case& c : {Case{0.0, 4.0, 1.0, 0.25}, Case{1.0, 16.0, 0.25, 0.25}, Case{0.5, 10.0, 0.4, 0.25},
                          Case{-3.0, 4.0, 1.0, 0.25}, Case{NAN, 4.0, 1.0, 0.25}}) {
        const auto r = Pntq::regularisedInverse(a, c.rho);
        EXPECT_NEAR(r.determinant, c.determinant, 1e-12) << c.rho;
        EXPECT_NEAR(r.inverse(0, 0), c.inv00, 1e-12) << c.rho;
        EXPECT_NEAR(r.inverse(1, 1), c.inv11, 1e-12) << c.rho;
    }
    // Rank 1: the determinant is the one retained value; the zeroed direction contributes nothing.
    a(0, 0) = 5e-9;
    auto r = Pntq::regularisedInverse(a, 0.0);
    EXPECT_DOUBLE_EQ(r.determinant, 4.0);
    EXPECT_DOUBLE_EQ(r.inverse(0, 0), 0.0);
    // Now 5e-9 is the largest eigenvalue and is still dropped, so the cut-off is not relative to
    // the largest. With nothing retained, determinant and inverse are zero instead of the result
    // of a division by a tiny number.
    a(1, 1) = 1e-9;
    r = Pntq::regularisedInverse(a, 0.0);
    EXPECT_EQ(r.determinant, 0.0);
    EXPECT_EQ(r.inverse.eigen().cwiseAbs().maxCoeff(), 0.0);
    // A matrix of nothing decomposes into nothing.
    r = Pntq::regularisedInverse(vnl_matrix<double>(), 0.5);
    // The usual convention gives an empty matrix the determinant 1; here it is 0, as when no
    // eigenvalue is retained.
    EXPECT_EQ(r.determinant, 0.0);
    EXPECT_TRUE(r.inverse.empty());
}

TEST_F(PntqLearner, RefusedData)
{
    PointSet empty;
    EXPECT_EQ(failure(empty), "MahalanobisLearner::learn() invoked with empty dataset");
    PointSet one;
    one.add({1.0}, 3);
    one.add({2.0}, 3);
    EXPECT_EQ(failure(one), "MahalanobisLearner::learn() invoked with dataset containing less than two classes");
    PointSet ragged;
    ragged.add({1.0, 2.0}, 0);
    ragged.add({1.0}, 1);
    // Only the refusal is checked here, not its wording.
    EXPECT_NE(failure(ragged), "(learned)");
    // Points without features would give a decomposition of nothing.
    PointSet featureless;
    // Two labels are needed to get past the two-class check and reach the one on features.
    featureless.add({}, 0);
    featureless.add({}, 1);
    EXPECT_EQ(failure(featureless), "MahalanobisLearner::learn() invoked with points of no features");
    PointSet fine;
    fine.add({1.0}, 0);
    fine.add({2.0}, 1);
    // The data is valid, so the mode is the only thing left to refuse. This comes last because the
    // learner keeps the setting.
    learner.mode = 7;
    EXPECT_NE(failure(fine).find("unknown mode 7"), std::string::npos);
}
