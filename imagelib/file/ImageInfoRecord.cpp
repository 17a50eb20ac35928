#include "file/ImageInfoRecord.h"

#include "base/cBase64.h"
#include "base/cCipher.h"
#include "base/cIDEA.h"
#include "codec/CompressionTypes.h"
#include "codec/cCodec.h"
#include "file/DescriptionFields.h"
#include "file/cImageFile.h"
#include "platform/Numbers.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// A number of the record: nothing when the name is absent. Values are read as the C library
// reads them ("12px" is 12, text without a number 0) but kept at full width, so that a count
// that does not fit an int is seen instead of wrapping.
std::optional<long long> readInteger(const cXmlNode& node, const char* name)
{
    const char* text = node.getChildText(name);
    if (!text)
        return std::nullopt;
    return platform::cAtoll(text);
}

std::optional<double> readDecimal(const cXmlNode& node, const char* name)
{
    const char* text = node.getChildText(name);
    if (!text)
        return std::nullopt;
    return platform::cAtof(text);
}

bool inRange(long long value, long long low, long long high)
{
    return value >= low && value <= high;
}

} // namespace

bool readJpegFrameSize(const uint8_t* data, size_t length, int& width, int& height, int& components)
{
    if (!data || length < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t p = 2;
    while (p + 1 < length) {
        if (data[p] != 0xFF)
            return false;
        uint8_t marker = data[p + 1];
        if (marker == 0xFF) { // fill byte
            ++p;
            continue;
        }
        p += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (marker == 0xD9 || marker == 0xDA)
            return false; // end of image or scan data before any frame header
        if (p + 2 > length)
            return false;
        const size_t segment = (size_t(data[p]) << 8) | data[p + 1];
        if (segment < 2 || p + segment > length)
            return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (segment < 8)
                return false;
            height = (data[p + 3] << 8) | data[p + 4];
            width = (data[p + 5] << 8) | data[p + 6];
            components = data[p + 7];
            return true;
        }
        p += segment;
    }
    return false;
}

bool decodeInfoImage(const cXmlNode& record, const char* name, int& width, int& height, double* zoom,
                     std::unique_ptr<uint8_t[]>& pixels)
{
    const cXmlNode* element = record.getChild(name);
    if (!element)
        return true;

    const int oldWidth = width;
    const int oldHeight = height;
    if (auto value = readInteger(*element, "width")) {
        if (!inRange(*value, 0, kMaxInfoImageSide))
            return false;
        width = static_cast<int>(*value);
    }
    if (auto value = readInteger(*element, "height")) {
        if (!inRange(*value, 0, kMaxInfoImageSide))
            return false;
        height = static_cast<int>(*value);
    }
    if (zoom) {
        if (auto value = readDecimal(*element, "zoom")) {
            // Readers divide by it.
            if (!std::isfinite(*value) || *value <= 0.0)
                return false;
            *zoom = *value;
        }
    }

    const cXmlNode* image = element->getChild("image");
    if (!image) {
        // Pixels of another size must not outlive the sizes that describe them.
        if (pixels && (width != oldWidth || height != oldHeight))
            pixels.reset();
        return true;
    }

    cBase64 base64;
    size_t decodedLength = 0;
    const char* decoded = base64.decode(image->getText(), &decodedLength);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(decoded);
    size_t byteCount = decodedLength;

    std::vector<uint8_t> plain;
    const char* crypt = image->getAttribute("crypt");
    if (crypt && std::strcmp(crypt, "IDEA") == 0) {
        // The key lives only in this temporary cipher, whose schedule is wiped before release.
        cIDEA idea;
        idea.setKey(cipherKeyText().c_str());
        const int result = idea.decrypt(bytes, byteCount, plain);
        idea.clearKey();
        if (result != 0)
            return false;
        bytes = plain.data();
        byteCount = plain.size();
    }

    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxInfoImagePixels)
        return false;
    // The stream must describe exactly the buffer it is decoded into.
    int streamWidth = 0;
    int streamHeight = 0;
    int streamComponents = 0;
    if (!readJpegFrameSize(bytes, byteCount, streamWidth, streamHeight, streamComponents) ||
        streamWidth != width || streamHeight != height || byteCount > static_cast<size_t>(INT_MAX))
        return false;

    std::unique_ptr<cCodec> codec(createCodec(8));
    if (!codec)
        return false;
    pixels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width) * height * 3]());
    if (!pixels)
        return false;
    return codec->isSupported(width, height) &&
           codec->decompressBlock(pixels.get(), bytes, width, height, static_cast<int>(byteCount)) != 0;
}

