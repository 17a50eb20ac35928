// The exports of libJentova.so: JPEG 2000 tiles coded through the imaging layer. One imaging
// application and system serve every context of the process and are counted; each context
// owns its buffers. No exception leaves an export.
#define JENTOVA_BUILDING_LIBRARY
#include "jentova/Jentova.h"

#include "jentova/MilLayer.h"
#include "jentova/QualityTarget.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#define JENTOVA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The buffer record of one context.
struct JentovaBuffers {
    // These sizes are stored before the buffers are allocated, so a tile size that matches them
    // does not prove that the buffers exist. The ids must be tested as well.
    int32_t width = 0;
    int32_t height = 0;
    mil::Id raw = 0;              // decoded pixels
    mil::Id board = 0;            // board buffers: only with an engine board
    mil::Id boardCompression = 0;
    mil::Id compressed = 0;       // the code stream
};

constexpr const char* kBuildText = "v1.00 " __DATE__ " " __TIME__;
constexpr int64_t kBoardStateFree = -9999;
constexpr int64_t kBoardStateReady = -9997;
constexpr int64_t kDecodeModeValue = 268435456;

// Process-wide state: the start-up lock, the user count, the shared application and system.
std::mutex engineLock;
// Guarded by engineLock. It counts constructed contexts: going from 0 to 1 starts the application
// and system, and going back to 0 frees them.
int userCount = 0;
// Atomic because the coding calls read these ids without taking engineLock, while construct and
// destruct write them under it.
std::atomic<mil::Id> application{0};
std::atomic<mil::Id> imagingSystem{0};
std::atomic<int32_t> supported{0};

// A stored address of 0 comes back as a null pointer, so callers must test the result before
// calling through it.
JentovaMessageFn callbackOf(const JentovaContext* context)
{
    return reinterpret_cast<JentovaMessageFn>(static_cast<uintptr_t>(context->messageCallback));
}

void* userDataOf(const JentovaContext* context)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(context->userData));
}

JentovaBuffers* buffersOf(const JentovaContext* context)
{
    return reinterpret_cast<JentovaBuffers*>(static_cast<uintptr_t>(context->buffers));
}

bool errorPending()
{
    return mil::getError(mil::kErrorCurrent) != 0;
}

// Hands the current imaging error to the context's callback: the failing function and the
// error, then the sub-errors, the last one first.
void reportEngineError(const JentovaContext* context)
{
    JentovaMessageFn callback = callbackOf(context);
    if (!callback)
        return;
    char functionText[mil::kMaxErrorText];
    char errorText[mil::kMaxErrorText];
    // getError leaves the error state alone, so these reads can follow one another. The layer's
    // other calls clear it on entry, which is why an error has to be reported before any buffer,
    // system or application is freed.
    const int function = static_cast<int>(mil::getError(mil::kErrorFunction));
    mil::getError(mil::kErrorFunction | mil::kErrorText, functionText, sizeof functionText);
    const int code = static_cast<int>(mil::getError(mil::kErrorCurrent));
    mil::getError(mil::kErrorCurrent | mil::kErrorText, errorText, sizeof errorText);
    const int subCount = static_cast<int>(mil::getError(mil::kErrorSubCount));
    int subCodes[3] = {};
    char subTexts[3][mil::kMaxErrorText] = {};
    const int64_t kinds[3] = {mil::kErrorSub1, mil::kErrorSub2, mil::kErrorSub3};
    // Sub-errors beyond the third have no slot here. The texts are collected first and printed
    // afterwards, because the loop below walks them backwards.
    for (int k = 0; k < subCount && k < 3; ++k) {
        subCodes[k] = static_cast<int>(mil::getError(kinds[k]));
        mil::getError(kinds[k] | mil::kErrorText, subTexts[k], sizeof subTexts[k]);
    }
    callback(userDataOf(context), "MIL function %d: %s, error %d: %s", function, functionText, code, errorText);
    for (int k = std::min(subCount, 3) - 1; k >= 0; --k)
        callback(userDataOf(context), "MIL ... subError %d: %s", subCodes[k], subTexts[k]);
}

void freeBuffers(JentovaBuffers* buffers)
{
    // The board state is set back to its free value while the id is still valid, so this has to
    // come before the buffer is freed.
    if (buffers->boardCompression) {
        mil::controlBuffer(buffers->boardCompression, mil::kControlBoardState, double(kBoardStateFree));
        mil::freeBuffer(buffers->boardCompression);
    }
    for (mil::Id* id : {&buffers->board, &buffers->compressed, &buffers->raw})
        if (*id)
            mil::freeBuffer(*id);
    // Zeroed ids make a second call harmless and force the next tile to allocate again. Width and
    // height keep their old values.
    buffers->raw = buffers->board = buffers->boardCompression = buffers->compressed = 0;
}

