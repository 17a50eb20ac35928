/*
 * Takes the calls that plug-ins make through C function pointers, finds the live proxy each is
 * meant for and forwards the call to it. Results and progress name their proxy inside the XML
 * record, most others pass it as an argument, and the two TIFF functions need none. Forwarding
 * runs inside guarded, which turns an exception into the failure value of that callback. Message
 * functions format their text on the stack first, and a constant table at the end lists the entry
 * points for the plug-ins.
 */
#include "zeltobjects/host/ZeltHostCallbacks.h"

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "zeltobjects/host/CTiffImage.h"
#include "zeltobjects/host/cClassifierDefinitionCache.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/records/ZeltRecordText.h"

#include <cstdarg>
#include <cstring>
#include <exception>
#include <memory>

namespace zelt {

namespace {

// Texts from plug-ins are formatted into at most 8191 characters.
constexpr size_t kTextBuffer = 8192;

// Callbacks are entered from C code in the plug-ins: nothing may escape them.
template <class F, class R>
R guarded(R failure, F body)
{
    // The return type comes from the failure value, not from the body, so the body's result must
    // convert to it.
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// The array is taken by reference so that sizeof gives 8192 and not the size of a pointer. A null
// format or a formatting error yields an empty text.
void formatText(char (&text)[kTextBuffer], const char* format, va_list args)
{
    if (!format || platform::cVSnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
}

} // namespace

void ResultCallback(const char* resultXml, int flag)
{
    if (!resultXml)
        return;
    guarded(0, [&] {
        auto record = std::make_unique<cZeltResult>();
        record->fromXml(resultXml);
        // A result whose proxy is no longer live is dropped silently. The record is destroyed when
        // this lambda ends, so the proxy has to copy what it wants to keep.
        if (cZeltAlgorithmPrx* proxy = cZeltAlgorithmPrx::fromCallbackObject(record->getCallBackObject()))
            proxy->forwardResult(*record, flag);
        return 0;
    });
}

int ProgressCallback(const char* progressXml)
{
    if (!progressXml)
        return ZELT_E_BAD_RECORD;
    return guarded(ZELT_E_BAD_RECORD, [&] {
        cZeltProgress record;
        record.fromXml(progressXml);
        cZeltAlgorithmPrx* proxy = cZeltAlgorithmPrx::fromCallbackObject(record.getCallBackObject());
        if (!proxy)
            return ZELT_E_BAD_RECORD;
        // Only the host reports 100 percent, at the end of the run.
        if (record.getPercentComplete() < 0 || record.getPercentComplete() > 99)
            return ZELT_OK;
        // Values 0 to 99 get here and the proxy's answer returns to the plug-in; 100 or -1 was
        // already answered with ZELT_OK and not forwarded.
        return proxy->forwardProgress(record);
    });
}

int GetParameterCallback(void* object, int index, const char* name, int* size, char* buffer)
{
    // The object is just an address handed back by a plug-in. It must pass this lookup before
    // anything is done with it, as the proxy may be gone by now.
    cZeltAlgorithmPrx* proxy = cZeltAlgorithmPrx::fromCallbackObject(object);
    if (!proxy)
        return ZELT_E_MISSING_EXPORT;
    return guarded(ZELT_E_FAIL, [&] { return proxy->getParameterXml(index, name, size, buffer); });
}

int SetParameterCallback(void* object, const char* parametersXml)
{
    cZeltAlgorithmPrx* proxy = cZeltAlgorithmPrx::fromCallbackObject(object);
    if (!proxy)
        return ZELT_E_MISSING_EXPORT;
    return guarded(ZELT_E_FAIL, [&] {
        // No status comes back from this call, so an exception is the one way a bad text turns
        // into ZELT_E_FAIL.
        proxy->setParametersFromXml(parametersXml);
        return ZELT_OK;
    });
}

int OverlapCallback(void* object, const char* boxXml)
{
    cZeltAlgorithmPrx* proxy = cZeltAlgorithmPrx::fromCallbackObject(object);
    // Without a proxy or a box the answer is 1, the same as for an exception, so a failure never
    // makes the plug-in drop an object.
    if (!proxy || !boxXml)
        return 1;
    return guarded(1, [&] {
        // A box that does not parse counts as belonging to this view: the plug-in base always
        // sends a complete one, and reporting an object twice is better than losing it.
        cZeltBox box;
        if (readBoxXml(box, boxXml) != ZELT_OK)
            return 1;
        // Only the corner at xMin, yMin is asked about; the extent of the box plays no part.
        return proxy->isObjectInView(box.xMin, box.yMin);
    });
}

int AttributeCallback(void* object, int kind, const char* name, char* buffer, int bufferSize)
{
    cZeltAlgorithmPrx* proxy = cZeltAlgorithmPrx::fromCallbackObject(object);
    if (!proxy)
        return ZELT_E_MISSING_EXPORT;
    return guarded(ZELT_E_FAIL, [&] {
        // Kind 1 selects the run's summary attributes, every other value the region attributes.
        if (kind == 1)
            return proxy->getSummaryAttributeXml(name, buffer, bufferSize);
        return proxy->getRegionAttributeXml(name, buffer, bufferSize);
    });
}

namespace {

// A text goes into a buffer of *size + 1 bytes when it fits; otherwise its length is written
// to *size and nothing is copied. Neither changes the result.
void handOut(const std::string& text, char* buffer, unsigned* size)
{
    // Without a size the capacity of the buffer is unknown, so nothing is copied even when a
    // buffer is given.
    if (!size)
        return;
    // The size excludes the terminator: for "abc" a *size of 3 copies 4 bytes, while 2 is
    // overwritten with 3 and copies nothing. A caller can pass a null buffer first, allocate the
    // length plus one, then call again with that length.
    if (buffer && *size >= text.size())
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    else
        *size = static_cast<unsigned>(text.size());
}

} // namespace

int ClassifierDefinitionCallback(void* object, int index, char* name, unsigned* nameSize,
                                 char* definition, unsigned* definitionSize)
{
    // The proxy only has to be live; the definitions come from the one cache shared by all
    // proxies.
    if (!cZeltAlgorithmPrx::fromCallbackObject(object))
        return ZELT_E_MISSING_EXPORT;
    return guarded(ZELT_E_FAIL, [&] {
        const cClassifierDefinitionCache& cache = cClassifierDefinitionCache::instance();
        std::string foundName;
        std::string text;
        // From 0 upwards the index picks the entry and name is an output. A negative index makes
        // name the input, and nameSize is then left untouched.
        if (index >= 0) {
            if (int result = cache.getByIndex(index, foundName, text); result != ZELT_OK)
                return result;
            handOut(foundName, name, nameSize);
        } else {
            if (!name)
                return ZELT_E_NO_NAME;
            if (int result = cache.getByName(name, text); result != ZELT_OK)
                return result;
        }
        // Name and definition are handed out independently, so one call with null buffers can
        // fetch both lengths.
        handOut(text, definition, definitionSize);
        return ZELT_OK;
    });
}

int TiffIn(unsigned char* destination, const char* fileName, int* width, int* height, int* bytesPerPixel)
{
    return guarded(1, [&] {
        // Zeroed first, and filled again only after a full read. A file that Read refuses thus
        // shows 0 x 0 here, although Read itself had reported its size.
        if (width)
            *width = 0;
        if (height)
            *height = 0;
        CTiffImage image;
        int w = 0, h = 0;
        uint8_t* pixels = nullptr;
        if (const int result = image.Read(fileName, &w, &h, &pixels); result != 0)
            return result;
        // Still valid after Read has closed the file: 24 bits give 3 for RGB, 8 bits give 1 for
        // gray.
        const int bytes = image.BitsPerPixel() / 8;
        if (width)
            *width = w;
        if (height)
            *height = h;
        if (bytesPerPixel)
            *bytesPerPixel = bytes;
        // A null destination asks for the sizes alone. The buffer must hold width x height x
        // bytes, 15000 for 100 x 50 in RGB, and the copy is needed because the pixels die with the
        // image object.
        if (destination && pixels)
            std::memcpy(destination, pixels, size_t(w) * h * bytes);
        return 0;
    });
}

int TiffOut(const unsigned char* pixels, const char* fileName, int width, int height, int samplesPerPixel)
{
    return guarded(1, [&] {
        CTiffImage image;
        // Create turns compression 0 into none, and orientation 1 keeps the rows top first.
        if (image.Create(fileName, "", width, height, 0, 1, samplesPerPixel) != 0)
            return 1;
        if (pixels)
            image.WriteRows(0, height, pixels, false);
        image.Close();
        return 0;
    });
}

int SetError(void* object, int code, const char* format, ...)
{
    cZeltAlgorithmPrx* proxy = cZeltAlgorithmPrx::fromCallbackObject(object);
    // The code is returned with or without a proxy, so a plug-in can report and return in one
    // statement.
    if (!proxy)
        return code;
    char text[kTextBuffer];
    va_list args;
    va_start(args, format);
    formatText(text, format, args);
    va_end(args);
    guarded(0, [&] { return proxy->setLastError(code, text); });
    return code;
}

void Log(void* object, int severity, int logLevel, const char* format, ...)
{
    cZeltAlgorithmPrx* proxy = cZeltAlgorithmPrx::fromCallbackObject(object);
    if (!proxy)
        return;
    // The text lives on this stack frame, so the receiver may use the pointer only during the
    // call.
    char text[kTextBuffer];
    va_list args;
    va_start(args, format);
    formatText(text, format, args);
    va_end(args);
    guarded(0, [&] { return proxy->callMessageCallback(severity, logLevel, text); });
}

namespace {

// A message of the markup image client to the live proxy `proxy`, at log level 0.
void imageMessage(void* proxy, int severity, const char* format, va_list args)
{
    // Takes a va_list because variadic arguments cannot be passed on as they are; each caller
    // keeps its own va_start and va_end pair around this call.
    cZeltAlgorithmPrx* owner = cZeltAlgorithmPrx::fromCallbackObject(proxy);
    if (!owner)
        return;
    char text[kTextBuffer];
    formatText(text, format, args);
    guarded(0, [&] { return owner->callMessageCallback(severity, 0, text); });
}

} // namespace

void compressorMessage(void* proxy, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    imageMessage(proxy, ZELT_SEVERITY_INFO, format, args);
    va_end(args);
}

// The result is 0 whether or not a live proxy took the text.
int reportImageError(void* proxy, int /*code*/, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    imageMessage(proxy, ZELT_SEVERITY_ERROR, format, args);
    va_end(args);
    return 0;
}

const HostCallback* hostCallbacks()
{
    // The casts erase the signatures, so the compiler does not notice here when a callback's
    // parameters change. Too many rows fail to compile, but too few would leave entries with a
    // null name at the end: change kHostCallbackCount together with the table.
    static const HostCallback table[kHostCallbackCount] = {
        {ZELT_CALLBACK_RESULT, reinterpret_cast<const void*>(&ResultCallback), true},
        {ZELT_CALLBACK_PROGRESS, reinterpret_cast<const void*>(&ProgressCallback), true},
        {ZELT_CALLBACK_GET_PARAMETER, reinterpret_cast<const void*>(&GetParameterCallback), true},
        {ZELT_CALLBACK_SET_PARAMETER, reinterpret_cast<const void*>(&SetParameterCallback), true},
        {ZELT_CALLBACK_OVERLAP, reinterpret_cast<const void*>(&OverlapCallback), true},
        {ZELT_CALLBACK_ATTRIBUTE, reinterpret_cast<const void*>(&AttributeCallback), true},
        {ZELT_CALLBACK_CLASSIFIER_DEFINITION, reinterpret_cast<const void*>(&ClassifierDefinitionCallback), true},
        {ZELT_CALLBACK_TIFF_IN, reinterpret_cast<const void*>(&TiffIn), false},
        {ZELT_CALLBACK_TIFF_OUT, reinterpret_cast<const void*>(&TiffOut), false},
        {ZELT_CALLBACK_SET_ERROR, reinterpret_cast<const void*>(&SetError), true},
        {ZELT_CALLBACK_LOG, reinterpret_cast<const void*>(&Log), true},
    };
    // The signatures the plug-ins call through.
    static_assert(std::is_same_v<decltype(&GetParameterCallback), int (*)(void*, int, const char*, int*, char*)>);
    return table;
}

} // namespace zelt
