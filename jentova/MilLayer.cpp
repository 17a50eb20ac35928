/*
 * Provides an imaging-library style interface of numeric ids and carries out its JPEG 2000 work
 * with OpenJPEG. Applications, systems and buffers are objects in one registry shared by all
 * threads under a mutex. A buffer either owns its bytes or wraps the caller's, and copyBuffer
 * decides from the kinds of its two buffers whether to encode, decode or copy. controlBuffer has
 * to set the target, or the length of a wrapped code stream, before that copy. Failures land in a
 * per-thread error record, which the object calls clear on entry and getError reads without
 * changing.
 */
#include "jentova/MilLayer.h"

#include "jp2/KduMemoryBuffers.h"
#include "jp2/OpjSupport.h"
#include "jp2/TevKduError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace mil {
namespace {

// Largest image a buffer holds: byte counts cross the library boundary as 32-bit ints.
constexpr int64_t kMaxImageBytes = INT32_MAX;

// These numbers reach the user through getError and the message callback, so a new entry belongs
// at the end to keep the existing ones stable. Counting starts at 1, which leaves 0 for no
// function.
enum Function : int64_t {
    kAllocApplication = 1,
    kFreeApplication,
    kControlApplication,
    kInquireApplication,
    kAllocSystem,
    kFreeSystem,
    kInquireSystem,
    kAllocColorBuffer,
    kCreateColorBuffer,
    kCopyBuffer,
    kControlBuffer,
    kInquireBuffer,
    kFreeBuffer,
};

const char* functionName(int64_t function)
{
    switch (function) {
    case kAllocApplication: return "allocApplication";
    case kFreeApplication: return "freeApplication";
    case kControlApplication: return "controlApplication";
    case kInquireApplication: return "inquireApplication";
    case kAllocSystem: return "allocSystem";
    case kFreeSystem: return "freeSystem";
    case kInquireSystem: return "inquireSystem";
    case kAllocColorBuffer: return "allocColorBuffer";
    case kCreateColorBuffer: return "createColorBuffer";
    case kCopyBuffer: return "copyBuffer";
    case kControlBuffer: return "controlBuffer";
    case kInquireBuffer: return "inquireBuffer";
    case kFreeBuffer: return "freeBuffer";
    default: return "unknown";
    }
}

// Code 0, meaning no error, falls to the default and gives an empty text.
const char* errorName(int64_t code)
{
    switch (code) {
    case kErrorBadParameter: return "invalid parameter";
    case kErrorOutOfMemory: return "not enough memory";
    case kErrorCompression: return "compression failed";
    case kErrorDecompression: return "decompression failed";
    case kErrorBadBuffer: return "invalid buffer";
    default: return "";
    }
}

// The error of the last call on this thread.
struct ErrorState {
    // A code of 0 means that the last call succeeded. The first subCount entries of the two arrays
    // are the valid ones.
    int64_t function = 0;
    int64_t code = 0;
    int subCount = 0;
    int64_t subCodes[3] = {};
    std::string subTexts[3];
};
// Per thread, so a failure on one thread cannot be reported by another. An error must therefore be
// read on the thread that made the failing call.
thread_local ErrorState currentError;

// Opens the object calls, so that the record describes the latest call alone. A caller that needs
// an error must read it before making another such call.
void beginCall()
{
    currentError = ErrorState();
}

// Sets the call's error; `detail` (OpenJPEG's messages, "; " between them) becomes up to
// three sub-errors.
void setError(int64_t function, int64_t code, const char* detail = nullptr)
{
    // The earlier sub-errors are dropped by setting the count to 0; their old texts may stay in
    // the array but are no longer reachable.
    currentError.function = function;
    currentError.code = code;
    currentError.subCount = 0;
    if (!detail || !*detail)
        return;
    std::string rest(detail);
    while (!rest.empty() && currentError.subCount < 3) {
        // For "a; b; c; d" the loop stores a, b and c and drops d. Without a separator, find
        // returns npos, substr takes the whole rest and the loop ends. The sub-codes all repeat
        // the main code.
        const size_t cut = rest.find("; ");
        const int k = currentError.subCount++;
        currentError.subCodes[k] = code;
        currentError.subTexts[k] = rest.substr(0, cut);
        rest = cut == std::string::npos ? std::string() : rest.substr(cut + 2);
    }
}

// One record serves all four kinds. Applications and systems use just the kind, while buffers use
// the fields below as well.
struct Object {
    enum class Kind { Application, System, Image, Compressed } kind;
    explicit Object(Kind k) : kind(k) {}
    // Images: 3 bands of 8 bits.
    int width = 0;
    int height = 0;
    int64_t pitch = 0;
    int64_t format = kFormatRgb24;
    // Used until controlBuffer sets another target. 76 means a compression ratio of 2 x 2^((76 -
    // 40) / 12) = 16.
    int target = 76;
    std::vector<uint8_t> owned; // the data when the layer owns them
    // When set, it takes precedence over owned. The memory stays the caller's: it must outlive the
    // buffer and is not freed with it.
    const uint8_t* external = nullptr;
    // 0 until something is encoded or copied in, or until controlBuffer states the size of a
    // wrapped code stream.
    int64_t length = 0;         // code-stream bytes of a compressed buffer
    int64_t capacity = 0;       // what a compressed buffer may hold

