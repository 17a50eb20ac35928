#pragma once
// The tile-folder writer: the output is a folder of JPEG tiles, one file per block ("Da" for
// the base, "Dx" for the levels between, "Ss" for the top level, layer endings for the other
// focal planes of the base), described by "SlideScan.ini" and "FinalScan.ini" with the stage
// positions of every tile, with thumbnail, preview, label and macro pictures, the title and a
// small image-set page. Blocks are coded ahead by the workers.
#include "output/cOutputFile.h"

#include <string>
#include <vector>

class cOutputFilePtm : public cOutputFile {
public:
    explicit cOutputFilePtm(cPemBody& body);

    bool create() override;
    bool begin() override;
    bool finish() override;
    void close() override {}
    bool writeBlock(const uint8_t* pixels, int level, int x, int y, int layer, int worker,
                    const cCodedBytes* coded) override;
    double getProgress() override { return body_.outputSize; }
    bool codesAhead(int level) const override;
    bool encodeBlock(const uint8_t* pixels, int level, int x, int y, int layer, int worker,
                     cCodedBytes& coded) override;

    // The file name of block (x, y) of a level and layer, empty for blocks that are not written.
    std::string blockName(int level, int x, int y, int layer) const;
    // Stage units per pixel: 80 / the apparent magnification (20 when none is known), at least 1.
    int stageUnit() const;

    // The folder is written in place, or in the alternative folder of the temporary directory
    // (its name the output's last component) once the output folder could not be made.
    std::string finalPath() const override { return body_.outputPath; }
    std::string workingPath() const override { return folder(); }

private:
    std::string folder() const { return body_.tempInUse ? alternativeFolder() : body_.outputPath; }
    std::string alternativeFolder() const;
    // Whether "SlideScan.ini" opens for appending in `where` (made empty when missing).
    static bool canAppendSlideScan(const std::string& where, int& error);
    int blockNumber(int level, int x, int y) const;
    void blockPosition(int level, int i, int& bx, int& by) const;
    void writeProfile();
    bool writeFile(const std::string& name, const std::string& text, int code, const char* what);
    bool writePicture(const std::string& name, const uint8_t* pixels, int width, int height, const char* what);
    std::string slideScanIni() const;
    std::string finalScanIni() const;

    int top_ = 0;
    int middle_ = 0;
};
