#pragma once
// The imaging layer under Jentova: an application, a system, colour image buffers and
// compressed buffers, buffer copies that compress and decompress JPEG 2000 (OpenJPEG),
// controls, inquiries and a per-thread current error. It keeps the numeric codes the
// library's algorithms pass (inquiry, control and attribute values) and gives them the
// meaning below. There is never an engine board: the system answers 0 to its inquiry.
#include <cstddef>
#include <cstdint>

namespace mil {

using Id = int64_t; // 0: none

// Application.
constexpr int64_t kAppInitFlag = 0x8000000;
constexpr int64_t kAppErrorPrintControl = 0x40000000;
constexpr int64_t kAppInquireFeatures = 5037;    // bit kFeatureJpeg2000 set
constexpr int64_t kFeatureJpeg2000 = 0x80;
constexpr int64_t kAppInquireVersion = 5001;     // the layer's version (major.minor of OpenJPEG)
constexpr int64_t kAppInquireBoardLimit = 5500;  // bytes a board buffer may hold: 0

// System.
constexpr const char* kDefaultSystem = "\\\\.\\M_DEFAULT";
constexpr int64_t kSysInitFlag = 0x10000000;
constexpr int64_t kSysInquireBoard = 2104;       // 1: an engine board is present; here always 0

// Buffer attributes, sums of the values below. An attribute holding every bit of
// kAttrCompressed makes a compressed buffer whose format is the attribute's kFormatMask part;
// any other attribute an image.
constexpr int64_t kAttrImage = 0x20804;
constexpr int64_t kAttrCompressed = 0x8404004;
constexpr int64_t kAttrBoardImage = 0x20014;
constexpr int64_t kAttrBoardCompressed = 0xA0014;
constexpr int64_t kFormatMask = 0x3F00;
constexpr int64_t kFormatYuv16 = 0x1700;         // luminance + horizontally halved chrominance
constexpr int64_t kFormatYuv16Board = 0x1C00;
constexpr int64_t kFormatRgb24 = 0x1B00;
constexpr int64_t kFitsOnBoard = 0x200000;
constexpr int64_t kNotOnBoard = 0x2000000;
constexpr int64_t kHostMemoryFlag = 0x88000000;  // create: the data are the caller's

// Buffer controls.
constexpr int64_t kControlTarget = 33004;        // compression strength 1 (least) to 99 (most)
constexpr int64_t kControlDataSize = 8208;       // bytes of code stream in a compressed buffer
constexpr int64_t kControlDecodeMode = 5072;     // accepted, no effect
constexpr int64_t kControlBoardState = 5103;     // accepted, no effect
constexpr int64_t kControlBoardSize = 5061;      // accepted, no effect (board copies only)

// Buffer inquiries.
constexpr int64_t kInquireSize = 5061;           // bytes of data: image w x h x 3, or code stream
constexpr int64_t kInquireBoardSize = 13253;     // bytes on the board: 0
constexpr int64_t kInquireHostAddress = 0x80000000;

// Error inquiries. Text kinds carry kErrorText and write into the caller's text buffer.
constexpr int64_t kErrorCurrent = 2;             // error code of the last call, 0 when none
constexpr int64_t kErrorFunction = 0x30000;
constexpr int64_t kErrorSubCount = 4;
constexpr int64_t kErrorSub1 = 0x50000;
constexpr int64_t kErrorSub2 = 0x60000;
constexpr int64_t kErrorSub3 = 0x70000;
constexpr int64_t kErrorText = 0x20000000;
constexpr size_t kMaxErrorText = 200;

// Error codes.
constexpr int64_t kErrorBadParameter = 1;
constexpr int64_t kErrorOutOfMemory = 2;
constexpr int64_t kErrorCompression = 3;
constexpr int64_t kErrorDecompression = 4;
constexpr int64_t kErrorBadBuffer = 5;

Id allocApplication(int64_t initFlag);
void freeApplication(Id application);
void controlApplication(Id application, int64_t type, double value);
double inquireApplication(Id application, int64_t type);

Id allocSystem(Id application, const char* descriptor, int64_t device, int64_t initFlag);
void freeSystem(Id system);
int64_t inquireSystem(Id system, int64_t type);

// A buffer of `bands` (3) bands of `bits` (8) bits, width x height, owned by the layer.
Id allocColorBuffer(Id system, int bands, int width, int height, int bits, int64_t attribute);
// The same over the caller's memory (flag kHostMemoryFlag, rows `pitch` bytes apart); the
// caller keeps the memory alive and unchanged until the buffer is freed. A compressed
// buffer's code-stream length is set with kControlDataSize.
Id createColorBuffer(Id system, int bands, int width, int height, int bits, int64_t attribute, int64_t flag,
                     int64_t pitch, const void* data);
// image -> compressed compresses (at the destination's target and format), compressed ->
// image decompresses (the code stream must hold an image of the destination's size), image
// -> image copies pixels of equal sizes, compressed -> compressed copies the code stream.
void copyBuffer(Id source, Id destination);
void controlBuffer(Id buffer, int64_t type, double value);
int64_t inquireBuffer(Id buffer, int64_t type);
// Inquiry kInquireHostAddress: the address of the buffer's data.
void* bufferHostAddress(Id buffer);
void freeBuffer(Id buffer);

// The current error of this thread: numbers for the numeric kinds; for text kinds the text
// is written into `text` (at most size - 1 characters, always terminated) and 0 returned.
int64_t getError(int64_t kind, char* text = nullptr, size_t size = 0);

// The compression ratio a target means: raw RGB bytes (3 a pixel) per code-stream byte, 2 at
// target 40 and doubling every 12 steps (targets clamped to 1 ... 99, ratios to 1 or more).
double ratioForTarget(int target);

} // namespace mil