    const uint8_t* data() const { return external ? external : owned.data(); }
    // Casts away const for wrapped memory, so a wrapped image used as the destination of a copy
    // has the caller's bytes overwritten. Jentova.cpp uses its wrapped buffers purely as sources,
    // which keeps its input unwritten.
    uint8_t* writableData() { return external ? const_cast<uint8_t*>(external) : owned.data(); }
};

std::mutex registryMutex;
// Objects are held by pointer, so their addresses stay put while other entries come and go.
std::map<Id, std::unique_ptr<Object>> registry;
Id nextId = 1;

Id add(std::unique_ptr<Object> object)
{
    std::lock_guard<std::mutex> hold(registryMutex);
    // Ids start at 1 and are not reused. 0 can therefore mean failure, and the id of a freed
    // object finds nothing.
    const Id id = nextId++;
    registry.emplace(id, std::move(object));
    return id;
}

// A wrong kind is treated like an unknown id. The lock covers the lookup alone: the returned
// pointer is valid until the id is freed, so an object must not be freed while another thread is
// still using it.
Object* find(Id id, Object::Kind kind)
{
    std::lock_guard<std::mutex> hold(registryMutex);
    auto it = registry.find(id);
    return it != registry.end() && it->second->kind == kind ? it->second.get() : nullptr;
}

Object* findBuffer(Id id)
{
    std::lock_guard<std::mutex> hold(registryMutex);
    auto it = registry.find(id);
    if (it == registry.end())
        return nullptr;
    const Object::Kind kind = it->second->kind;
    return kind == Object::Kind::Image || kind == Object::Kind::Compressed ? it->second.get() : nullptr;
}

bool remove(Id id, Object::Kind kind)
{
    std::lock_guard<std::mutex> hold(registryMutex);
    auto it = registry.find(id);
    if (it == registry.end() || it->second->kind != kind)
        return false;
    // Destroys the object and any bytes it owns; wrapped memory is left to the caller.
    registry.erase(it);
    return true;
}

bool isCompressedAttribute(int64_t attribute)
{
    // Compares with the full mask, because a plain non-zero test would also accept an attribute
    // that shares just some of its bits.
    return (attribute & kAttrCompressed) == kAttrCompressed;
}

// Checks the parameters and fills in the description, but reserves no pixel memory; that is left
// to the callers. They pass their own function number so that an error names the call the user
// made.
std::unique_ptr<Object> makeBuffer(int bands, int width, int height, int bits, int64_t attribute, int64_t function)
{
    // The product is the raw size in bytes. A square image may have sides of up to 26754, which is
    // 2147329548 bytes; 26755 would pass the 32-bit limit.
    if (bands != 3 || bits != 8 || width <= 0 || height <= 0
        || int64_t(width) * height * 3 > kMaxImageBytes) {
        setError(function, kErrorBadParameter);
        return nullptr;
    }
    auto object = std::unique_ptr<Object>(new (std::nothrow) Object(
        isCompressedAttribute(attribute) ? Object::Kind::Compressed : Object::Kind::Image));
    if (!object) {
        setError(function, kErrorOutOfMemory);
        return nullptr;
    }
    object->width = width;
    object->height = height;
    object->pitch = int64_t(width) * 3;
    // Both YUV constants, with and without a board, become kFormatYuv16, so encode has a single
    // value to test. Any other format counts as RGB.
    object->format = (attribute & kFormatMask) == kFormatYuv16 || (attribute & kFormatMask) == kFormatYuv16Board
                         ? kFormatYuv16
                         : kFormatRgb24;
    // A code stream may take up to the raw size of the image.
    object->capacity = int64_t(width) * height * 3;
    return object;
}

// Compresses an image into a compressed buffer at its target and format.
bool encode(const Object& image, Object& compressed)
{
    // Pack the image's rows when they are not contiguous.
    const int w = image.width, h = image.height;
    std::vector<uint8_t> packed;
    const uint8_t* pixels = image.data();
    // With a width of 100 and a pitch of 320, rows of 300 bytes are read at 0, 320, 640 and
    // written at 0, 300, 600. Contiguous images skip the copy.
    if (image.pitch != int64_t(w) * 3) {
        packed.resize(size_t(w) * h * 3);
        for (int j = 0; j < h; ++j)
            std::memcpy(packed.data() + size_t(j) * w * 3, pixels + size_t(j) * image.pitch, size_t(w) * 3);
        pixels = packed.data();
    }
    const bool yuv = compressed.format == kFormatYuv16;
    OpjImagePtr opj = yuv ? opjImageYcc422FromRgb(pixels, w, h) : opjImageFromPacked(pixels, w, h, 3, 8);
    if (!opj) {
        setError(kCopyBuffer, kErrorOutOfMemory);
        return false;
    }
    const double ratio = ratioForTarget(compressed.target);
    // A wrapped destination is limited to its stated capacity. An owned one gets the raw image
    // size, set up below.
    const int64_t capacity = compressed.external ? compressed.capacity : int64_t(w) * h * 3;

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.irreversible = 1;
    // OpenJPEG's component transform needs three components of equal size. The YCC image is
    // already converted and has halved chrominance, so the transform is on for RGB alone.
    parameters.tcp_mct = yuv ? 0 : 1;
    // Starts at 6 and drops until 2^(resolutions - 1) no longer exceeds the shorter side. For a
    // side of 20, 32 is too large and 16 fits, which leaves 5; a side of 1 leaves 1.
    int resolutions = 6;
    while (resolutions > 1 && (1 << (resolutions - 1)) > std::min(w, h))
        --resolutions;
    parameters.numresolution = resolutions;
    parameters.tcp_numlayers = 1;
    // Makes OpenJPEG allocate bits by the rate given in tcp_rates, which is a compression ratio
    // and not a byte count.
    parameters.cp_disto_alloc = 1;
    parameters.tcp_rates[0] = static_cast<float>(ratio);

    // Declared before the codec and so destroyed after it, since the codec's messages go to this
    // object.
    TevKduError sink;
    if (!compressed.external) {
        // Reserved at full capacity and not shrunk afterwards; length says how much of it is code
        // stream.
        compressed.owned.resize(static_cast<size_t>(capacity));
        compressed.capacity = capacity;
    }
    kdu_memory_buff_target target(compressed.writableData(), capacity);
    OpjCodecPtr codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!codec) {
        setError(kCopyBuffer, kErrorOutOfMemory);
        return false;
    }
    sink.attach(codec.get());
    OpjStreamPtr stream = target.createStream();
    if (!stream || !opj_setup_encoder(codec.get(), &parameters, opj.get())
        || !opj_start_compress(codec.get(), opj.get(), stream.get()) || !opj_encode(codec.get(), stream.get())
        || !opj_end_compress(codec.get(), stream.get())) {
        // When OpenJPEG left no message, the failure is put down to a full buffer.
        setError(kCopyBuffer, kErrorCompression, sink.empty() ? "the code stream does not fit its buffer" : sink.text());
        // Discards the length of an earlier code stream, whose bytes may by now be partly
        // overwritten.
        compressed.length = 0;
        return false;
    }
    // The stream is closed before the length is read, so nothing can still write to the target
    // when its bytes are counted.
    stream.reset();
    compressed.length = target.getLength();
    return true;
}