// Forms 0 and 1 both select the YUV constant, and 2 or more selects RGB.
int64_t formatBits(int32_t colourForm, int64_t yuv, int64_t rgb)
{
    return colourForm < JENTOVA_FORM_RGB24 ? yuv : rgb;
}

// Sizes the context's buffers for width x height tiles and sets the compression target.
bool initializeBuffers(JentovaContext* context, int32_t width, int32_t height)
{
    JentovaBuffers* buffers = buffersOf(context);
    const mil::Id system = imagingSystem.load();
    // The old buffers go first, so two sets are not held at once. If an allocation below fails,
    // the context is left with a partial set, which this same call clears next time.
    freeBuffers(buffers);
    buffers->width = width;
    buffers->height = height;
    // The layer in jentova/MilLayer.cpp answers 0 to this inquiry, so with it engineBoard stays 0
    // and the two board buffers are not made.
    const bool board = mil::inquireSystem(system, mil::kSysInquireBoard) == 1;
    context->engineBoard = board ? 1 : 0;
    const int64_t raw = int64_t(width) * 3 * height;
    // Picks the placement flag by comparing the raw tile size with the board's limit. Without a
    // board the limit is 0, so a 256 x 256 tile of 196608 bytes gets kNotOnBoard.
    auto fitsBit = [&]() {
        const int64_t limit = board ? static_cast<int64_t>(mil::inquireApplication(application.load(),
                                                                                   mil::kAppInquireBoardLimit))
                                    : 0;
        return limit > raw ? mil::kFitsOnBoard : mil::kNotOnBoard;
    };

    buffers->raw = mil::allocColorBuffer(system, 3, width, height, 8, mil::kAttrImage + fitsBit());
    if (!buffers->raw) {
        reportEngineError(context);
        return false;
    }
    if (board) {
        const int64_t format = formatBits(context->colourForm, mil::kFormatYuv16Board, mil::kFormatRgb24);
        buffers->board = mil::allocColorBuffer(system, 3, width, height, 8, format + mil::kAttrBoardImage + fitsBit());
        if (!buffers->board) {
            reportEngineError(context);
            return false;
        }
    }
    const int64_t format = formatBits(context->colourForm, mil::kFormatYuv16, mil::kFormatRgb24);
    buffers->compressed = mil::allocColorBuffer(system, 3, width, height, 8, format + mil::kAttrCompressed + fitsBit());
    if (!buffers->compressed) {
        reportEngineError(context);
        return false;
    }
    if (board) {
        buffers->boardCompression =
            mil::allocColorBuffer(system, 3, width, height, 8, format + mil::kAttrBoardCompressed);
        if (!buffers->boardCompression) {
            reportEngineError(context);
            return false;
        }
        mil::controlBuffer(buffers->boardCompression, mil::kControlBoardState, double(kBoardStateReady));
    }
    // The target belongs to the buffer, not to the context, so it has to be set again whenever the
    // buffer is replaced.
    mil::controlBuffer(buffers->compressed, mil::kControlTarget,
                       jentova::targetForQuality(context->quality, context->engineBoard != 0));
    // A layer call clears the error of the call before it, so this test speaks for the target call
    // just above. controlBuffer has no result of its own to check.
    if (errorPending()) {
        reportEngineError(context);
        return false;
    }
    return true;
}

// The colour form a code stream asks for: 1 when the second component is halved
// horizontally (XRsiz of component 1, byte 46 of a code stream that starts with SOC and SIZ
// and has at least two components), else 2.
int32_t colourFormOf(const uint8_t* in, int32_t inSize)
{
    // 48 bytes reach to the end of the second component's entry. The entries start at byte 42 and
    // take 3 bytes each, so component 1 occupies bytes 45 to 47, with its horizontal step at 46.
    if (!in || inSize < 48)
        return JENTOVA_FORM_RGB24;
    const bool siz = in[0] == 0xFF && in[1] == 0x4F && in[2] == 0xFF && in[3] == 0x51;
    // The component count is a big-endian 16-bit field: bytes 0x00 0x03 give 3.
    const int components = (in[40] << 8) | in[41];
    return siz && components >= 2 && in[46] == 2 ? JENTOVA_FORM_YUV16 : JENTOVA_FORM_RGB24;
}

