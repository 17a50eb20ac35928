// Image files as two message fields: name + "Size" (the Base64 length) and name + "Data"
// (the Base64 text). JPEG files go as they are; TIFF and BMP files are sent as JPEG.
#include "messaging/QvkMessage.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "messaging/Base64Coder.h"
#include "messaging/LongValue.h"
#include "messaging/QvkImage.h"
#include "messaging/QvkStringTable.h"
#include "messaging/QvkXMLNode.h"
#include "platform/Numbers.h"

namespace {

constexpr const char* kSource = "QvkMessage";
constexpr int32_t kJpegQuality = 100;
constexpr int32_t kWholeImage = 1;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// A buffer too large to have is an allocation that fails: the exception's code, as when the
// allocator refuses it.
int32_t Base64Of(const uint8_t* data, size_t length, std::string& base64)
{
    if (length > QvkImage::kMaxImageBytes)
        return kMsgException;
    Base64Coder coder;
    int32_t textLength = 0;
    const char* text = coder.Base64Encode(data, static_cast<uint32_t>(length), &textLength);
    base64.assign(text, static_cast<size_t>(textLength));
    return kMsgOk;
}

// Room for a quality-100 JPEG of the image: the bound libjpeg-turbo gives for 4:4:4 (two
// bytes per sample of the image padded to whole blocks) plus the headers, and never less
// than twice the raw pixels.
uint64_t JpegCapacity(uint32_t width, uint32_t height, uint32_t samples, uint32_t bits)
{
    const uint64_t raw = uint64_t(width) * height * samples * ((bits + 7) / 8);
    const uint64_t padded = uint64_t((width + 15) / 16 * 16) * ((height + 15) / 16 * 16) * std::max<uint32_t>(samples, 1);
    return std::max<uint64_t>(2 * raw, 2 * padded + 4096);
}

} // namespace

int32_t QvkMessage::AddImageField(const char* path, const char* name, int32_t format)
{
    try {
        ZRef<iXMLNode> size, data;
        int32_t result = EncodeImageFields(path, name, format, size, data);
        // Both fields need an open element; check before adding, so a failure adds neither.
        if (result == kMsgOk && (fOpen.empty() || !fOpen.back()))
            result = fOpen.empty() ? kMsgNothingOpen : kMsgMissingElement;
        if (result != kMsgOk) {
            char text[2048];
            platform::cSnprintf(text, sizeof text, "Failed to retrieve image %s", path ? path : "(null)");
            if (fLogger)
                fLogger->LogError(&QvkMessagingStrings(), 0, kQvkMsgText, kSource, 420, text);
            return result;
        }
        AppendParsedNode(size);
        AppendParsedNode(data);
        return kMsgOk;
    } catch (...) {
        LogException(420);
        return kMsgException;
    }
}

int32_t QvkMessage::EncodeImageFields(const char* path, const char* name, int32_t format, ZRef<iXMLNode>& size,
                                      ZRef<iXMLNode>& data)
{
    try {
        const std::string prefix = name ? name : "";
        size = new (std::nothrow) QvkXMLNode(true);
        data = new (std::nothrow) QvkXMLNode(true);
        if (!size || !data)
            return kMsgNoMemory;
        size->SetName((prefix + "Size").c_str());
        data->SetName((prefix + "Data").c_str());
        std::string base64;
        const int32_t encoded = EncodeImageFile(path, format, base64);
        if (encoded != kMsgOk) {
            size->SetText("0");
            data->SetText("");
            return encoded;
        }
        LongValue length;
        length.SetLong(static_cast<long>(base64.size()));
        size->SetText(length.ToString().c_str());
        static_cast<QvkXMLNode&>(*data).TakeText(std::move(base64));
        data->SetAttribute("type", "binary");
        return kMsgOk;
    } catch (...) {
        // Allocation failures included: only the checked allocations above give 2.
        return kMsgException;
    }
}

int32_t QvkMessage::EncodeImageFile(const char* path, int32_t format, std::string& base64)
{
    try {
        if (!path)
            return kMsgEmptyArgument;
        if (!*path)
            return kMsgException;
        if (format == kImageJpeg) {
            std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
            if (!file)
                return kMsgImageOpenFailed;
            std::vector<uint8_t> bytes;
            uint8_t chunk[65536];
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
                if (bytes.size() + n > QvkImage::kMaxImageBytes)
                    return kMsgException;
                bytes.insert(bytes.end(), chunk, chunk + n);
            }
            return Base64Of(bytes.data(), bytes.size(), base64);
        }
        ZRef<iImage> image(new (std::nothrow) QvkImage(fLogger.Get()));
        if (!image)
            return kMsgNoMemory;
        const int32_t loaded = image->LoadFromFile(path, format);
        if (loaded != kMsgOk)
            return loaded;
        return EncodeImageAsJpeg(*image, base64);
    } catch (...) {
        // The file's bytes and the Base64 text included: their failure is the call's exception.
        return kMsgException;
    }
}

int32_t QvkMessage::EncodeImageAsJpeg(iImage& image, std::string& base64)
{
    if (fLogger)
        fLogger->Log(&QvkMessagingStrings(), 2, kQvkMsgText, kSource, 1386, "Fetching image dimensions");
    uint32_t width = 0, height = 0, samples = 0, bits = 0;
    const int32_t dimensions = image.GetDimensions(width, height, samples, bits);
    if (dimensions != kMsgOk)
        return dimensions;
    uint8_t* pixels = nullptr;
    const int32_t got = image.GetDataBuffer(pixels);
    if (got != kMsgOk)
        return got;
    const uint64_t capacity = JpegCapacity(width, height, samples, bits);
    if (capacity > QvkImage::kMaxImageBytes)
        return kMsgNoMemory;
    std::unique_ptr<uint8_t[]> jpeg(new (std::nothrow) uint8_t[capacity]);
    if (!jpeg)
        return kMsgNoMemory;
    if (fLogger)
        fLogger->Log(&QvkMessagingStrings(), 2, kQvkMsgText, kSource, 1409, "Encoding image as Base-64");
    // The encoder's own refusals, after the note: a trace then shows that encoding was tried.
    if (!pixels)
        return kMsgEmptyArgument;
    if (height > 65535)
        return kMsgImageTooHigh;
    uint32_t length = 0;
    // The encoder never writes past the capacity: a stream that does not fit is refused.
    const int32_t encoded =
        image.EncodeToBuffer(jpeg.get(), static_cast<uint32_t>(capacity), kImageJpeg, kWholeImage, kJpegQuality, length);
    if (encoded != kMsgOk)
        return encoded;
    return Base64Of(jpeg.get(), length, base64);
}
