#pragma once
// The in-memory JPEG 2000 tile coder of the image library: compresses one image held in
// memory (a slide tile) into a JPEG 2000 code stream in the caller's buffer, and decodes such
// a code stream back into pixels. It serves the JPEG 2000 tile codec and the built-in engine
// of the JPEG 2000 file layer; both own a KDUparams record that the coder reads afresh at
// every call. The coding library is OpenJPEG; none of its types appear here.
#include <cstddef>
#include <cstdint>
#include <memory>

struct KDUparams;

// printf-style message handler, called as handler(context, format, arguments...).
using KDUMessageHandler = void (*)(void* context, const char* format, ...);

class KDUcodec {
public:
    // What the rate control aims at for one tile: a byte budget (truncated towards zero), the
    // rate in bits per pixel it came from (0 above quality 95), and whether the colour
    // transform is on.
    struct ByteBudget {
        int64_t bytes = 0;
        double rate = 0.0;
        bool cycc = false;
    };

    // Keeps the record (not owned); the coder is created by the record's owner.
    explicit KDUcodec(KDUparams* record);
    ~KDUcodec();
    KDUcodec(const KDUcodec&) = delete;
    KDUcodec& operator=(const KDUcodec&) = delete;

    // Codes width x height pixels of src (rows packed, components interleaved, one byte a
    // sample at 8 bits per component, else native 16-bit unsigned samples) into dst, which
    // holds tile width x tile height x bytes per pixel of the record. Returns the code stream
    // length, 0 on failure. Refused without a message (0, dst untouched): no record,
    // components below 1, bytes per pixel outside 1 to 3, bits per component (bytes per
    // pixel x 8 / components) other than 8 and 16.
    int compress(uint8_t* dst, const uint8_t* src, int width, int height);

    // Decodes srcLen bytes of code stream into dst, rows packed at the decoded width,
    // components interleaved, one byte a sample up to 8 bits deep, else 16-bit unsigned.
    // Returns width x height x bytes per decoded pixel and writes the decoded size, or 0 with
    // width and height untouched. A code stream whose pixels would not fit dstCapacity bytes
    // is refused before decoding. With a reduction above 0 only that resolution level is
    // decoded (each level halves both sides, rounded up as the code stream's grid rounds).
    int decompress(uint8_t* dst, size_t dstCapacity, const uint8_t* src, int* width, int* height, int srcLen,
                   int reduction = 0);
    // The same, for a dst of the record's tile width x tile height x bytes per pixel.
    int decompress(uint8_t* dst, const uint8_t* src, int* width, int* height, int srcLen);
    // The same, for callers that do not want the size: dst holds width x height x bytes per
    // pixel of the record.
    int decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen);

    // The budget table: above quality 95 the budget is 1.3 times the raw tile; otherwise a
    // rate in bits per pixel, interpolated in the colour column (3 components) or the grey
    // column, times tile width x tile height / 8.
    static ByteBudget byteBudget(int quality, int components, int bytesPerPixel, int tileWidth, int tileHeight);

private:
    int decode(uint8_t* dst, size_t dstCapacity, const uint8_t* src, int* width, int* height, int srcLen,
               int reduction);
    void report(const char* format, const char* text) const;

    KDUparams* record_;
};

// The parameter record of a JPEG 2000 tile coder, owned by the tile codec or the built-in
// engine of the file layer and read by KDUcodec at every call.
struct KDUparams {
    int32_t quality = 75;           // 0 to 100
    intptr_t paramA = 0;            // owner's option, not read here
    intptr_t paramB = 0;            // owner's option (the engine keeps its colour mode here)
    int32_t components = 3;
    int32_t bytesPerPixel = 3;
    int32_t tileWidth = 256;        // the budget and the capacity of dst come from these
    int32_t tileHeight = 256;
    int32_t levels = 5;             // wavelet decomposition levels
    int32_t layers = 1;             // quality layers
    void* messageContext = nullptr;
    KDUMessageHandler messageHandler = nullptr;
    std::unique_ptr<KDUcodec> codec; // created at the owner's first compression or decoding
    int32_t threads = 0;            // worker threads of the coding library; 0: none

    KDUparams() = default;
    KDUparams(const KDUparams&) = delete;
    KDUparams& operator=(const KDUparams&) = delete;
};
