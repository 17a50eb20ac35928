// The Mahalanobis map: priors, ties, underflowing probabilities, the empty map, refused inputs,
// its stored form and its factory entry; the tester's rates, score and bags; the feature
// normaliser; the composite data set.
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include <limits>

#include "classifier/tests/ClassifierTestSupport.h"

#include "PntqTestSupport.h"
#include "classifier/fenwar/Factory.h"
#include "classifier/fenwar/Random.h"
#include "classifier/pntq/ClassifierTester.h"
#include "classifier/pntq/FeatureNormalizer.h"
#include "classifier/pntq/MahalanobisMap.h"

using namespace pntq_test;

namespace {

vnl_vector<double> vec(std::initializer_list<double> values)
{
    std::vector<double> v(values);
    return vnl_vector<double>(v.data(), v.size());
}

vnl_matrix<double> identity(size_t d, double scale = 1.0)
{
    vnl_matrix<double> m(d, d, 0.0);
    for (size_t i = 0; i < d; ++i)
        m(i, i) = scale;
    return m;
}

std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Fenwar::Exception& e) {
        return e.what();
    }
    return "(no error)";
}

std::string recorded(const Fenwar::Serializable& object)
{
    std::ostringstream os;
    Fenwar::DataStream out;
    out.openOutput(os);
    object.record(out);
    out.close();
    return os.str();
}

template <class T>
void restoreFrom(T& object, const std::string& text)
{
    std::istringstream is(text);
    Fenwar::DataStream in(is);
    object.restore(in);
}

class PntqMap : public ::testing::Test {
protected:
    void SetUp() override { Fenwar::Random::global().seed(12345); }

    void addThree()
    {
        map.addClass(4, 1.0, vec({0.0, 0.0}), identity(2), -1.0);
        map.addClass(7, 1.0, vec({3.0, 0.0}), identity(2), -1.0);
        map.addClass(1, 2.0, vec({0.0, 3.0}), identity(2, 0.5), -1.0);
    }

    Pntq::MahalanobisMap map;
};

} // namespace

