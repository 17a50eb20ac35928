#include "plugins/preprocessor/CBufferClassifier.h"

#include <cstring>

#include "classifier/corrig/Image.h"
#include "classifier/corrig/Window.h"
#include "classifier/tamsk/Solution.h"
#include "classifier/tamsk/SolutionManager.h"

CBufferClassifier::CBufferClassifier(int32_t bands, uint32_t classCount, bool realValued)
    : bands_(bands), classCount_(classCount), realValued_(realValued),
      resultBands_(!realValued ? 1 : (classCount > 2 ? static_cast<int32_t>(classCount) : static_cast<int32_t>(classCount) - 1))
{
}

CBufferClassifier::~CBufferClassifier()
{
    try {
        CloseImages();
    } catch (...) {
    }
}

void CBufferClassifier::SetBuffers(uint8_t* pixels, uint8_t* labels, int32_t width, int32_t height)
{
    input_ = Corrig::ImageFile(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                               static_cast<uint32_t>(bands_), "Byte", pixels);
    result_ = Corrig::ImageFile(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                static_cast<uint32_t>(resultBands_), classCount_, "", "", "", "", "", "0,0", input_,
                                "Byte", labels);
}

void CBufferClassifier::ApplySolution(Tamsk::Solution& solution, double scoreRange)
{
    Tamsk::ApplyOptions options;
    options.resultType = realValued_ ? Tamsk::REAL_VALUED : Tamsk::DISCRETE;
    options.mergeIntoExisting = false;
    options.fileFormat = 2;
    options.scoreRange = scoreRange;
    // No support files to find and no step limit: a view is classified whole.
    Tamsk::ConsoleSolutionManager manager("", 0);
    solution.apply(input_.getFilename(), result_.getFilename(), options, &manager, {});
}

void CBufferClassifier::ReadLabels(uint8_t* destination) const
{
    Corrig::Image<uint8_t> image;
    result_.read(image, Corrig::Window{});
    const size_t n = static_cast<size_t>(image.getWidth()) * static_cast<size_t>(image.getHeight());
    for (int32_t b = 0; b < image.getNumBands(); ++b)
        std::memcpy(destination + static_cast<size_t>(b) * n, image.getBand(b), n);
}

void CBufferClassifier::CloseImages()
{
    result_ = Corrig::ImageFile();
    input_ = Corrig::ImageFile();
}
