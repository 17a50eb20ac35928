// Single values of the client's image (size, depth, bits, magnification, compression, path),
// the named attributes of its description, and the metadata document that gathers them per
// channel (root `MetadataList`; a fused image gathers its members' documents).
#include "client/cKov.h"

#include "base/cXmlNode.h"
#include "codec/CompressionTypes.h"
#include "file/cImageFile.h"
#include "remote/cRemoteConnection.h"

#include <cstring>

namespace {

// Applied to the transform code: when it is odd, the two size getters exchange the region's width
// and height.
bool isOdd(int code) { return (code & 1) != 0; }

// The part of a path after its last separator (the whole path without one).
std::string afterLast(const std::string& path, char separator)
{
    // A path that ends in the separator gives an empty string, because substr may start at the
    // string's length.
    const size_t at = path.rfind(separator);
    return at == std::string::npos ? path : path.substr(at + 1);
}

} // namespace

int cKov::GetImageWidth() const
{
    // A memory stream takes precedence over a file, and its size is returned as it is, without
    // regard to the transform.
    if (memoryStream)
        return memoryStream->width();
    if (!imageFile)
        return 0;
    // This is the size of the opened region, not of the whole file. A region of 4000 x 3000 under
    // transform 1 reports width 3000 and height 4000.
    return isOdd(transform) ? regionHeight : regionWidth;
}

int cKov::GetImageHeight() const
{
    if (memoryStream)
        return memoryStream->height();
    if (!imageFile)
        return 0;
    return isOdd(transform) ? regionWidth : regionHeight;
}

// Unlike the sizes, the corner is not exchanged for an odd transform.
int cKov::GetImageLeft() const { return imageFile ? regionX.load() : 0; }

int cKov::GetImageTop() const { return imageFile ? regionY.load() : 0; }

int cKov::GetImageDepth() const { return imageFile ? imageFile->depth : 0; }

int cKov::GetImageBitDepth() const { return imageFile ? imageFile->bitsPerSample : 0; }

int cKov::GetAcqBitDepth() const { return imageFile ? imageFile->acqBitsPerSample : 0; }

int cKov::GetImageChannels() const { return imageFile ? imageFile->samplesPerPixel : 0; }

int cKov::GetCaptureType() const { return imageFile ? imageFile->captureType : 0; }

float cKov::GetMicronsPerPixel() const { return imageFile ? imageFile->mpp : 0.0f; }

int cKov::GetImageAppMag() const { return imageFile ? imageFile->appMag : 0; }

int cKov::GetImageCompType() const { return imageFile ? imageFile->compType : 0; }

// Null, not an empty text, when no file is open, so callers must test the result before using it
// as a string.
const char* cKov::GetImageCompTypeDesc() const { return imageFile ? codecTypeName(imageFile->compType) : nullptr; }

int cKov::GetImageCompQuality() const { return imageFile ? imageFile->compQuality : 0; }

// The pointer refers to the member imagePathText, so it holds only until the next call on this
// client rewrites that text. GetImageMetadata takes its own string from it at once.
const char* cKov::GetImagePath()
{
    if (!connection)
        return nullptr;
    imagePathText = imageFile ? imageFile->getPath(context) : connection->path.c_str();
    // The region query goes back on after "?", so the path names the same region when opened
    // again.
    if (!context.query.isEmpty()) {
        imagePathText += '?';
        imagePathText += context.query.c_str();
    }
    return imagePathText.c_str();
}

// An absent attribute gives nullopt, a present one without a value an empty string. Text before
// the first "|" is not searched. In "Slide|Date = 01/02|Time = 10:00" the name "Date" gives
// "01/02".
std::optional<std::string> cKov::GetAttribute(const char* name) const
{
    if (!imageFile || !name)
        return std::nullopt;
    const char* description = imageFile->description.c_str();
    const size_t length = std::strlen(name);
    // Names are matched as prefixes: "Date" also finds a "DateTime" that comes first.
    for (const char* bar = std::strchr(description, '|'); bar; bar = std::strchr(bar + 1, '|')) {
        // The name must follow the bar directly and in the same case; a blank between them
        // prevents the match.
        if (std::strncmp(bar + 1, name, length) != 0)
            continue;
        const char* value = bar + 1 + length;
        // The skip stops at "|" too, so an empty value does not run into the next field. Blanks at
        // the end of a value are kept.
        while (*value == ' ' || *value == '=')
            ++value;
        const char* end = std::strchr(value, '|');
        return std::string(value, end ? static_cast<size_t>(end - value) : std::strlen(value));
    }
    return std::nullopt;
}

