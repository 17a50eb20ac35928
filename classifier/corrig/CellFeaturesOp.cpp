/*
 * Unpacks the operator's arguments, checks the image size and has computeCellFeatures turn band 0
 * into a new one-band image of the same size. getParamName names the arguments by the positions at
 * which apply reads them, so the two must keep the same order.
 */
#include "classifier/corrig/CellFeaturesOp.h"

#include "classifier/corrig/RasterPrimitives.h"

namespace Corrig {

std::string CellFeaturesOpFunc::getParamName(int32_t i) const
{
    static const char* const names[] = {"image",           "invertimage",   "inputsmoothing", "hvalue",
                                        "thresholdfactor", "featurenumber", "outputsmoothing"};
    // An index outside 0 to 6 gets the last parameter's name.
    return i >= 0 && i < 7 ? names[i] : "outputsmoothing";
}

Vrx::Value* CellFeaturesOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    const Image<float>& image = imageArgument(args, 0, operatorName());
    const int32_t invert = integerArgument(args, 1, operatorName());
    const int32_t inputSmoothing = integerArgument(args, 2, operatorName());
    const float hValue = static_cast<float>(numberArgument(args, 3, operatorName()));
    const float thresholdFactor = static_cast<float>(numberArgument(args, 4, operatorName()));
    const int32_t featureNumber = integerArgument(args, 5, operatorName());
    const int32_t outputSmoothing = integerArgument(args, 6, operatorName());
    if (image.getNumBands() < 1 || image.getWidth() < 3 || image.getHeight() < 3)
        throw ImageProcessingException("Image of %d x %d pixels is too small for %s operation", image.getWidth(),
                                       image.getHeight(), operatorName().c_str());
    // The unique_ptr frees the image if computeCellFeatures throws; on success release() hands it
    // to the ImageValue.
    auto result = std::make_unique<Image<float>>(image.getWidth(), image.getHeight(), 1);
    computeCellFeatures(image.getBand(0), result->getBand(0), image.getWidth(), image.getHeight(), invert,
                        inputSmoothing, hValue, thresholdFactor, featureNumber, outputSmoothing);
    return new ImageValue(result.release());
}

} // namespace Corrig
