#pragma once
// The tiled TIFF pyramid writer (Kvd slide files for the JPEG and codec types, plain tiled
// TIFF for raw and LZW). Every level of every layer goes to a file of its own while the
// blocks arrive (the output itself for the base, "<name>.<index>.tmp" beside it for the
// others); finish appends thumbnail, the reduced levels (copied tile by tile, raw), label and
// macro to the output as further directories. Classic TIFF only.
//
// JPEG tiles (type 2) and the codec types 3, 5 and 7 are coded ahead by the workers, each
// with codecs of its own per level. YCbCr JPEG tiles (type 4) are coded ahead too, by libtiff
// itself in a TIFF in memory per worker and level (cTiffBlockCoder), except the first block of
// each file, which libtiff codes in the write turn so that it makes the file's JPEG tables and
// reference values as it always has. The others are coded by libtiff in the write turn.
#include "output/cOutputFile.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class cCodec;
class cTiffBlockCoder;
struct tiff;

class cOutputFileTIFF : public cOutputFile {
public:
    explicit cOutputFileTIFF(cPemBody& body);
    ~cOutputFileTIFF() override;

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
    std::string workingPath() const override;

private:
    static constexpr int kMaxFiles = 100;
    std::string pathOf(int index) const;
    tiff* openFile(const std::string& path, const char* mode, int index);
    bool setProfileTag(tiff* tif);
    bool setLevelTags(tiff* tif, int level, int layer, const std::string& description);
    bool setResolutionTags(tiff* tif, int level);
    bool prepareCodecs();
    bool writeThumbnail(tiff* out);
    bool writePicture(tiff* out, const uint8_t* pixels, int width, int height, uint32_t subfileType,
                      uint16_t compression, int jpegQuality, bool ycbcr, const std::string& description);
    bool copyLevel(tiff* out, int index, int level, int layer);

    std::array<tiff*, kMaxFiles> files_{};
    std::array<std::string, kMaxFiles> paths_{};
    // Coding ahead: per worker, per written level, one codec; the tables of each level's JPEG
    // tiles (identical for every worker).
    std::vector<std::vector<std::unique_ptr<cCodec>>> codecs_;
    std::vector<std::vector<uint8_t>> tables_;
    // Coding ahead through libtiff: per worker, per written level, one TIFF in memory; which
    // files have had their first block coded by libtiff itself.
    std::vector<std::vector<std::unique_ptr<cTiffBlockCoder>>> tiffCoders_;
    std::array<bool, kMaxFiles> primed_{};
    bool libtiffCodesAhead() const;
    std::vector<uint8_t> packed_;
};