// Decodes a compressed buffer into an image of the same size.
bool decode(const Object& compressed, Object& image)
{
    // Also catches a wrapped buffer whose size was not set, as its length is still 0.
    if (compressed.length <= 0 || !compressed.data()) {
        setError(kCopyBuffer, kErrorDecompression, "no code stream");
        return false;
    }
    // The declared size is checked before OpenJPEG sizes anything by it: the buffer's image
    // in up to four 16-bit components is the most a fitting stream can declare.
    std::string refusal;
    // Four components of 2 bytes make 8 bytes a pixel, so a 256 x 256 image allows 524288 bytes.
    // Negative sizes count as 0.
    const size_t room = static_cast<size_t>(std::max(image.width, 0)) * static_cast<size_t>(std::max(image.height, 0)) * 8;
    if (!j2kFitsTile(compressed.data(), static_cast<size_t>(compressed.length), room, 4, refusal)) {
        setError(kCopyBuffer, kErrorDecompression, refusal.c_str());
        return false;
    }
    TevKduError sink;
    kdu_memory_buff_source source(compressed.data(), compressed.length);
    OpjCodecPtr codec(opj_create_decompress(OPJ_CODEC_J2K));
    if (!codec) {
        setError(kCopyBuffer, kErrorOutOfMemory);
        return false;
    }
    sink.attach(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    OpjStreamPtr stream = source.createStream();
    opj_image_t* header = nullptr;
    if (!stream || !opj_setup_decoder(codec.get(), &parameters)
        || !opj_read_header(stream.get(), codec.get(), &header)) {
        // The header is not yet owned by a smart pointer on this path, so it is released by hand.
        // OpenJPEG accepts a null image here.
        opj_image_destroy(header);
        setError(kCopyBuffer, kErrorDecompression, sink.text());
        return false;
    }
    OpjImagePtr opj(header);
    OpjShape shape;
    std::string why;
    if (!opjDescribe(opj.get(), 4, shape, why)) {
        setError(kCopyBuffer, kErrorDecompression, why.c_str());
        return false;
    }
    // The image buffer was sized beforehand, so a stream of another size is refused before the
    // costly decoding and before anything is written to the buffer.
    if (shape.width != image.width || shape.height != image.height) {
        char text[kMaxErrorText];
        std::snprintf(text, sizeof text, "code stream of %dx%d pixels for a %dx%d buffer", shape.width, shape.height,
                      image.width, image.height);
        setError(kCopyBuffer, kErrorDecompression, text);
        return false;
    }
    if (!opj_decode(codec.get(), stream.get(), opj.get()) || !opj_end_decompress(codec.get(), stream.get())) {
        setError(kCopyBuffer, kErrorDecompression, sink.empty() ? "decoding failed" : sink.text());
        return false;
    }
    // Described again after decoding, because the packing below relies on the decoded components
    // and not on what the header announced.
    OpjShape decoded;
    if (!opjDescribe(opj.get(), 4, decoded, why) || !opjHasData(opj.get()) || decoded.width != image.width
        || decoded.height != image.height) {
        setError(kCopyBuffer, kErrorDecompression, why.empty() ? "decoded image differs from its header" : why.c_str());
        return false;
    }
    opjPack(opj.get(), decoded, image.width, image.height, 3, 1, image.writableData(),
            static_cast<size_t>(image.pitch));
    return true;
}

} // namespace

