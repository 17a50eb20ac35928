#pragma once
// Training sets for the training-run tests, written into a test's own folder: a base image of
// coloured vertical stripes with a little fixed-seed noise, and a training file beside it with
// one marked patch per class; and a solution manager that records what a run reports.
#include <cstdint>
#include <string>
#include <vector>

#include "classifier/corrig/Image.h"
#include "classifier/corrig/ImageFile.h"
#include "classifier/tamsk/SolutionManager.h"
#include "classifier/tests/tamsk/TamskTestSupport.h"

namespace pelorn_test {

struct Patch {
    int32_t x, y, size;
    uint8_t classId;
};

// Stripe k of `colours` covers columns [k * width / n, (k + 1) * width / n).
inline uint8_t stripePixel(const std::vector<std::vector<uint8_t>>& colours, int32_t band, int32_t x, int32_t y,
                           int32_t width)
{
    const size_t n = colours.size();
    const size_t k = std::min(n - 1, size_t(x) * n / size_t(width));
    const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(band) * 97u) % 7u;
    return uint8_t(int(colours[k][size_t(band)]) + int(noise) - 3);
}

inline void writeStripes(const std::string& path, int32_t width, int32_t height,
                         const std::vector<std::vector<uint8_t>>& colours)
{
    const int32_t bands = int32_t(colours.front().size());
    Corrig::ImageFile file;
    file.create(path, width, height, bands, "GTiff", Corrig::ImageFile::Byte, "");
    Corrig::Image<uint8_t> image(width, height, bands);
    for (int32_t b = 0; b < bands; ++b)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                image.getBand(b)[size_t(y) * size_t(width) + size_t(x)] = stripePixel(colours, b, x, y, width);
    file.write(image, Corrig::Window{});
    file.close();
}

// The base image as float pixels.
inline Corrig::Image<float> readBase(const std::string& path)
{
    Corrig::ImageFile file(path, Corrig::ImageFile::ReadOnly);
    Corrig::Image<float> image;
    file.read(image, Corrig::Window{});
    return image;
}

// Records the reports of a run or an application; answers "stop" once `stopAfter` questions
// were asked (0: never).
class RecordingManager : public Tamsk::SolutionManager {
public:
    void setScore(double score) override { scores.push_back(score); }
    void setProgress(double fraction) override { progress.push_back(fraction); }
    void message(const std::string& text) override { messages.push_back(text); }
    void status(const std::string& text) override { statuses.push_back(text); }
    bool shouldContinue() override { return stopAfter == 0 || ++questions < stopAfter; }
    std::string findFile(const std::string& name) override
    {
        return name.find('/') != std::string::npos ? name : std::string(PELORN_GRAMMAR_DIR) + "/" + name;
    }
    void showIntermediateResult(const Corrig::Image<uint8_t>&, int32_t, const Corrig::Window&, bool last) override
    {
        shownLast.push_back(last);
    }

    std::vector<double> progress;
    std::vector<double> scores;
    std::vector<std::string> messages;
    std::vector<std::string> statuses;
    std::vector<bool> shownLast;
    int32_t stopAfter = 0;
    int32_t questions = 0;
};

} // namespace pelorn_test