TEST_F(PntqMap, PriorsScoresAndTies)
{
    addThree();
    for (double p : map.getPriors())
        EXPECT_NEAR(p, 1.0 / 3, 1e-15);
    map.setPrior(4, 0.5);
    EXPECT_DOUBLE_EQ(map.getPriors()[1], 0.25);
    EXPECT_DOUBLE_EQ(map.getPriors()[2], 0.25);
    EXPECT_DOUBLE_EQ(map.getLogPriors()[2], std::log(0.25));
    map.setPrior(1, 0.0);
    EXPECT_EQ(map.getLogPriors()[2], Pntq::MahalanobisMap::kZeroLogPrior);
    // Others that add up to nothing are left as they are, not divided by zero.
    map.setPrior(4, 1.0);
    map.setPrior(4, 0.5);
    for (double p : map.getPriors())
        EXPECT_FALSE(std::isnan(p));
    EXPECT_EQ(map.getPriors()[1], 0.0);
    // Others that add up to less than nothing are still rescaled to make up 1 - p.
    Pntq::MahalanobisMap two;
    two.addClass(1, 1.0, vec({0.0}), identity(1), -1.0);
    two.addClass(2, 1.0, vec({1.0}), identity(1), -1.0);
    two.setPrior(1, 2.0);
    EXPECT_DOUBLE_EQ(two.getPriors()[1], -1.0);
    two.setPrior(1, 0.5);
    EXPECT_DOUBLE_EQ(two.getPriors()[1], 0.5);
    EXPECT_DOUBLE_EQ(two.getLogPriors()[1], std::log(0.5));

    Pntq::MahalanobisMap tie;
    tie.addClass(2, 1.0, vec({-1.0}), identity(1), -1.0);
    tie.addClass(1, 1.0, vec({1.0}), identity(1), -1.0);
    EXPECT_EQ(tie.predict({0.0}), 2);
    EXPECT_EQ(tie.predict({0.5, 99.0}), 1); // values beyond the dimension are ignored
    const double expected = -0.5 * 0.25 - std::log(std::sqrt(2 * M_PI)) + std::log(0.5);
    EXPECT_NEAR(tie.getLogLikelihood({0.5}, 1), expected, 1e-12);
    std::vector<double> p;
    tie.getProbabilities({0.0}, p);
    EXPECT_NEAR(p[0], 0.5, 1e-12);
    // Far from both classes every exponential underflows: the best class takes it all.
    tie.getProbabilities({60.0}, p);
    EXPECT_EQ(p, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(tie.getProbability({-60.0}, 2), 1.0);
}

TEST_F(PntqMap, EmptyMapAndRefusedInputsLeaveTheMapAsItWas)
{
    const std::string empty = "MahalanobisMap::predict() invoked on empty map";
    std::vector<double> out;
    EXPECT_EQ(messageOf([&] { map.predict({1.0}); }), empty);
    EXPECT_EQ(messageOf([&] { map.getLogLikelihoods({1.0}, out); }), empty);
    EXPECT_EQ(messageOf([&] { map.getProbabilities({1.0}, out); }), empty);
    EXPECT_EQ(messageOf([&] { map.getProbability({1.0}, 3); }), empty);
    EXPECT_EQ(messageOf([&] { map.getLogLikelihood({1.0}, 3); }), "MahalanobisMap::findLabel() invoked with invalid label 3");
    addThree();
    const std::string before = recorded(map);
    EXPECT_EQ(messageOf([&] { map.addClass(9, 1.0, vec({1.0}), identity(1), -1.0); }),
              "MahalanobisMap::addClass() invoked with incompatibly sized new class");
    EXPECT_NE(messageOf([&] { map.addClass(9, 1.0, vec({1.0, 2.0}), identity(3), -1.0); }), "(no error)");
    EXPECT_NE(messageOf([&] { map.predict({1.0}); }), "(no error)");
    EXPECT_NE(messageOf([&] { map.getLogLikelihood({}, 4); }), "(no error)");
    EXPECT_EQ(recorded(map), before);
    // A replaced class keeps its index.
    map.addClass(7, 1.0, vec({9.0, 9.0}), identity(2), -1.0);
    EXPECT_EQ(map.findLabel(7), 1u);
    EXPECT_EQ(map.predict({9.0, 9.0}), 7);
}

TEST_F(PntqMap, StoredFormRoundTripsAndDisagreeingCountsAreRefused)
{
    addThree();
    map.setPrior(7, 0.6);
    const std::string text = recorded(map);
    Pntq::MahalanobisMap copy;
    restoreFrom(copy, text);
    EXPECT_EQ(copy.getLabels(), map.getLabels());
    EXPECT_EQ(copy.getDimension(), 2);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_NEAR(copy.getPriors()[i], map.getPriors()[i], 1e-6);
        EXPECT_NEAR(copy.getLogNormalizers()[i], map.getLogNormalizers()[i], 1e-5);
        EXPECT_NEAR(copy.getInverseCovariance(i)(1, 1), map.getInverseCovariance(i)(1, 1), 1e-6);
    }
    EXPECT_EQ(copy.predict({0.1, 2.8}), 1);
    EXPECT_EQ(copy.findLabel(1), 2u);
    EXPECT_EQ(recorded(copy), text);

    // The class count says 2 where three labels and three priors follow.
    std::string bad = text;
    const size_t at = bad.find("MahalanobisMap");
    const size_t three = bad.find('3', at);
    ASSERT_NE(three, std::string::npos);
    bad[three] = '2';
    EXPECT_THROW(restoreFrom(copy, bad), Fenwar::IOException);
    EXPECT_EQ(recorded(copy), text);
    // Three classes but only two priors.
    bad = text;
    const size_t priors = bad.find("<v sz=\"3\">0.2 0.6 0.2</v>");
    ASSERT_NE(priors, std::string::npos);
    bad.replace(priors, 25, "<v sz=\"2\">0.2 0.6</v>");
    EXPECT_THROW(restoreFrom(copy, bad), Fenwar::IOException);
    EXPECT_EQ(recorded(copy), text);
}

TEST_F(PntqMap, AMapOfClassesOverNoFeaturesReadsBackAsWritten)
{
    map.addClass(3, 1.0, vnl_vector<double>(), vnl_matrix<double>(), -1.0);
    map.addClass(8, 1.0, vnl_vector<double>(), vnl_matrix<double>(), 0.75);
    ASSERT_EQ(map.getDimension(), 0);
    const std::string text = recorded(map);
    Pntq::MahalanobisMap copy;
    restoreFrom(copy, text);
    EXPECT_EQ(copy.getLabels(), (std::vector<int>{3, 8}));
    EXPECT_EQ(copy.getDimension(), 0);
    EXPECT_EQ(recorded(copy), text);
    EXPECT_EQ(copy.predict({}), 8); // the priors alone decide
}

TEST_F(PntqMap, StatisticsThatAreNotFiniteReadBackAsStored)
{
    // A stage trained on features that overflow ends with means and normalisers that are not
    // numbers; the solution holding it must still restore.
    const double inf = std::numeric_limits<double>::infinity();
    map.addClass(1, 1.0, vec({1.0, 2.0}), identity(2), -1.0);
    map.addClass(0, 1.0, vec({std::nan(""), -inf}), identity(2), -1.0);
    map.setPrior(0, 0.0);
    const std::string text = recorded(map);
    ASSERT_NE(text.find("nan"), std::string::npos);
    ASSERT_NE(text.find("-inf"), std::string::npos);
    Pntq::MahalanobisMap copy;
    restoreFrom(copy, text);
    EXPECT_EQ(recorded(copy), text);
    EXPECT_EQ(copy.predict({1.0, 2.0}), 1); // a score that is not a number never wins
}