// A fused set calls this method on its members and collects their Image elements; a single image
// writes one Image per channel. With neither, the result is an empty root element.
std::string cKov::GetImageMetadata(int index)
{
    cXmlNode root;
    root.setName("MetadataList");

    std::string fileName;
    // A non-null path means that connection is set, which the test below relies on.
    if (const char* path = GetImagePath()) {
        fileName = path;
        // A server's path, and a local absolute path, by the name after the last "/".
        if (connection->remote || (!fileName.empty() && fileName[0] == '/'))
            fileName = afterLast(fileName, '/');
    }

    if (isFused()) {
        root.setAttribute("Filename", fileName.c_str());
        const int count = std::min(imageFile->memberCount, cImageFile::kMaxFusedMembers);
        for (int m = 0; m < count; ++m) {
            cKov* member = imageFile->fusedMembers[static_cast<size_t>(m)].client;
            if (!member)
                continue;
            // The member's position becomes its Index, and the caller's index is not used for a
            // fused set. If member 1 has no client, the images carry 0 and 2.
            std::string text = member->GetImageMetadata(m);
            cXmlNode document;
            // A member whose text does not parse contributes nothing.
            if (!document.parse(text.c_str()))
                continue;
            // The images go directly under this root, so a three-channel member adds three with
            // the same Index.
            for (int n = 0; const cXmlNode* image = document.getChild("Image", n); ++n)
                root.addChild(*image);
        }
        cString out;
        root.toString(out, 1, false);
        return out.c_str();
    }

    if (imageFile) {
        const cImageFile& file = *imageFile;
        const int channels = file.samplesPerPixel;
        // Rounded up to whole bytes: 8 bits give 1, 10 or 16 bits give 2.
        const int bytesPerSample = (file.bitsPerSample + 7) / 8;
        static const char* const kChannelNames[3] = {"Red", "Green", "Blue"};
        // A missing attribute leaves its element out altogether.
        auto addAttribute = [this](cXmlNode* image, const char* element, const char* attribute) {
            if (std::optional<std::string> value = GetAttribute(attribute))
                image->addChild(element, value->c_str());
        };
        for (int i = 0; i < channels; ++i) {
            cXmlNode* image = root.addChild("Image");
            image->addChildInt("Index", index);
            if (channels == 1)
                image->addChild("Channel", "Mono");
            else if (i < 3)
                image->addChild("Channel", kChannelNames[i]);
            image->addChild("Filename", fileName.c_str());
            image->addChildInt("BytesPerSample", bytesPerSample);
            // One-byte samples report 8, whatever acquisition depth the file states.
            image->addChildInt("AcqBitDepth", bytesPerSample == 1 ? 8 : file.acqBitsPerSample);
            image->addChild("ByteAlignment", file.captureType == 1 && file.acqBitsPerSample == 10 ? "Left" : "Right");
            image->addChildInt("Modality", file.captureType);
            image->addChildFormat("MPP", "%f", static_cast<double>(file.mpp));
            image->addChildInt("AppMag", file.appMag);
            // The sizes follow the transform through the getters, while the left and top below
            // stay in stored orientation.
            image->addChildInt("ImageWidthPix", GetImageWidth());
            image->addChildInt("ImageHeightPix", GetImageHeight());
            image->addChildInt("ImageLeftPix", regionX);
            image->addChildInt("ImageTopPix", regionY);
            image->addChildInt("ImageDepth", file.depth);
            addAttribute(image, "TessaronID", "TessaronID");
            addAttribute(image, "ScanDate", "Date");
            addAttribute(image, "ScanTime", "Time");
            addAttribute(image, "Dye", "Dye");
            // The scale is written only beside an exposure time, with a default when the
            // description has none.
            if (std::optional<std::string> exposure = GetAttribute("Exposure Time")) {
                image->addChild("ExposureTime", exposure->c_str());
                std::optional<std::string> scale = GetAttribute("Exposure Scale");
                image->addChild("ExposureScale", scale ? scale->c_str() : "0.000001");
            }
            addAttribute(image, "ExcitationWavelength", "Excitation Wavelength");
            addAttribute(image, "EmissionWavelength", "Emission Wavelength");
            addAttribute(image, "ExcitationFilter", "Excitation Filter");
            addAttribute(image, "EmissionFilter", "Emission Filter");
            if (channels == 1) {
                std::optional<std::string> colour = GetAttribute("DisplayColor");
                // Written even when the attribute is absent, then with empty text.
                image->addChild("DisplayColor", colour ? colour->c_str() : "");
            } else {
                // The first channel takes the highest byte: with three channels the shifts are 16,
                // 8 and 0, giving 16711680, 65280 and 255.
                const int shift = 8 * (channels - 1 - i);
                // Shifting a 64-bit value by 64 or more is undefined, so the leading channels of
                // an image with more than eight get 0.
                const unsigned long long colour = shift < 64 ? 255ull << shift : 0ull;
                image->addChildFormat("DisplayColor", "%llu", colour);
            }
            // The colour the client chooses automatically; its own colour is set back.
            const uint32_t own = backgroundColor;
            SetBackgroundColor(-1);
            image->addChildInt("BackgroundColor", static_cast<int>(backgroundColor.load()));
            SetBackgroundColor(static_cast<int>(own));
            addAttribute(image, "Filtered", "Filtered");
            image->addChildInt("ImageCompType", file.compType);
            image->addChild("ImageCompTypeDesc", codecTypeName(file.compType));
            image->addChildInt("ImageCompQuality", file.compQuality);
        }
    }
    cString out;
    root.toString(out, 1, false);
    return out.c_str();
}