Id allocApplication(int64_t /*initFlag*/)
{
    beginCall();
    auto object = std::unique_ptr<Object>(new (std::nothrow) Object(Object::Kind::Application));
    if (!object) {
        setError(kAllocApplication, kErrorOutOfMemory);
        return 0;
    }
    return add(std::move(object));
}

void freeApplication(Id application)
{
    beginCall();
    if (!remove(application, Object::Kind::Application))
        setError(kFreeApplication, kErrorBadParameter);
}

// Error printing is the one control accepted. Its value is ignored, as the layer does not print.
void controlApplication(Id application, int64_t type, double /*value*/)
{
    beginCall();
    if (!find(application, Object::Kind::Application) || type != kAppErrorPrintControl)
        setError(kControlApplication, kErrorBadParameter);
}

double inquireApplication(Id application, int64_t type)
{
    beginCall();
    if (!find(application, Object::Kind::Application)) {
        setError(kInquireApplication, kErrorBadParameter);
        return 0;
    }
    switch (type) {
    case kAppInquireFeatures:
        return double(kFeatureJpeg2000);
    case kAppInquireVersion: {
        int major = 0, minor = 0;
        // Takes the first two numbers of OpenJPEG's version text and treats the minor one as
        // tenths. A text that does not parse gives 0 without setting an error.
        if (std::sscanf(opj_version(), "%d.%d", &major, &minor) < 2)
            return 0;
        return major + minor / 10.0;
    }
    case kAppInquireBoardLimit:
        return 0;
    default:
        setError(kInquireApplication, kErrorBadParameter);
        return 0;
    }
}