TEST_F(PntqMap, ClaimedCountsAreCheckedBeforeAnythingIsBuilt)
{
    // Very many classes of dimension 0, or one class of a huge dimension, in a text of a few
    // megabytes: refused before vectors are made for them.
    const std::string filler(4 << 20, ' ');
    const std::string head = "<?xml version=\"1.0\"?>\n<obj id=\"MahalanobisMap\">";
    const std::vector<std::string> texts = {
        head + "2000000 0 <v sz=\"0\"></v>" + filler + "</obj>",
        head + "1 1000000 <v sz=\"1\">1</v>" + filler + "</obj>",
        head + "2 3000 <v sz=\"2\">1 2</v>" + filler + "</obj>",
        head + "0 7 <v sz=\"0\"></v> <v sz=\"0\"></v> <v sz=\"0\"></v> <v sz=\"0\"></v></obj>",
    };
    addThree();
    const std::string before = recorded(map);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(head.size(), 30));
        classifier_test::AllocationWatch watch;
        EXPECT_THROW(restoreFrom(map, text), Fenwar::IOException);
        // The reader's copy of the text aside, nothing in proportion to the claims.
        EXPECT_LT(watch.largest(), text.size() + 65536);
        EXPECT_EQ(recorded(map), before);
    }
}

TEST_F(PntqMap, FactoryMakesAnEmptyMap)
{
    auto made = Fenwar::Factory<Pntq::FeatureMap>::create("MahalanobisMap");
    auto* m = dynamic_cast<Pntq::MahalanobisMap*>(made.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getClassCount(), 0u);
}

namespace {

struct ConstantMap : Pntq::FeatureMap {
    void record(Fenwar::DataStream&) const override {}
    void restore(Fenwar::DataStream&) override {}
    int predict(const std::vector<double>&) override { return 0; }
};

// 10 points of class 1 (2 predicted 0) and 30 of class 0 (3 predicted 1).
void tenAndThirty(PointSet& data, std::vector<int>& predictions)
{
    for (int i = 0; i < 10; ++i) {
        data.add({1.0}, 1);
        predictions.push_back(i < 2 ? 0 : 1);
    }
    for (int i = 0; i < 30; ++i) {
        data.add({0.0}, 0);
        predictions.push_back(i < 3 ? 1 : 0);
    }
}

} // namespace

TEST(PntqTester, RatesScoreAndItsLine)
{
    Pntq::MahalanobisMap twoClass;
    twoClass.addClass(0, 1.0, vec({0.0}), identity(1), -1.0);
    twoClass.addClass(1, 1.0, vec({1.0}), identity(1), -1.0);
    PointSet data;
    std::vector<int> predictions;
    tenAndThirty(data, predictions);
    Pntq::ClassifierTester tester;
    EXPECT_EQ(messageOf([&] { tester.getMeanErrorRate(); }),
              "ClassifierTester::getMeanErrorRate() called before a call to evaluate()!");
    tester.evaluate(twoClass, predictions, data);
    EXPECT_DOUBLE_EQ(tester.errorRate, 0.125);
    EXPECT_DOUBLE_EQ(tester.getMeanErrorRate(), 0.15);

    Capture capture;
    Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kDefaultMask, &capture);
    tester.atrLambdaWeighting = true;
    tester.lambda = 0.5;
    tester.evaluate(twoClass, predictions, data);
    EXPECT_DOUBLE_EQ(tester.score, 0.85);
    EXPECT_EQ(capture.text, "[DR: 0.800000 FAR: 0.100000 lambda: 0.500000 score: 0.850000]\n");

    ConstantMap plain;
    EXPECT_EQ(messageOf([&] { tester.evaluate(plain, predictions, data); }),
              "ClassifierTester::evaluate() invoked with Map that does not implement ClassifierMap");
    twoClass.addClass(2, 1.0, vec({2.0}), identity(1), -1.0);
    EXPECT_EQ(messageOf([&] { tester.evaluate(twoClass, predictions, data); }),
              "ClassifierTester::evaulate() [atr-lambda-weighting] invoked with classifier that is not two-class.");
    EXPECT_DOUBLE_EQ(tester.score, 0.85); // a failed evaluation changes nothing
}