int32_t compressTile(JentovaContext* context, uint8_t* out, const uint8_t* in, int32_t width, int32_t height)
{
    JentovaBuffers* buffers = buffersOf(context);
    // The id is tested along with the size: after a failed initialisation the stored size already
    // matches, and the missing buffer is what makes the next call try again.
    if (width != buffers->width || height != buffers->height || !buffers->compressed) {
        if (!initializeBuffers(context, width, height))
            return -1;
    }
    const mil::Id system = imagingSystem.load();
    // Wraps the caller's pixels without copying them, with rows width x 3 bytes apart. The memory
    // must stay valid until this id is freed below.
    const mil::Id input = mil::createColorBuffer(system, 3, width, height, 8, mil::kAttrImage, mil::kHostMemoryFlag,
                                                 int64_t(width) * 3, in);
    if (!input) {
        reportEngineError(context);
        return 0;
    }
    // The quality may have changed since the buffers were made.
    mil::controlBuffer(buffers->compressed, mil::kControlTarget,
                       jentova::targetForQuality(context->quality, context->engineBoard != 0));
    // The copy from an image to a compressed buffer is the encoding step. It returns nothing, so
    // success shows only in the error state tested next.
    mil::copyBuffer(input, buffers->compressed);
    if (errorPending()) {
        reportEngineError(context);
        mil::freeBuffer(input);
        return 0;
    }
    // For a compressed buffer this is the length of the code stream, not the space reserved for
    // it.
    const int64_t size = mil::inquireBuffer(buffers->compressed, mil::kInquireSize);
    const void* data = mil::bufferHostAddress(buffers->compressed);
    if (size > 0 && data)
        std::memcpy(out, data, static_cast<size_t>(size));
    mil::freeBuffer(input);
    return static_cast<int32_t>(size);
}

int32_t decompressTile(JentovaContext* context, uint8_t* out, const uint8_t* in, int32_t width, int32_t height,
                       int32_t inSize)
{
    JentovaBuffers* buffers = buffersOf(context);
    // Must come before the buffers are checked, since initializeBuffers reads colourForm to choose
    // their format.
    context->colourForm = colourFormOf(in, inSize);
    if (width != buffers->width || height != buffers->height || !buffers->raw) {
        if (!initializeBuffers(context, width, height))
            return -1;
    }
    // The layer reads exactly inSize bytes, so the code stream is used where it is: it is
    // neither padded to the raw tile size nor patched.
    const mil::Id system = imagingSystem.load();
    const int64_t format = formatBits(context->colourForm, mil::kFormatYuv16, mil::kFormatRgb24);
    const mil::Id coded = mil::createColorBuffer(system, 3, width, height, 8, format + mil::kAttrCompressed,
                                                 mil::kHostMemoryFlag, int64_t(width) * 3, in);
    if (!coded) {
        reportEngineError(context);
        return 0;
    }
    mil::controlBuffer(coded, mil::kControlDecodeMode, double(kDecodeModeValue));
    // Tells the layer how long the code stream is. The length of a wrapped buffer starts at 0, and
    // without this call the copy would fail for want of a code stream. A negative inSize is
    // refused here, and the result is then 0.
    mil::controlBuffer(coded, mil::kControlDataSize, double(inSize));
    // Tested before the copy because copyBuffer clears the error state on entry and would hide a
    // refused size.
    if (!errorPending())
        mil::copyBuffer(coded, buffers->raw);
    if (errorPending()) {
        reportEngineError(context);
        mil::freeBuffer(coded);
        return 0;
    }
    // The raw buffer reports its full pixel size, whatever the length of the input: 256 x 256
    // gives 196608 bytes.
    const int64_t size = mil::inquireBuffer(buffers->raw, mil::kInquireSize);
    const void* data = mil::bufferHostAddress(buffers->raw);
    if (size > 0 && data)
        std::memcpy(out, data, static_cast<size_t>(size));
    mil::freeBuffer(coded);
    return static_cast<int32_t>(size);
}

} // namespace