bool cImageFile::parseInfo(cClientContext& context, const cXmlNode& record)
{
    cMessenger& messenger = context.messenger;
    // Records that lack a required value or ask for more than the model holds.
    const auto invalid = [&](const std::string& what) {
        messenger.reportError(135, "[re]open failed; XINFO invalid: %s", what.c_str());
        return false;
    };
    const auto requireInteger = [&](const cXmlNode& node, const char* name, long long low, long long high,
                                    const std::string& where, long long& out) {
        const auto value = readInteger(node, name);
        if (!value)
            return invalid(where + name + " missing");
        if (!inRange(*value, low, high))
            return invalid(where + name + " " + std::to_string(*value) + " out of range");
        out = *value;
        return true;
    };
    const auto optionalInteger = [&](const cXmlNode& node, const char* name, int& out) {
        const auto value = readInteger(node, name);
        if (!value)
            return true;
        if (!inRange(*value, INT_MIN, INT_MAX))
            return invalid(std::string(name) + " out of range");
        out = static_cast<int>(*value);
        return true;
    };

    if (!record.hasChildren()) {
        messenger.reportError(135, "[re]open failed; XINFO not set");
        return false;
    }

    long long number = 0;
    if (!optionalInteger(record, "left", left) || !optionalInteger(record, "top", top))
        return false;
    if (!requireInteger(record, "width", 0, INT_MAX, "", number))
        return false;
    width = static_cast<int>(number);
    if (!requireInteger(record, "height", 0, INT_MAX, "", number))
        return false;
    height = static_cast<int>(number);
    if (!requireInteger(record, "depth", INT_MIN, INT_MAX, "", number))
        return false;
    depth = static_cast<int>(number);
    if (!optionalInteger(record, "bitsPerSampl", bitsPerSample) ||
        !optionalInteger(record, "acqBitsPerSampl", acqBitsPerSample) ||
        !optionalInteger(record, "samplPerPix", samplesPerPixel))
        return false;
    long long defaultTileWidth = 0;
    long long defaultTileHeight = 0;
    if (!requireInteger(record, "tilewidth", 1, kMaxInfoTileSide, "", defaultTileWidth) ||
        !requireInteger(record, "tileheight", 1, kMaxInfoTileSide, "", defaultTileHeight))
        return false;
    isComposite = false;
    isFused = false;
    readerFlagA = false;

    const char* codecText = record.getChildText("compcodec");
    compCodec = codecText ? codecText : "";
    if (!requireInteger(record, "compquality", INT_MIN, INT_MAX, "", number))
        return false;
    compQuality = static_cast<int>(number);
    if (!requireInteger(record, "comptype", INT_MIN, INT_MAX, "", number))
        return false;
    compType = static_cast<int>(number);
    isPtmFolder = compType == 10;
    const auto recordFileSize = readDecimal(record, "filesize");
    if (!recordFileSize)
        return invalid("filesize missing");
    fileSize = static_cast<float>(*recordFileSize);
    const char* titleText = record.getChildText("title");
    title = titleText ? titleText : "";
    const char* descriptionText = record.getChildText("description");
    description = descriptionText ? descriptionText : "";
    if (!requireInteger(record, "layers", 0, kMaxLayers, "", number))
        return false;
    layerCount = static_cast<int>(number);

    captureType = isFluorescence(description.c_str(), samplesPerPixel) ? 1 : 0;
    if (const auto size = readDecimal(record, "imagesize"))
        imageSize = static_cast<float>(*size);
    else
        imageSize = static_cast<float>(width) * 3.0f * static_cast<float>(height) * static_cast<float>(layerCount);

    // The connection's own path: a remote getPath may ask the server.
    parseMagnification(description.c_str(), state->connection ? state->connection->path.c_str() : "", &appMag,
                       &mpp, &acqBitsPerSample);

    if (!decodeInfoImage(record, "thumb", thumbnail.width, thumbnail.height, &thumbnail.zoom, thumbnail.pixels)) {
        messenger.reportError(124, "Thumbnail decompression failed");
        return false;
    }
    if (!decodeInfoImage(record, "macro", macro.width, macro.height, nullptr, macro.pixels)) {
        messenger.reportError(125, "Macro image decompression failed");
        return false;
    }
    if (!decodeInfoImage(record, "label", label.width, label.height, nullptr, label.pixels)) {
        messenger.reportError(126, "Label image decompression failed");
        return false;
    }

    // The profile's length is the decoded byte count, never the record's claim, so that the
    // colour manager cannot read past the buffer.
    if (!iccProfile) {
        if (const cXmlNode* profile = record.getChild("profile")) {
            const auto length = readInteger(*profile, "length");
            const char* data = profile->getChildText("data");
            if (length && *length != 0 && data) {
                cBase64 base64;
                size_t decodedLength = 0;
                const char* decoded = base64.decode(data, &decodedLength);
                if (decodedLength > 0 && decodedLength <= static_cast<size_t>(INT_MAX)) {
                    iccProfile.reset(new (std::nothrow) uint8_t[decodedLength]);
                    if (iccProfile) {
                        std::memcpy(iccProfile.get(), decoded, decodedLength);
                        iccProfileLength = static_cast<int>(decodedLength);
                    }
                }
            }
        }
    }

    if (const cXmlNode* fileXml = record.getChild("filexml"); fileXml && fileXml->getChild("ImageList")) {
        isFused = true;
        return true;
    }

    levelEntryCount = 0;
    memberCount = 0;
    referenceMember = 0;
    sameGeometry = false;
    levelOrigin = 0;
    levelStride = 1;
    fusedChanged = true;

    if (layerCount < 1)
        return invalid("layers 0");
    const auto singleListLevels = readInteger(record, "levels");
    for (int u = 0; u < layerCount; ++u) {
        const std::string where = "layer " + std::to_string(u) + " ";
        const cXmlNode* layerElement = record.getChild("layer", u);
        if (!layerElement)
            return invalid(where + "missing");

        long long levelTotal = 0;
        if (singleListLevels) {
            levelTotal = *singleListLevels;
            if (!inRange(levelTotal, 1, kMaxLevelEntries))
                return invalid("levels " + std::to_string(levelTotal) + " out of range");
        } else if (!requireInteger(*layerElement, "levels", 1, kMaxLevelEntries, where, levelTotal)) {
            return false;
        }
        levelsPerLayer[u] = static_cast<int>(levelTotal);

        cImageLayer& layer = layers[u];
        if (!requireInteger(*layerElement, "zoff", INT_MIN, INT_MAX, where, number))
            return false;
        layer.zoff = static_cast<int>(number);
        if (!requireInteger(*layerElement, "depth", INT_MIN, INT_MAX, where, number))
            return false;
        layer.depth = static_cast<int>(number);
        layer.firstLevel = levelEntryCount;
        // In the single-list form only the first layer has the whole pyramid; every further
        // layer has its base level only.
        layer.levelCount = (singleListLevels && u > 0) ? 1 : levelsPerLayer[u];
        if (levelEntryCount + layer.levelCount > kMaxLevelEntries)
            return invalid("more than " + std::to_string(kMaxLevelEntries) + " level entries");

        const cXmlNode& levelParent = singleListLevels ? record : *layerElement;
        for (int c = 0; c < layer.levelCount; ++c) {
            const std::string at = where + "level " + std::to_string(c) + " ";
            const cXmlNode* levelElement = levelParent.getChild("level", c);
            if (!levelElement)
                return invalid(at + "missing");
            const int e = levelEntryCount;
            cImageLevel& level = levels[e];

            long long levelWidth = 0;
            long long levelHeight = 0;
            if (!requireInteger(*levelElement, "width", 1, INT_MAX, at, levelWidth) ||
                !requireInteger(*levelElement, "height", 1, INT_MAX, at, levelHeight))
                return false;
            level.bitsPerSample = bitsPerSample;
            level.samplesPerPixel = samplesPerPixel;
            const auto zoom = readDecimal(*levelElement, "zoom");
            if (!zoom)
                return invalid(at + "zoom missing");
            if (!std::isfinite(*zoom) || *zoom <= 0.0)
                return invalid(at + "zoom out of range");
            level.zoom = *zoom;
            // The level reaches from the scan origin to the image's far edge.
            const double widened = static_cast<double>(levelWidth) + std::trunc(left / level.zoom + 0.99999);
            const double heightened = static_cast<double>(levelHeight) + std::trunc(top / level.zoom + 0.99999);
            if (!(widened >= 1.0 && widened <= INT_MAX && heightened >= 1.0 && heightened <= INT_MAX))
                return invalid(at + "size out of range");
            level.width = static_cast<int>(widened);
            level.height = static_cast<int>(heightened);

            level.xoff = 0;
            level.yoff = 0;
            if (!optionalInteger(*levelElement, "xoff", level.xoff) ||
                !optionalInteger(*levelElement, "yoff", level.yoff))
                return false;
            long long tileWidth = defaultTileWidth;
            long long tileHeight = defaultTileHeight;
            if (const auto value = readInteger(*levelElement, "tilewidth"))
                tileWidth = *value;
            if (const auto value = readInteger(*levelElement, "tileheight"))
                tileHeight = *value;
            if (!inRange(tileWidth, 1, kMaxInfoTileSide) || !inRange(tileHeight, 1, kMaxInfoTileSide) ||
                tileWidth * tileHeight > kMaxInfoTilePixels)
                return invalid(at + "tile size out of range");
            level.tileWidth = static_cast<int>(tileWidth);
            level.tileHeight = static_cast<int>(tileHeight);
            level.untiled = 0;
            level.tilesAcross = static_cast<int>((static_cast<long long>(level.width) + tileWidth - 1) / tileWidth);
            level.tilesDown = static_cast<int>((static_cast<long long>(level.height) + tileHeight - 1) / tileHeight);

            if (compType != 0 && compType != 1 && compType != 17) {
                state->codecs[e].reset(createCodec(compType));
                cCodec* levelCodec = state->codecs[e].get();
                if (!levelCodec || !levelCodec->isAvailable()) {
                    messenger.reportError(127, "Codec %d (%s) is not supported", compType,
                                          levelCodec && levelCodec->name ? levelCodec->name : codecTypeName(compType));
                    return false;
                }
                if (!levelCodec->isSupported(level.tileWidth, level.tileHeight)) {
                    messenger.reportError(123, "Codec %d initialization failed (%d,%d)", compType, level.tileWidth,
                                          level.tileHeight);
                    return false;
                }
                if (const char* cdata = levelElement->getChildText("cdata")) {
                    cBase64 base64;
                    size_t tablesLength = 0;
                    const char* tables = base64.decode(cdata, &tablesLength);
                    if (tablesLength > 0 && tablesLength <= static_cast<size_t>(INT_MAX))
                        levelCodec->loadTables(reinterpret_cast<const uint8_t*>(tables), static_cast<int>(tablesLength));
                    levelCodec->setParamB(1);
                } else {
                    levelCodec->setParamB(0);
                }
            }
            ++levelEntryCount;
        }
    }
    seamCount = 0;
    return true;
}