Id allocSystem(Id application, const char* /*descriptor*/, int64_t /*device*/, int64_t /*initFlag*/)
{
    beginCall();
    // The application must exist, but the system keeps no link to it. Freeing one does not free
    // the other, so the caller has to free both.
    if (!find(application, Object::Kind::Application)) {
        setError(kAllocSystem, kErrorBadParameter);
        return 0;
    }
    auto object = std::unique_ptr<Object>(new (std::nothrow) Object(Object::Kind::System));
    if (!object) {
        setError(kAllocSystem, kErrorOutOfMemory);
        return 0;
    }
    return add(std::move(object));
}

void freeSystem(Id system)
{
    beginCall();
    if (!remove(system, Object::Kind::System))
        setError(kFreeSystem, kErrorBadParameter);
}

int64_t inquireSystem(Id system, int64_t type)
{
    beginCall();
    if (!find(system, Object::Kind::System) || type != kSysInquireBoard) {
        setError(kInquireSystem, kErrorBadParameter);
        return 0;
    }
    return 0; // no engine board
}

Id allocColorBuffer(Id system, int bands, int width, int height, int bits, int64_t attribute)
{
    beginCall();
    if (!find(system, Object::Kind::System)) {
        setError(kAllocColorBuffer, kErrorBadParameter);
        return 0;
    }
    std::unique_ptr<Object> object = makeBuffer(bands, width, height, bits, attribute, kAllocColorBuffer);
    if (!object)
        return 0;
    if (object->kind == Object::Kind::Image) {
        // Image buffers start out zeroed. A compressed buffer gets its memory when something is
        // first encoded or copied into it.
        object->owned.assign(size_t(object->pitch) * size_t(height), 0);
        if (object->owned.empty()) {
            setError(kAllocColorBuffer, kErrorOutOfMemory);
            return 0;
        }
    }
    return add(std::move(object));
}

Id createColorBuffer(Id system, int bands, int width, int height, int bits, int64_t attribute, int64_t flag,
                     int64_t pitch, const void* data)
{
    beginCall();
    if (!find(system, Object::Kind::System) || flag != kHostMemoryFlag || !data) {
        setError(kCreateColorBuffer, kErrorBadParameter);
        return 0;
    }
    std::unique_ptr<Object> object = makeBuffer(bands, width, height, bits, attribute, kCreateColorBuffer);
    if (!object)
        return 0;
    // The pitch matters for images alone, where rows closer together than width x 3 would overlap.
    // For a code stream it has no meaning and is merely raised to that minimum below.
    if (object->kind == Object::Kind::Image && pitch < int64_t(width) * 3) {
        setError(kCreateColorBuffer, kErrorBadParameter);
        return 0;
    }
    object->pitch = std::max<int64_t>(pitch, int64_t(width) * 3);
    object->external = static_cast<const uint8_t*>(data);
    return add(std::move(object));
}

void copyBuffer(Id source, Id destination)
{
    beginCall();
    Object* from = findBuffer(source);
    Object* to = findBuffer(destination);
    if (!from || !to || from == to) {
        setError(kCopyBuffer, kErrorBadBuffer);
        return;
    }
    using Kind = Object::Kind;
    if (from->kind == Kind::Image && to->kind == Kind::Compressed) {
        if (from->width != to->width || from->height != to->height) {
            setError(kCopyBuffer, kErrorBadParameter, "buffers of different sizes");
            return;
        }
        // The results of encode and decode are not needed here, because both have already recorded
        // any failure in currentError.
        encode(*from, *to);
    } else if (from->kind == Kind::Compressed && to->kind == Kind::Image) {
        // No comparison of the two buffer sizes here: decode checks the size declared by the code
        // stream itself against the image.
        decode(*from, *to);
    } else if (from->kind == Kind::Image && to->kind == Kind::Image) {
        if (from->width != to->width || from->height != to->height) {
            setError(kCopyBuffer, kErrorBadParameter, "buffers of different sizes");
            return;
        }
        // Row by row because the two pitches may differ; the bytes between rows are not touched.
        for (int j = 0; j < from->height; ++j)
            std::memcpy(to->writableData() + size_t(j) * to->pitch, from->data() + size_t(j) * from->pitch,
                        size_t(from->width) * 3);
    } else {
        // Both buffers are compressed here. The bytes are copied as they are, without recoding,
        // and a wrapped destination is refused.
        if (to->external || from->length > to->capacity) {
            setError(kCopyBuffer, kErrorBadParameter, "code stream does not fit");
            return;
        }
        to->owned.assign(from->data(), from->data() + from->length);
        to->length = from->length;
    }
}

