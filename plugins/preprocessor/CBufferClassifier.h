#pragma once
// One view classified through the learning engine's image application: the view's planar
// pixels and a label buffer are opened as in-memory images and named to the application as
// its input and result. The buffers stay the caller's and must outlive CloseImages.
#include <cstdint>
#include <string>

#include "classifier/corrig/ImageFile.h"

namespace Tamsk {
class Solution;
}

class CBufferClassifier {
public:
    CBufferClassifier(int32_t bands, uint32_t classCount, bool realValued);
    ~CBufferClassifier();
    CBufferClassifier(const CBufferClassifier&) = delete;
    CBufferClassifier& operator=(const CBufferClassifier&) = delete;

    // The environment variable that asks for the classifier library's trace on standard output
    // (its in-memory open lines among it); without it, or with "0", the filter writes none there.
    static constexpr const char* kTraceVariable = "LUCIVUE_CLASSIFIER_TRACE";
    static bool TraceWanted();

    // Opens both in-memory images (throws the image layer's errors).
    void SetBuffers(uint8_t* pixels, uint8_t* labels, int32_t width, int32_t height);
    // Runs the solution's application from the input to the result image, reporting to a
    // console solution manager (throws the application's errors).
    void ApplySolution(Tamsk::Solution& solution, double scoreRange);
    // Every band of the result image, band after band.
    void ReadLabels(uint8_t* destination) const;
    void CloseImages();

    int32_t resultBands() const { return resultBands_; }

private:
    int32_t bands_;
    uint32_t classCount_;
    bool realValued_;
    int32_t resultBands_;
    Corrig::ImageFile input_;
    Corrig::ImageFile result_;
};
