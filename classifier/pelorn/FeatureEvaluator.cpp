#include "classifier/pelorn/FeatureEvaluator.h"

#include <cmath>
#include <memory>

#include "classifier/corrig/ImageResampling.h"
#include "classifier/corrig/ImageValue.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Stopwatch.h"

namespace Pelorn {

FeatureEvaluator::FeatureEvaluator(Fenwar::ProgressMonitor* monitor, double progressStart, double progressEnd,
                                   double progress, double progressStep)
    : monitor(monitor), progressStart(progressStart), progressEnd(progressEnd), progress(progress),
      progressStep(progressStep)
{
}

void FeatureEvaluator::bindImage(Vrx::Environment& environment, const Corrig::Image<float>& input)
{
    // The programs only read their input; the caller keeps the image.
    std::shared_ptr<Corrig::Image<float>> borrowed(const_cast<Corrig::Image<float>*>(&input),
                                                   [](Corrig::Image<float>*) {});
    environment.setVariable("IMAGE", Corrig::ImageValue(std::move(borrowed)));
}

Corrig::Image<float>* FeatureEvaluator::evaluate(Vrx::Environment& environment, const Corrig::Image<float>& input,
                                                 Corrig::OpGraph& feature)
{
    Vrx::Value* value = feature.evaluate(environment, false);
    auto* image = dynamic_cast<Corrig::ImageValue*>(value);
    if (!image || !image->getImage())
        throw Fenwar::UnexpectedException() << "FeatureEvaluator: feature program does not evaluate to an image";
    const Corrig::Image<float>& result = *image->getImage();
    if (result.getWidth() <= 0 && input.getWidth() > 0)
        throw Fenwar::UnexpectedException() << "FeatureEvaluator: feature program evaluates to an empty image";
    const double factor =
        result.getWidth() > 0 ? std::ceil(double(uint32_t(input.getWidth())) / double(result.getWidth())) : 1.0;
    const double f = factor < 1.0 ? 1.0 : factor;
    return Corrig::resampleImage(result, f, f, input.getWidth(), input.getHeight(), 0);
}

void FeatureEvaluator::computeFeatureImages(const Corrig::Image<float>& input,
                                            const std::vector<Corrig::OpGraph*>& features,
                                            std::vector<Corrig::Image<float>*>& out)
{
    if (features.empty())
        throw Fenwar::UnexpectedException() << "FeatureEvaluator::computeFeatureImages() invoked without features";
    Vrx::Environment environment;
    bindImage(environment, input);
    for (Corrig::Image<float>* image : out)
        delete image;
    out.clear();
    featureTimes.clear();
    const uint32_t pixels = uint32_t(input.getWidth()) * uint32_t(input.getHeight());
    progressStep = (progressEnd - progressStart) / double(uint32_t(features.size()));
    progress = progressStart;
    if (monitor)
        monitor->showProgress(progress);
    for (Corrig::OpGraph* feature : features) {
        if (!feature)
            throw Fenwar::UnexpectedException() << "FeatureEvaluator::computeFeatureImages() invoked with a missing feature";
        feature->clearResults();
        const Fenwar::Stopwatch watch;
        out.push_back(evaluate(environment, input, *feature));
        featureTimes.push_back(watch.elapsed() / double(pixels));
        progress += progressStep;
        if (progress > progressEnd)
            progress = progressEnd;
        if (monitor)
            monitor->showProgress(progress);
    }
    lastFeatureTime = featureTimes.back();
}

Corrig::Image<float>* FeatureEvaluator::computeFeatureImage(const Corrig::Image<float>& input,
                                                            Corrig::OpGraph& feature)
{
    Vrx::Environment environment;
    bindImage(environment, input);
    const uint32_t pixels = uint32_t(input.getWidth()) * uint32_t(input.getHeight());
    feature.clearResults();
    const Fenwar::Stopwatch watch;
    Corrig::Image<float>* image = evaluate(environment, input, feature);
    lastFeatureTime = watch.elapsed() / double(pixels);
    return image;
}

} // namespace Pelorn
