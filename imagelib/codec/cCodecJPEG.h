#pragma once
// The JPEG codec over libjpeg: whole tiles in one call each, progressive or sequential
// output, tables shared by all tiles of a level (abbreviated streams as TIFF JPEG tiles use)
// and DCT-domain scaled decoding for low zooms.
//
// Parameters: quality 0 to 99 (default 75; 100 is stored as 99); paramA null writes
// progressive streams, non-null sequential ones; paramB null means YCbCr streams of RGB
// pixels, non-null components stored as they are. components and bytesPerPixel describe
// the last stream read (3 and 3 to begin with).
//
// Decoded pixels go straight into the caller's buffer. A stream that does not fit the
// buffer the operation describes, or that has other than 1 or 3 components, is refused
// before anything is written. Library errors, the first library warning and refusals are
// logged as "JPEG error: %s" to the codec's messenger (or the current one) and give 0; the
// codec stays usable, with its shared tables.
#include "codec/cCodec.h"

#include <cstddef>
#include <memory>

class cCodecJPEG : public cCodec {
public:
    cCodecJPEG();
    ~cCodecJPEG() override;

    int getQuality() override;
    void setQuality(int quality) override;
    void* getParamA() override;
    void setParamA(void* value) override;
    intptr_t getParamB() override;
    void setParamB(intptr_t value) override;
    int getBytesPerPixel() override;
    void setBytesPerPixel(int bytesPerPixel) override;
    int getComponents() override;
    void setComponents(int components) override;

    // One complete stream of width x height pixels (rows width x components bytes apart)
    // into dst, which holds width x height x 3 bytes.
    int compress(uint8_t* dst, const uint8_t* src, int width, int height) override;
    // The tables into `tables` (capacity *tablesLen, length written back) and, when src is
    // given, one tile without them. Later compressBlock calls of that size write tiles without
    // tables too, until compress is called.
    int compressWithTables(uint8_t* tables, int* tablesLen, uint8_t* dst, const uint8_t* src, int width,
                           int height) override;
    // One more tile of the size the last compress or compressWithTables prepared.
    int compressBlock(uint8_t* dst, const uint8_t* src, int width, int height) override;

    // Decodes at 1/2, 1/4 or 1/8 in the DCT domain when the target is small enough, then
    // copies or resamples into the dstWidth x dstHeight rectangle (rows dstStride bytes
    // apart); dstHeight 0 follows the stream's aspect. The stream must be no larger than
    // width x height when those are given, and have 3 components. Returns dstWidth x
    // dstHeight x 3.
    int decompressScaled(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen, int dstStride,
                         int dstWidth, int dstHeight) override;
    // Decodes a block of the stream's own size; *width and *height come in as the nominal
    // block size, with dst holding (3 x *width + 48) x (*height + 16) bytes (the margin the
    // image files allocate for blocks somewhat larger than nominal), and go out as the
    // stream's size. Returns width x bytesPerPixel x height of the stream.
    int decompressWithSize(uint8_t* dst, const uint8_t* src, int* width, int* height, int srcLen) override;
    // Decodes a stream no wider than width and no higher than height into dst (width x
    // height x 3 bytes); rows are the stream's width x bytesPerPixel bytes apart. Returns
    // the stream's width x bytesPerPixel x height.
    int decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen) override;
    // As decompress, for the tiles at an image's right and bottom edges: only the top-left
    // usedWidth x usedHeight pixels, those inside the image, are decoded exactly as decompress
    // decodes them; the rest of the block is zero. The tile's padding is never shown, and
    // leaving it out saves up to a tile's decoding at every edge of every level.
    int decompressPart(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen, int usedWidth,
                       int usedHeight);
    // Loads the tables of an abbreviated stream (tables-only or a full stream) when given;
    // they stay for every later tile. Then decodes src when given; without src the result is 0.
    int decompressWithTables(const uint8_t* tables, int tablesLen, uint8_t* dst, const uint8_t* src, int width,
                             int height, int srcLen) override;

    // Whole-image decoding in two steps, for pictures whose size is known only from their
    // header: readHeader reads the header of `length` bytes and returns its length (the
    // offset of the compressed data, 0 when it is no readable JPEG) with the image size;
    // decodeImage then decodes the data after the header (dataLen bytes) into dst, which holds
    // width x height x 3 bytes. Returns the bytes written, 0 on failure.
    int readHeader(const uint8_t* jpeg, int* width, int* height, int length);
    int decodeImage(uint8_t* dst, const uint8_t* data, int width, int height, int dataLen);

    struct State;

private:
    bool readStreamHeader(const uint8_t* src, int srcLen);
    bool decodeRows(uint8_t* dst, ptrdiff_t stride, int usedWidth = 0, int usedHeight = 0);
    bool streamFits(int64_t maxWidth, int64_t maxHeight, int64_t maxBytes);
    void abortDecode();
    void refuse(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

    std::unique_ptr<State> state_;
};
