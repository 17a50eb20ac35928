// Training files are outside input: a small GeoTIFF of class labels whose metadata items
// ("KEY=VALUE" lines of the input) say what it trains, read as the training-file record and
// then as training data beside its base image.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ClassifierFuzzSupport.h"
#include "classifier/corrig/Image.h"
#include "classifier/corrig/ImageFile.h"
#include "classifier/corrig/Window.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/ProgressRange.h"
#include "classifier/tamsk/STFInfo.h"
#include "classifier/tamsk/TrainingData.h"

namespace {

// Builds a small label image on disk, hangs the input's items on it as metadata, and then lets two
// readers open it by path. The base image is made once per process, while the label image is made
// anew for each input in the same folder. An exception while building ends the run; one from
// either reader is swallowed, so the training data is tried even when the record was refused.
constexpr int kSide = 16;
// More items than a training file has keys only slow the run down.
constexpr size_t kMostItems = 64;

const std::filesystem::path& folder()
{
    // The initializer runs on the first call only; the process id in the name keeps fuzzers
    // running side by side out of each other's files.
    static const std::filesystem::path path = [] {
        const auto p = std::filesystem::temp_directory_path() / ("lucivue-fuzz-stf-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        Corrig::ImageFile base;
        base.create((p / "base.tif").string(), kSide, kSide, 3, "GTiff", Corrig::ImageFile::Byte, "");
        Corrig::Image<uint8_t> image(kSide, kSide, 3);
        for (int b = 0; b < 3; ++b)
            for (int i = 0; i < kSide * kSide; ++i)
                image.getBand(b)[i] = static_cast<uint8_t>(i * (b + 3) % 251);
        base.write(image, Corrig::Window{});
        return p;
    }();
    return path;
}

// Splits at the first equals sign, so "A=b=c" gives the key "A" and the value "b=c". Lines without
// a sign or with an empty key are dropped and do not count towards the limit.
std::vector<std::pair<std::string, std::string>> itemsOf(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> items;
    while (!text.empty() && items.size() < kMostItems) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        // The last line may lack its newline; the cap then removes just what is left, and the loop
        // ends.
        text.remove_prefix(std::min(end + 1, text.size()));
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        std::string value(line.substr(equals + 1));
        // Absolute paths would reach devices and files of the machine running the fuzzer.
        if (!value.empty() && value.front() == '/')
            value = "+base.tif";
        items.emplace_back(std::string(line.substr(0, equals)), std::move(value));
    }
    return items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::silenceClassifier();
    const std::string path = (folder() / "train.tif").string();
    std::filesystem::remove(path);
    // The writer goes out of scope with this block, before the readers open the same path.
    try {
        Corrig::ImageFile train;
        train.create(path, kSide, kSide, 1, "GTiff", Corrig::ImageFile::Byte, "");
        Corrig::Image<uint8_t> labels(kSide, kSide, 1);
        // Vertical stripes five pixels wide: columns 0 to 4 get label 0, 5 to 9 get 1, 10 to 14
        // get 2, and column 15, where 15 / 5 is 3, gets 255.
        for (int i = 0; i < kSide * kSide; ++i)
            labels.getBand(0)[i] = static_cast<uint8_t>((i % kSide) / 5 % 4 == 3 ? 255 : (i % kSide) / 5 % 4);
        train.write(labels, Corrig::Window{});
        for (const auto& [key, value] : itemsOf(std::string_view(reinterpret_cast<const char*>(data), size)))
            train.setInfo(key, value);
    } catch (const Fenwar::Exception&) {
        return 0;
    }
    try {
        Tamsk::STFInfo info(path);
    } catch (const Fenwar::Exception&) {
    }
    try {
        Tamsk::TrainingData training({path}, Fenwar::ProgressRange(), false, 16);
        // At most four tiles are read, which bounds the time one input can take.
        for (int32_t tile = 0; tile < std::min(training.getNumTiles(), 4); ++tile) {
            (void)training.readTrainingImage(tile);
            (void)training.readLabelImage(tile);
        }
    } catch (const Fenwar::Exception&) {
    }
    return 0;
}
