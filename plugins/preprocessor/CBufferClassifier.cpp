#include "plugins/preprocessor/CBufferClassifier.h"

#include <cstdlib>
#include <cstring>

#include "classifier/corrig/Image.h"
#include "classifier/corrig/NeighborhoodOps.h"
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

bool CBufferClassifier::TraceWanted()
{
    const char* value = std::getenv(kTraceVariable);
    return value && *value && std::strcmp(value, "0") != 0;
}

void CBufferClassifier::SetBuffers(uint8_t* pixels, uint8_t* labels, int32_t width, int32_t height)
{
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    if (TraceWanted()) {
        // The library's own in-memory opens, each with its open line on standard output.
        input_ = Corrig::ImageFile(w, h, static_cast<uint32_t>(bands_), "Byte", pixels);
        result_ = Corrig::ImageFile(w, h, static_cast<uint32_t>(resultBands_), classCount_, "", "", "", "", "", "0,0",
                                    input_, "Byte", labels);
        return;
    }
    // The same datasets opened by their open text, without the line: each view would write
    // two of them to the viewer's standard output.
    using Corrig::ImageFile;
    input_ = ImageFile(ImageFile::memoryOpenText(w, h, static_cast<uint32_t>(bands_), "Byte", pixels),
                       ImageFile::Update);
    result_ = ImageFile(ImageFile::memoryOpenText(w, h, static_cast<uint32_t>(resultBands_), "Byte", labels),
                        ImageFile::Update);
    // The items of the library's result file over a buffer, in its order.
    result_.setInfo("NCLASSES", double(classCount_));
    result_.setInfo("CLASSIDS", std::string());
    result_.setInfo("CLASSES", std::string());
    result_.setInfo("VERSION", 4.0);
    result_.setInfo("TAMSKFILE", std::string("SRF"));
    result_.setInfo("COLORS", std::string());
    result_.setInfo("CHANNELS", std::string());
    result_.setInfo("DEFCLASS", 0.0);
    result_.setInfo("CONTRAST", std::string());
    result_.setInfo("NBANDS", double(resultBands_));
    result_.setInfo("IMGFILES", input_.getFilename());
    result_.setInfo("BIAS", std::string("0,0"));
    result_.setInfo("SRFTYPE", std::string("REAL"));
}

void CBufferClassifier::ApplySolution(Tamsk::Solution& solution, double scoreRange)
{
    Tamsk::ApplyOptions options;
    options.resultType = realValued_ ? Tamsk::REAL_VALUED : Tamsk::DISCRETE;
    options.mergeIntoExisting = false;
    options.fileFormat = 2;
    options.scoreRange = scoreRange;
    // The eccentricity feature's trace follows the same request as the open lines; it is off
    // otherwise, as in every program.
    if (TraceWanted())
        Corrig::EccentricityOpFunc::setTraceEnabled(true);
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
