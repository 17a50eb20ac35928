#pragma once
// A block coder that is libtiff's own: a tiled TIFF held in memory with the tags of one
// directory of the output, into which a worker writes blocks as the writer would write them
// into the file, keeping only each block's coded bytes. The writer then writes those bytes
// raw, so a compression that libtiff codes itself (JPEG of YCbCr tiles from RGB pixels) is
// coded on the workers in parallel and the file still gets exactly the bytes libtiff would
// have written in the write turn.
#include "output/cOutputFile.h"

#include <cstdint>
#include <functional>

class cMessenger;
struct tiff;

class cTiffBlockCoder {
public:
    cTiffBlockCoder() = default;
    ~cTiffBlockCoder();
    cTiffBlockCoder(const cTiffBlockCoder&) = delete;
    cTiffBlockCoder& operator=(const cTiffBlockCoder&) = delete;

    // Opens the TIFF in memory; `setTags` gives it the tags of the directory its blocks go to.
    // libtiff's messages go to `messenger`, which must outlive the coder.
    bool open(cMessenger* messenger, const std::function<bool(tiff*)>& setTags);
    // Codes tile `tile` of the directory from a full tile of pixels (`bytes` long) into `coded`.
    // Each tile is coded at most once.
    bool code(uint32_t tile, const uint8_t* pixels, size_t bytes, cCodedBytes& coded);

    // The memory the TIFF is written to: only the bytes of the block being coded are kept.
    struct Sink {
        cCodedBytes* bytes = nullptr; // none: what is written is dropped
        uint64_t offset = 0;
        uint64_t size = 0;
    };

private:
    tiff* tif_ = nullptr;
    Sink sink_;
};