TEST(PntqTester, BagsCountOnceEach)
{
    Pntq::MahalanobisMap twoClass;
    twoClass.addClass(0, 1.0, vec({0.0}), identity(1), -1.0);
    twoClass.addClass(1, 1.0, vec({1.0}), identity(1), -1.0);
    PointSet data;
    std::vector<int> predictions;
    tenAndThirty(data, predictions);
    // Points 0 and 1 are wrong, 2 is right: a bag of all three is right; a bag of 0 alone is
    // wrong; a bag of 8 points counts no more than either.
    const Pntq::FoaBags bags = {{1, {{0, 1, 2}, {0}, {2, 3, 4, 5, 6, 7, 8, 9}}}};
    Pntq::ClassifierTester tester;
    tester.foaBags = &bags;
    tester.test(twoClass, data); // predicts from the map: every point right
    EXPECT_DOUBLE_EQ(tester.errorRate, 0.0);
    tester.evaluate(twoClass, predictions, data);
    // class 1: 3 bags, 1 wrong; class 0 has no bags: 30 points, 3 wrong.
    EXPECT_DOUBLE_EQ(tester.errorRate, 4.0 / 33.0);
    EXPECT_DOUBLE_EQ(tester.meanErrorRate, (1.0 / 3.0 + 0.1) / 2.0);
}

TEST(PntqNormalizer, AffineMapAndStoredForm)
{
    Pntq::FeatureNormalizer fresh;
    Pntq::FeatureNormalizer n({1.0, -2.0}, {0.5, 4.0});
    std::vector<double> x = {4.0, 1.0};
    n.normalize(x);
    EXPECT_EQ(x, (std::vector<double>{3.0, 2.0}));
    std::vector<double> none;
    fresh.normalize(none);
    EXPECT_TRUE(none.empty());
    std::vector<double> tooLong = {1.0, 2.0, 3.0};
    EXPECT_THROW(n.normalize(tooLong), Fenwar::UnexpectedException);
    EXPECT_EQ(tooLong, (std::vector<double>{1.0, 2.0, 3.0}));

    n.low = -0.25;
    n.high = 8.5;
    Pntq::FeatureNormalizer back;
    restoreFrom(back, recorded(n));
    EXPECT_EQ(back.offsets, n.offsets);
    EXPECT_EQ(back.scales, n.scales);
    EXPECT_EQ(back.low, -0.25);
    EXPECT_EQ(back.high, 8.5);
    Pntq::FeatureNormalizer emptyBack({9.0}, {9.0});
    restoreFrom(emptyBack, recorded(fresh));
    EXPECT_TRUE(emptyBack.offsets.empty());
    EXPECT_EQ(emptyBack.high, 1.0);
    Pntq::MahalanobisMap other;
    EXPECT_THROW(restoreFrom(emptyBack, recorded(other)), Fenwar::IOException);
}

TEST(PntqNormalizer, ADamagedStoredNormalizerChangesNothing)
{
    Pntq::FeatureNormalizer stored({1.0, -2.0}, {0.5, 4.0});
    stored.low = -0.25;
    stored.high = 8.5;
    const std::string text = recorded(stored);
    // The last real token, then the scales vector's first value: each fails after the values
    // before it were read.
    std::string badHigh = text;
    const size_t high = badHigh.rfind("8.5");
    ASSERT_NE(high, std::string::npos);
    badHigh.replace(high, 3, "x");
    std::string truncated = text.substr(0, text.find("-0.25"));
    for (const std::string& damaged : {badHigh, truncated}) {
        Pntq::FeatureNormalizer target({9.0}, {7.0});
        target.low = 3.0;
        target.high = 4.0;
        EXPECT_THROW(restoreFrom(target, damaged), Fenwar::Exception) << damaged;
        EXPECT_EQ(target.offsets, std::vector<double>{9.0});
        EXPECT_EQ(target.scales, std::vector<double>{7.0});
        EXPECT_EQ(target.low, 3.0);
        EXPECT_EQ(target.high, 4.0);
    }
}

TEST(PntqDataSet, CompositeSkipsEmptyMembers)
{
    PointSet a, empty, c;
    for (int i = 0; i < 3; ++i)
        a.add({static_cast<double>(i)}, 10 + i);
    for (int i = 0; i < 2; ++i)
        c.add({100.0 + i}, 20 + i);
    Pntq::CompositeMapDataSet<std::vector<double>, int> composite;
    EXPECT_EQ(composite.size(), 0u);
    composite.append(&a);
    composite.append(&empty);
    composite.append(&c);
    EXPECT_EQ(composite.memberEnds(), (std::vector<unsigned>{3, 3, 5}));
    EXPECT_EQ(composite.size(), 5u);
    EXPECT_EQ(composite.getPoint(2)[0], 2.0);
    EXPECT_EQ(&composite.getPoint(3), &c.points[0]);
    EXPECT_EQ(composite.getLabel(4), 21);
    EXPECT_EQ(composite.getWeight(4), 1.0);
}
