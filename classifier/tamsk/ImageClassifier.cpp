/*
 * Runs a learned map over every pixel of a stack of equally sized feature images and returns a new
 * image with the results. Both public methods first have featureCursors check the stack and
 * collect one data pointer per image, then walk the pixels with a single running index. At each
 * pixel they gather the feature vector, normalise it if asked, and pass it to the map. The checks
 * come before the loops because the loops index the raw pointers without any bounds test.
 */
#include "classifier/tamsk/ImageClassifier.h"

#include "classifier/fenwar/Exception.h"

std::vector<float*> ImageClassifier::featureCursors(const std::vector<Corrig::Image<float>*>& features) const
{
    if (features.empty() || !features[0])
        throw Fenwar::Exception() << "ImageClassifier invoked without feature images";
    const int32_t w = features[0]->getWidth();
    const int32_t h = features[0]->getHeight();
    std::vector<float*> cursors;
    cursors.reserve(features.size());
    for (size_t j = 0; j < features.size(); ++j) {
        Corrig::Image<float>* image = features[j];
        if (!image || image->getNumBands() < 1 || image->getWidth() < w || image->getHeight() < h)
            throw Fenwar::Exception() << "ImageClassifier invoked with feature image " << j
                                      << " smaller than the first feature image";
        // Larger images are refused too, because one pixel index serves all cursors: index 4
        // starts the second row of an image 4 wide but is still in the first row of one 5 wide.
        if (image->getWidth() != w || image->getHeight() != h)
            throw Fenwar::Exception() << "ImageClassifier invoked with feature image " << j
                                      << " of another size than the first feature image";
        // The writable access refuses virtual images, as the stages rely on.
        cursors.push_back(image->getBand(0));
    }
    // The normaliser may cover more features than the list has, but not fewer; its length matters
    // only when normalising is switched on.
    if (normalizeFeatures &&
        (featureNormalizer.offsets.size() < features.size() || featureNormalizer.scales.size() < features.size()))
        throw Fenwar::Exception() << "ImageClassifier invoked with a feature normalizer for fewer than "
                                  << features.size() << " features";
    return cursors;
}

Corrig::Image<float>* ImageClassifier::classify(const std::vector<Corrig::Image<float>*>& features,
                                                Pntq::FeatureMap* map)
{
    auto* classifier = dynamic_cast<Pntq::FeatureClassifierMap*>(map);
    if (!classifier)
        throw Fenwar::Exception() << "ImageClassifier::classify() invoked with Map that does not implement ClassifierMap";
    std::vector<float*> in = featureCursors(features);
    const int32_t w = features[0]->getWidth();
    const int32_t h = features[0]->getHeight();
    const size_t n = classifier->getLabels().size();
    const bool single = twoClassSingleBand && n == 2;
    const size_t bands = single ? 1 : n;
    // The single band holds class 1, so its score is read one place further on.
    const size_t shift = single ? 1 : 0;

    // Held by a unique_ptr until the end, so that an exception from the map or the score check
    // frees the image.
    auto result = std::make_unique<Corrig::Image<float>>(w, h, static_cast<int32_t>(bands));
    std::vector<float*> out(bands);
    for (size_t k = 0; k < bands; ++k)
        out[k] = result->getBand(static_cast<int32_t>(k));
    const size_t f = in.size();
    std::vector<double> x(f, 0.0);
    std::vector<double> scores(n, 0.0);
    // Widened before multiplying, so that a large image does not overflow 32 bits; a zero or
    // negative side gives no pixels.
    const size_t pixels = w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
    for (size_t p = 0; p < pixels; ++p) {
        // The vector is refilled for each pixel, since normalising changes it in place.
        for (size_t j = 0; j < f; ++j)
            x[j] = static_cast<double>(in[j][p]);
        if (normalizeFeatures)
            featureNormalizer.normalize(x);
        classifier->getLogLikelihoods(x, scores);
        // The map is handed the vector itself and may resize it, so its length is checked again at
        // every pixel before it is indexed.
        if (scores.size() < n)
            throw Fenwar::Exception() << "ImageClassifier::classify() received " << scores.size()
                                      << " scores for " << n << " classes";
        double sum = 0.0;
        for (size_t k = 0; k < n; ++k)
            sum += scores[k];
        // Scores of -1 and -3 have the mean -2 and give bands of 1 and -1; as a single band only
        // the second is written, -1, which is (-3 - -1) / 2.
        const double mean = sum / static_cast<double>(n);
        for (size_t k = 0; k < bands; ++k)
            out[k][p] = static_cast<float>(scores[k + shift] - mean);
    }
    return result.release();
}

Corrig::Image<uint8_t>* ImageClassifier::classifyLabels(const std::vector<Corrig::Image<float>*>& features,
                                                        Pntq::FeatureMap* map)
{
    if (!map)
        throw Fenwar::Exception() << "ImageClassifier::classifyLabels() invoked without a Map";
    std::vector<float*> in = featureCursors(features);
    const int32_t w = features[0]->getWidth();
    const int32_t h = features[0]->getHeight();
    auto result = std::make_unique<Corrig::Image<uint8_t>>(w, h, 1);
    uint8_t* out = result->getBand(0);
    const size_t f = in.size();
    std::vector<double> x(f, 0.0);
    const size_t pixels = w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
    for (size_t p = 0; p < pixels; ++p) {
        for (size_t j = 0; j < f; ++j)
            x[j] = static_cast<double>(in[j][p]);
        if (normalizeFeatures)
            featureNormalizer.normalize(x);
        // Only the low byte survives: label 256 is stored as 0 and label -1 as 255.
        out[p] = static_cast<uint8_t>(static_cast<uint32_t>(map->predict(x)) & 0xFFu);
    }
    return result.release();
}
