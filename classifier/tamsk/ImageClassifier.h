#pragma once
// Applies a learned map to a stack of feature images pixel by pixel: the values of band 0 of
// every feature image at one pixel, in list order, are that pixel's feature vector. classify
// gives each class's log-likelihood relative to the mean over the classes (one float band per
// class, or one band for a two-class map when asked); classifyLabels gives the predicted label.
#include <vector>

#include "classifier/corrig/Image.h"
#include "classifier/pntq/FeatureNormalizer.h"
#include "classifier/pntq/Map.h"

class ImageClassifier {
public:
    ImageClassifier() = default;

    // A new image owned by the caller. Refused with a Fenwar::Exception before anything is
    // written: a map that is no ClassifierMap (or none), no feature images, a feature image
    // smaller than the first, a normaliser shorter than the feature list.
    Corrig::Image<float>* classify(const std::vector<Corrig::Image<float>*>& features, Pntq::FeatureMap* map);
    // One 8-bit band holding the low 8 bits of each pixel's predicted label; any map will do.
    Corrig::Image<uint8_t>* classifyLabels(const std::vector<Corrig::Image<float>*>& features, Pntq::FeatureMap* map);

    // With exactly two classes classify yields one band: (score[1] - score[0]) / 2.
    bool twoClassSingleBand = false;
    bool normalizeFeatures = false;
    Pntq::FeatureNormalizer featureNormalizer;

private:
    // Read cursors at band 0 of every feature image, after the checks above.
    std::vector<float*> featureCursors(const std::vector<Corrig::Image<float>*>& features) const;
};
