#pragma once
// The JFIF writer: the whole output as one baseline JPEG file written a row at a time (the
// compressor makes such outputs stripped, one layer), and its thumbnail as a second JPEG file
// beside it named by the output name without its extension followed by "T.jpg". Every libjpeg
// failure is logged as "JPEG error: ..." and lands at the recovery point of the running step.
#include "output/cOutputFile.h"

#include <cstdio>
#include <memory>
#include <string>

class cOutputFileJFIF : public cOutputFile {
public:
    explicit cOutputFileJFIF(cPemBody& body);
    ~cOutputFileJFIF() override;

    bool create() override;
    bool begin() override;
    bool finish() override;
    void close() override;
    bool writeBlock(const uint8_t* pixels, int level, int x, int y, int layer, int worker,
                    const cCodedBytes* coded) override;
    double getProgress() override;
    std::string workingPath() const override { return body_.workingFilePath(); }
    std::string thumbnailPath() const;

    struct Compressor;

private:
    // The output file for writing at the working path (once more at the temporary location
    // when it cannot be opened there); null, with error 1003 reported, when neither opens.
    FILE* openOutput();
    bool writeThumbnail();

    std::unique_ptr<Compressor> jpeg_;
    FILE* file_ = nullptr;
};