JENTOVA_EXPORT int32_t construct(JentovaContext* context, char* description, char* version)
{
    if (!context)
        return 0;
    try {
        std::lock_guard<std::mutex> hold(engineLock);
        // The first user starts the engine while holding the lock, so a second context constructed
        // at the same time waits and then finds both ids in place.
        if (++userCount == 1) {
            const mil::Id app = mil::allocApplication(mil::kAppInitFlag);
            if (!app) {
                // Back to 0, so that the next construct tries to start the engine again instead of
                // counting on one that is not there.
                userCount = 0;
                reportEngineError(context);
                return 0;
            }
            const mil::Id system = mil::allocSystem(app, mil::kDefaultSystem, 0, mil::kSysInitFlag);
            if (!system) {
                userCount = 0;
                // Reported before the application is freed, because freeApplication would clear
                // the error.
                reportEngineError(context);
                mil::freeApplication(app);
                return 0;
            }
            // The shared ids are published once both allocations have succeeded, so a failed start
            // leaves them at 0.
            application = app;
            imagingSystem = system;
            mil::controlApplication(app, mil::kAppErrorPrintControl, 0);
            const auto features = static_cast<int64_t>(mil::inquireApplication(app, mil::kAppInquireFeatures));
            supported = (features & mil::kFeatureJpeg2000) ? 1 : 0;
        }
        auto* buffers = new (std::nothrow) JentovaBuffers();
        if (!buffers) {
            // Takes back the count added above. If this was the sole user, the engine it started
            // is shut down too, the system before the application.
            if (--userCount == 0) {
                mil::freeSystem(imagingSystem.exchange(0));
                mil::freeApplication(application.exchange(0));
            }
            return 0;
        }
        context->buffers = reinterpret_cast<uintptr_t>(buffers);
        const double milVersion = mil::inquireApplication(application.load(), mil::kAppInquireVersion);
        context->engineBoard = mil::inquireSystem(imagingSystem.load(), mil::kSysInquireBoard) == 1 ? 1 : 0;
        if (JentovaMessageFn callback = callbackOf(context))
            callback(userDataOf(context), "Jentova %s (MIL v%.1lf)", kBuildText, milVersion);
        // Both text buffers are optional. One that is passed must hold JENTOVA_TEXT_SIZE bytes, as
        // that is the limit handed to the formatter.
        if (description)
            platform::cSnprintf(description, JENTOVA_TEXT_SIZE, "JPEG2000; MIL %.1lf", milVersion);
        if (version)
            platform::cSnprintf(version, JENTOVA_TEXT_SIZE, "%s", kBuildText);
        return 1;
    } catch (...) {
        return 0;
    }
}

JENTOVA_EXPORT void destruct(JentovaContext* context)
{
    if (!context)
        return;
    try {
        std::lock_guard<std::mutex> hold(engineLock);
        JentovaBuffers* buffers = buffersOf(context);
        if (!buffers)
            return; // never constructed: not a user
        freeBuffers(buffers);
        delete buffers;
        // Clearing the address turns a second destruct of the same context into a no-op, so the
        // user count drops once per context.
        context->buffers = 0;
        userCount = userCount > 0 ? userCount - 1 : 0;
        // The last user shuts the engine down in the reverse order of its start. The exchange
        // leaves 0 behind, so a later construct starts afresh.
        if (userCount == 0) {
            if (const mil::Id system = imagingSystem.exchange(0))
                mil::freeSystem(system);
            if (const mil::Id app = application.exchange(0))
                mil::freeApplication(app);
        }
    } catch (...) {
    }
}

// Answers 0 until a construct has started the engine. The value is not reset when the last context
// goes.
JENTOVA_EXPORT int32_t isSupported(void)
{
    return supported.load();
}

// Rebuilds the buffers even when the size is unchanged. Calling it first is optional, since
// compress and decompress size the buffers themselves when a tile does not match.
JENTOVA_EXPORT int32_t initialize(JentovaContext* context, int32_t width, int32_t height)
{
    if (!context || !buffersOf(context))
        return 0;
    try {
        return initializeBuffers(context, width, height) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

JENTOVA_EXPORT int32_t compress(JentovaContext* context, uint8_t* out, const uint8_t* in, int32_t width,
                                int32_t height)
{
    if (!context || !buffersOf(context) || !out || !in)
        return 0;
    // No lock is taken, so calls on one context must not overlap each other or its destruct. A
    // failed vector allocation in the layer throws and ends here as 0, without a message to the
    // callback.
    try {
        return compressTile(context, out, in, width, height);
    } catch (...) {
        return 0;
    }
}

JENTOVA_EXPORT int32_t decompress(JentovaContext* context, uint8_t* out, const uint8_t* in, int32_t width,
                                  int32_t height, int32_t inSize)
{
    if (!context || !buffersOf(context) || !out || !in)
        return 0;
    try {
        return decompressTile(context, out, in, width, height, inSize);
    } catch (...) {
        return 0;
    }
}
