#pragma once
// The JPEG 2000 writer: one multi-image JP2 container (base, thumbnail, reduced levels, label,
// macro), each image a tiled code stream with its own header boxes and an XML box that names
// the writer, the engine, the quality and the description. Levels other than the base are
// written into temporary containers beside the output while the blocks arrive and copied tile
// by tile, as code streams, at the end. Tiles are coded ahead by the workers, each with an
// engine of its own.
#include "output/cOutputFile.h"

#include "jp2/JP2.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class cJP2codec;

class cOutputFileJP2 : public cOutputFile {
public:
    explicit cOutputFileJP2(cPemBody& body);
    ~cOutputFileJP2() override;

    bool create() override;
    bool begin() override;
    bool finish() override;
    void close() override;
    bool writeBlock(const uint8_t* pixels, int level, int x, int y, int layer, int worker,
                    const cCodedBytes* coded) override;
    double getProgress() override;
    bool codesAhead(int level) const override;
    bool encodeBlock(const uint8_t* pixels, int level, int x, int y, int layer, int worker,
                     cCodedBytes& coded) override;
    std::string workingPath() const override { return body_.workingFilePath(); }

    // The XML box of an image: writer and container versions, kind (0 pyramid or thumbnail,
    // 1 label, 9 macro), engine name, quality and description.
    static std::string xmlBox(int subtype, const char* engine, int quality, const std::string& description);

private:
    static constexpr int kMaxFiles = 100;
    std::string pathOf(int index) const;
    JP2* openFile(const std::string& path, int index);
    void describeImage(JP2& jp2, int width, int height, int tileWidth, int tileHeight, int components, float resolution,
                       int quality, const std::string& xml);
    bool addPicture(JP2& out, const uint8_t* pixels, int width, int height, float resolution, int quality,
                    const std::string& xml);
    bool copyLevel(JP2& out, int index);
    float resolutionOf(int width) const;
    int colourSpace(int samples) const;

    std::array<JP2Ptr, kMaxFiles> files_{};
    std::array<std::string, kMaxFiles> paths_{};
    std::vector<std::unique_ptr<cJP2codec>> engines_; // one per worker
    std::vector<uint8_t> compact_;
    double micronsPerPixel_ = 0.5;
};
