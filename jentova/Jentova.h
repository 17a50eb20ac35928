#pragma once
// The JPEG 2000 codec library libJentova.so: six plain C exports bound by name with dlsym by
// the image library's JPEG 2000 engine and tile codec. The caller allocates one zeroed
// JentovaContext per codec object and passes it to every call; the library hangs its own
// buffer record into it. Every field has a fixed width so that the layout is the same for
// every build of the host and the library; addresses travel as 64-bit integers.
//
// Results:
//   construct   1 success, 0 failure (the imaging engine could not start)
//   initialize  1 success, 0 failure
//   compress    byte count of the code stream; 0 engine failure; -1 re-initialisation failure
//   decompress  byte count of the pixels;      0 engine failure; -1 re-initialisation failure
// Engine failures are reported through the context's message callback (when set) as
// "MIL function %d: %s, error %d: %s" followed by "MIL ... subError %d: %s" lines.
//
// Pixels are 3 bands of 8 bits, interleaved R, G, B, rows of width x 3 bytes without padding.
// Buffer sizes the library relies on (it checks what it can, but cannot see the caller's
// allocations):
//   compress:   `out` holds width x height x 3 bytes; a code stream that would not fit fails
//               with 0 instead of overflowing.
//   decompress: `out` holds width x height x 3 bytes; a code stream of another image size is
//               refused with 0. The input is never written.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// printf-style message callback, called as callback(userData, format, arguments...).
typedef void (*JentovaMessageFn)(void* userData, const char* format, ...);

// Colour forms: below 2 the library codes luminance with horizontally halved chrominance
// (16 bits a pixel), from 2 on full RGB (24 bits a pixel).
#define JENTOVA_FORM_OTHER 0
#define JENTOVA_FORM_YUV16 1
#define JENTOVA_FORM_RGB24 2

// Sizes of the description and version buffers of construct.
#define JENTOVA_TEXT_SIZE 80

typedef struct JentovaContext {
    int32_t quality;         // 0 to 100; read by initialize through the quality-to-target table
    int32_t reserved;        // the caller's option word, 0; not read
    int32_t colourForm;      // JENTOVA_FORM_*; decompress overwrites it from the code stream
    int32_t pad0;            // 0
    uint64_t messageCallback; // address of a JentovaMessageFn, or 0
    uint64_t userData;        // first argument of the callback
    uint8_t available;       // set by the caller from construct's result
    uint8_t engineBoard;     // written by the library: an engine board is present
    uint8_t pad1[6];         // 0
    uint64_t buffers;        // address of the library's buffer record, written by construct
} JentovaContext;

#ifdef __cplusplus
static_assert(sizeof(JentovaContext) == 48, "JentovaContext layout");
#else
_Static_assert(sizeof(JentovaContext) == 48, "JentovaContext layout");
#endif

typedef int32_t (*JentovaConstructFn)(JentovaContext* context, char* description, char* version);
typedef void (*JentovaDestructFn)(JentovaContext* context);
// Takes no argument; callers that pass their context may do so (it is ignored).
typedef int32_t (*JentovaIsSupportedFn)(void);
typedef int32_t (*JentovaInitializeFn)(JentovaContext* context, int32_t width, int32_t height);
typedef int32_t (*JentovaCompressFn)(JentovaContext* context, uint8_t* out, const uint8_t* in, int32_t width,
                                     int32_t height);
typedef int32_t (*JentovaDecompressFn)(JentovaContext* context, uint8_t* out, const uint8_t* in, int32_t width,
                                       int32_t height, int32_t inSize);

// The exports themselves are declared only for the library's own build: their plain names
// (compress, decompress, ...) would clash with other C libraries (zlib) in a host.
#ifdef JENTOVA_BUILDING_LIBRARY
int32_t construct(JentovaContext* context, char* description, char* version);
void destruct(JentovaContext* context);
int32_t isSupported(void);
int32_t initialize(JentovaContext* context, int32_t width, int32_t height);
int32_t compress(JentovaContext* context, uint8_t* out, const uint8_t* in, int32_t width, int32_t height);
int32_t decompress(JentovaContext* context, uint8_t* out, const uint8_t* in, int32_t width, int32_t height,
                   int32_t inSize);
#endif

#ifdef __cplusplus
}
#endif
