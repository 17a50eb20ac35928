/*
 * Turns predictions into error rates by summing weights or bags per true class, then deriving all
 * rates from those sums. test() predicts each point and passes the result to evaluate(), which
 * does the scoring and can also be called with predictions made elsewhere. The results stay in the
 * tester until the next evaluation, and getMeanErrorRate() may be read only after one has
 * succeeded.
 */
#include "classifier/pntq/ClassifierTester.h"

#include "platform/Numbers.h"

namespace Pntq {

namespace {

struct ClassTally {
    double total = 0.0;
    double errors = 0.0;
};

} // namespace

Fenwar::Msg& ClassifierTester::msg()
{
    static Fenwar::Msg stream(Fenwar::Msg::kAllKinds);
    return stream;
}

void ClassifierTester::test(FeatureMap& map, const MapDataSet<std::vector<double>, int>& data)
{
    std::vector<int> predictions(data.size(), 0);
    for (unsigned i = 0; i < data.size(); ++i)
        predictions[i] = map.predict(data.getPoint(i));
    evaluate(map, predictions, data);
}

void ClassifierTester::evaluate(FeatureMap& map, const std::vector<int>& predictions,
                                const MapDataSet<std::vector<double>, int>& data)
{
    const unsigned n = data.size();
    if (predictions.size() < n)
        throw Fenwar::UnexpectedException() << "ClassifierTester::evaluate() invoked with " << predictions.size()
                                            << " predictions for " << n << " points";
    // Only the bag and lambda modes need the classifier's label list; plain point scoring works
    // with any map.
    auto* classifier = dynamic_cast<FeatureClassifierMap*>(&map);
    if ((foaBags || atrLambdaWeighting) && !classifier)
        throw Fenwar::UnexpectedException(
            "ClassifierTester::evaluate() invoked with Map that does not implement ClassifierMap");

    std::map<int, ClassTally> tally;
    // Sums are filed under the true label, so a class without points gets no entry from here.
    auto tallyPoints = [&](bool onlyLabel, int wanted) {
        for (unsigned i = 0; i < n; ++i) {
            const int label = data.getLabel(i);
            if (onlyLabel && label != wanted)
                continue;
            const double w = data.getWeight(i);
            tally[label].total += w;
            if (predictions[i] != label)
                tally[label].errors += w;
        }
    };
    if (!foaBags) {
        tallyPoints(false, 0);
    } else {
        for (int label : classifier->getLabels()) {
            const auto bags = foaBags->find(label);
            if (bags == foaBags->end()) {
                // A class without an entry in the bags is scored by its points, even while other
                // classes are scored by bag.
                tallyPoints(true, label);
                continue;
            }
            for (const std::vector<int>& bag : bags->second) {
                bool correct = false;
                for (int k : bag) {
                    if (k >= 0 && static_cast<unsigned>(k) < n && predictions[k] == data.getLabel(k)) {
                        correct = true;
                        break;
                    }
                }
                // Each bag counts 1 whatever its size or point weights, and an empty bag counts as
                // an error.
                tally[label].total += 1.0;
                if (!correct)
                    tally[label].errors += 1.0;
            }
        }
    }

    // Without lambda weighting the earlier score is carried over unchanged.
    double newScore = score;
    if (atrLambdaWeighting) {
        if (classifier->getLabels().size() != 2)
            throw Fenwar::UnexpectedException(
                "ClassifierTester::evaulate() [atr-lambda-weighting] invoked with classifier that is not two-class.");
        const ClassTally& positive = tally[1];
        const ClassTally& negative = tally[0];
        const double dr = 1.0 - positive.errors / positive.total;
        const double far = negative.errors / negative.total;
        // With dr 0.8, far 0.1 and lambda 0.7 the score is 0.56 + 0.27 = 0.83.
        newScore = lambda * dr + (1.0 - lambda) * (1.0 - far);
        msg().withKind8() << platform::cFormat("[DR: %f FAR: %f lambda: %f score: %f]\n",
                                               static_cast<double>(static_cast<float>(dr)),
                                               static_cast<double>(static_cast<float>(far)),
                                               static_cast<double>(static_cast<float>(lambda)),
                                               static_cast<double>(static_cast<float>(newScore)));
    }
    double r = 0.0, e = 0.0, t = 0.0;
    for (const auto& entry : tally) {
        // Class sizes matter for errorRate but not for the mean: 9 errors in 90 points and 5 in 10
        // give 0.14 overall and (0.1 + 0.5) / 2 = 0.3 as the mean.
        r += entry.second.errors / entry.second.total;
        e += entry.second.errors;
        t += entry.second.total;
    }
    // The members are written last, so an exception above leaves the previous results in place.
    score = newScore;
    errorRate = e / t;
    meanErrorRate = r / static_cast<double>(tally.size());
    evaluated = true;
}

double ClassifierTester::getMeanErrorRate() const
{
    if (!evaluated)
        throw Fenwar::UnexpectedException("ClassifierTester::getMeanErrorRate() called before a call to evaluate()!");
    return meanErrorRate;
}

} // namespace Pntq