void controlBuffer(Id buffer, int64_t type, double value)
{
    beginCall();
    Object* object = findBuffer(buffer);
    if (!object) {
        setError(kControlBuffer, kErrorBadBuffer);
        return;
    }
    switch (type) {
    case kControlTarget:
        // Written as a negated range so that a NaN is refused too. A fraction is cut off below:
        // 76.9 becomes 76.
        if (object->kind != Object::Kind::Compressed || !(value >= 1 && value <= 99)) {
            setError(kControlBuffer, kErrorBadParameter);
            return;
        }
        object->target = static_cast<int>(value);
        return;
    case kControlDataSize:
        // The length of the code stream over the caller's memory.
        if (object->kind != Object::Kind::Compressed || !object->external || !(value >= 0 && value <= INT32_MAX)) {
            setError(kControlBuffer, kErrorBadParameter);
            return;
        }
        object->length = static_cast<int64_t>(value);
        // The caller's memory is known to reach just this far, so the capacity shrinks with the
        // length. A size of 0 is accepted here and refused later by decode.
        object->capacity = object->length;
        return;
    // Accepted for a valid buffer and otherwise without effect.
    case kControlDecodeMode:
    case kControlBoardState:
        return;
    default:
        setError(kControlBuffer, kErrorBadParameter);
        return;
    }
}

int64_t inquireBuffer(Id buffer, int64_t type)
{
    beginCall();
    Object* object = findBuffer(buffer);
    if (!object) {
        setError(kInquireBuffer, kErrorBadBuffer);
        return 0;
    }
    switch (type) {
    case kInquireSize:
        return object->kind == Object::Kind::Compressed ? object->length
                                                        : int64_t(object->width) * object->height * 3;
    case kInquireBoardSize:
        return 0;
    case kInquireHostAddress:
        return static_cast<int64_t>(reinterpret_cast<uintptr_t>(object->data()));
    default:
        setError(kInquireBuffer, kErrorBadParameter);
        return 0;
    }
}

// Goes through inquireBuffer, so it also clears the error state, and an unknown id gives a null
// pointer together with an error.
void* bufferHostAddress(Id buffer)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(inquireBuffer(buffer, kInquireHostAddress)));
}

void freeBuffer(Id buffer)
{
    beginCall();
    // The caller's id may be of either buffer kind, so both are tried. An application or system id
    // matches neither and is an error.
    if (!remove(buffer, Object::Kind::Image) && !remove(buffer, Object::Kind::Compressed))
        setError(kFreeBuffer, kErrorBadBuffer);
}

int64_t getError(int64_t kind, char* text, size_t size)
{
    const ErrorState& e = currentError;
    const bool wantsText = (kind & kErrorText) != 0;
    // The text flag is stripped first, so the same kind yields a number without it and a text with
    // it.
    const int64_t base = kind & ~kErrorText;
    const char* value = "";
    int64_t number = 0;
    if (base == kErrorCurrent) {
        number = e.code;
        value = errorName(e.code);
    } else if (base == kErrorFunction) {
        number = e.function;
        value = e.code ? functionName(e.function) : "";
    } else if (base == kErrorSubCount) {
        number = e.subCount;
    } else if (base == kErrorSub1 || base == kErrorSub2 || base == kErrorSub3) {
        const int k = base == kErrorSub1 ? 0 : (base == kErrorSub2 ? 1 : 2);
        // Asking for a sub-error that was not recorded gives 0 or an empty text.
        if (k < e.subCount) {
            number = e.subCodes[k];
            value = e.subTexts[k].c_str();
        }
    }
    if (!wantsText)
        return number;
    if (text && size > 0) {
        // Cuts the text to the smaller of the caller's buffer and kMaxErrorText, less one byte for
        // the terminator. The output is thus terminated whenever size is above 0.
        const size_t n = std::min({std::strlen(value), size - 1, kMaxErrorText - 1});
        std::memcpy(text, value, n);
        text[n] = '\0';
    }
    return 0;
}

double ratioForTarget(int target)
{
    // The ratio doubles every 12 steps: 40 gives 2, 52 gives 4 and 76 gives 16. From 28 downwards
    // it stays at 1. At 76, a 256 x 256 RGB tile of 196608 bytes aims at about 12288.
    const int t = std::clamp(target, 1, 99);
    return std::max(2.0 * std::pow(2.0, (t - 40) / 12.0), 1.0);
}

} // namespace mil
