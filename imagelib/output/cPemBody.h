#pragma once
// The state of one output compressor, shared by the compressor (cPem) and the writer it
// chose (cOutputFile). The compressor owns it; the writer reads what it needs and writes back
// the temporary-location flag and the output size.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class cKov;
class cOutputFile;

struct cPemLevel {
    int quality = 0;
    int ratio = 1; // to the level above
    int width = 0;
    int height = 0;
    int blocksAcross = 0;
    int blocksDown = 0;
};

struct cPemBody {
    static constexpr int kMaxLevels = 100;
    static constexpr int kMaxLayers = 100;
    static constexpr int kMaxThreads = 10;
    static constexpr const char* kVersion = "11.2.1 ";

    cKov* client = nullptr;
    std::unique_ptr<cOutputFile> writer;

    // Geometry of the output (output orientation).
    int outputWidth = 0;
    int outputHeight = 0;
    bool keepAspect = true;
    double zoomX = 1.0;
    double zoomY = 1.0;
    int inputLayers = 1;
    int outputLayers = 1;
    int layerStep = 0;
    int tileWidth = 256; // 0: stripped, one block per row
    int tileHeight = 256;
    int bitsPerSample = 8;
    int samplesPerPixel = 3;
    int acqBitDepth = 8;
    int compType = 2;
    int quality = 70;
    std::string codecName;

    std::array<cPemLevel, kMaxLevels> levels{};
    int levelCount = 2;
    bool thumbnail = true;
    int thumbWidth = 1024;
    int thumbHeight = 768;
    // Red, green and blue sums and a count per thumbnail pixel.
    std::vector<uint32_t> thumbSums;

    bool labelWanted = true;
    bool macroWanted = true;
    int labelWidth = 0, labelHeight = 0;
    int macroWidth = 0, macroHeight = 0;
    std::unique_ptr<uint8_t[]> labelPixels;
    std::unique_ptr<uint8_t[]> macroPixels;

    bool rowFirst = false;
    // Whether the input's colour profile goes into the output (not when the pixels were
    // converted out of its colours).
    bool embedProfile = true;
    const uint8_t* embeddedProfile(int& length) const;

    std::string outputPath;
    std::string directory; // with its trailing separator
    std::string fileName;
    std::string tempDirectory; // with its trailing separator; empty: none
    bool tempInUse = false;
    // `name` in the temporary directory.
    std::string temporaryPath(const std::string& name) const { return tempDirectory + name; }
    // Where a single-file output is written until it is complete: beside the output, or in the
    // temporary directory once the writer has moved there.
    std::string workingFilePath() const
    {
        return (tempInUse ? temporaryPath(fileName) : outputPath) + ".0.tmp";
    }
    // After the output could not be opened (system error `error`): with a temporary directory
    // set and not yet in use, logs the failure and moves to the temporary location, and answers
    // true: the writer then opens once more at its working path there, after logging it with
    // logRetry. `errorName` is the word the writer reports the error with ("error", "errno").
    bool moveToTemporaryLocation(int error, const char* errorName);
    void logRetry(const std::string& path) const;

    std::string header;            // the two first description lines
    std::string ownFields;         // fields added by AddDescription
    std::string descriptionFields; // built at the first block
    double outputSize = 0.0;

    // Worker threads of the run (each has a codec slot in writers that code ahead).
    int workers = 1;
    std::atomic<int64_t> blocksWritten{0};
    int64_t totalBlocks = 0;
    std::atomic<bool> abort{false};

    // ---- Helpers the writers share ----
    int bytesPerPixel() const { return ((bitsPerSample + 7) / 8) * samplesPerPixel; }
    bool stripped() const { return tileWidth == 0; }
    int blockWidth() const { return stripped() ? outputWidth : tileWidth; }
    int blockHeight() const { return stripped() ? 1 : tileHeight; }
    // Levels written as pyramid levels (the last level stands for the thumbnail).
    int writtenLevels() const { return levelCount > 1 ? levelCount - 1 : 1; }
    int fileIndex(int level, int layer) const { return level + layer * writtenLevels(); }
    // The description of one pyramid directory, of the thumbnail, label and macro.
    std::string directoryDescription(int layer, int level) const;
    std::string thumbnailDescription() const;
    std::string labelDescription() const;
    std::string macroDescription() const;
    // The client shows the input turned by an odd number of quarter turns.
    bool turned() const;
    // The input region in output orientation.
    int inputLeft() const;
    int inputTop() const;
    int inputWidth() const;
    int inputHeight() const;
    int imageWidth() const;
    int imageHeight() const;

    // Messages through the input client's log and numbered errors through its error channel;
    // texts are cut to 2048 bytes.
    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void error(int code, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    mutable std::mutex reportLock;
};
