#pragma once
// Measures how well a learned map classifies a labelled data set: overall and mean per-class
// error rates and, for two-class maps, a detection / false-alarm score weighted by lambda.
// With focus-of-attention bags a class is scored per bag: a bag is right when any of its
// points is.
#include <map>
#include <set>
#include <vector>

#include "classifier/fenwar/Msg.h"
#include "classifier/pntq/DataSet.h"
#include "classifier/pntq/Map.h"

namespace Pntq {

using FoaBags = std::map<int, std::set<std::vector<int>>>;

struct ClassifierTester {
    bool evaluated = false;
    bool atrLambdaWeighting = false;
    double lambda = 0.0;
    double meanErrorRate = 0.0;
    double errorRate = 0.0;
    double score = 0.0;
    // Not owned; null when the points are scored one by one.
    const FoaBags* foaBags = nullptr;

    void test(FeatureMap& map, const MapDataSet<std::vector<double>, int>& data);
    void evaluate(FeatureMap& map, const std::vector<int>& predictions,
                  const MapDataSet<std::vector<double>, int>& data);
    double getMeanErrorRate() const;

    // Carries the score line; its pieces always reach the handler (standard error unless a
    // host or a test installs another).
    static Fenwar::Msg& msg();
};

} // namespace Pntq
