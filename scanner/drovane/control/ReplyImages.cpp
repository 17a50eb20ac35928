#include "scanner/drovane/control/ReplyImages.h"

#include <cstring>

#include "messaging/Base64Coder.h"
#include "messaging/IntegerValue.h"
#include "messaging/QvkImage.h"
#include "messaging/iMessage.h"

namespace drovane {

bool HasJfifSignature(const std::string& bytes)
{
    static const unsigned char kJfif[10] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46};
    return bytes.size() >= sizeof(kJfif) && std::memcmp(bytes.data(), kJfif, sizeof(kJfif)) == 0;
}

int32_t ReadImageField(const ZRef<iXMLNode>& element, const char* sizeName, const char* dataName, iImage* image,
                       bool label, bool decodeResult)
{
    if (!image || !element)
        return kMsgEmptyArgument;
    ZRef<iXMLNode> size;
    if (element->FindChild(sizeName, size) != kMsgOk || !size)
        return kMsgOk;
    IntegerValue sizeValue;
    size->GetValue(sizeValue);
    if (sizeValue.ToInteger() < 1)
        return kMsgEmptyArgument;
    ZRef<iXMLNode> data;
    const int32_t found = element->FindChild(dataName, data);
    if (found != kMsgOk || !data)
        return found == kMsgOk ? kMsgNoSuchChild : found;
    const int32_t decoded = ReadImageData(data, image, label);
    return decodeResult ? decoded : kMsgOk;
}

int32_t ReadImageData(const ZRef<iXMLNode>& data, iImage* image, bool label)
{
    if (!image || !data)
        return kMsgEmptyArgument;
    std::string text;
    data->GetText(text);
    std::string bytes;
    {
        Base64Coder coder;
        int32_t length = 0;
        const uint8_t* decoded = coder.Base64Decode(text.c_str(), text.size(), &length);
        if (decoded && length > 0)
            bytes.assign(reinterpret_cast<const char*>(decoded), size_t(length));
    }
    // Data that decodes to no bytes is handed on as well: it is no picture, and the decoder
    // says so as it does for any other bad picture.
    const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t decoded = kMsgOk;
    if (!label || HasJfifSignature(bytes))
        decoded = image->LoadFromBuffer(raw, uint32_t(bytes.size()), kImageJpeg);
    else if (auto* qvk = dynamic_cast<QvkImage*>(image))
        decoded = qvk->LoadTiffFromMemory(raw, bytes.size(), false); // TIFF straight from memory: no file on the way
    return decoded;
}

int32_t ReadReplyImage(const ZRef<iXMLNode>& element, iImage* image)
{
    // A picture that does not decode leaves the image empty; its picture getter says so later.
    return ReadImageField(element, "ImageSize", "ImageData", image, false, false);
}

int32_t ReadReplyLabelImage(const ZRef<iXMLNode>& element, iImage* image)
{
    return ReadImageField(element, "LabelImageSize", "LabelImageData", image, true, false);
}

QImage MakePictureFromPixels(iImage* image)
{
    if (!image)
        return {};
    uint32_t width = 0, height = 0, components = 0, bits = 0;
    image->GetDimensions(width, height, components, bits);
    const uint8_t* pixels = image->GetData();
    if (!pixels || width == 0 || height == 0 || bits != 8 || (components != 1 && components != 3))
        return {};
    const QImage::Format format = components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
    const QImage view(pixels, int(width), int(height), qsizetype(width) * components, format);
    // A deep copy in RGB: the picture owns its pixels, whatever the image does later (a
    // conversion to the format the view already has would only share them).
    return format == QImage::Format_RGB888 ? view.copy() : view.convertToFormat(QImage::Format_RGB888);
}

bool PictureOf(const ZRef<iImage>& image, bool sizeTest, QImage& picture)
{
    picture = QImage();
    if (!image)
        return false;
    if (sizeTest) {
        uint32_t width = 0, height = 0, components = 0, bits = 0;
        image->GetDimensions(width, height, components, bits);
        if (uint64_t(width) * height * components * bits == 0)
            return false;
    }
    picture = MakePictureFromPixels(image.Get());
    return true;
}

} // namespace drovane
