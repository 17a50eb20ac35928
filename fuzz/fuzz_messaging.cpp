// The message framework's readers of outside input: the XML parser, the Base64 decoder and
// the picture loaders (JPEG in memory, tiled and striped TIFF in memory, BMP files and
// bitmaps). The first byte chooses the reader, the rest is its input.
#include <cstdint>
#include <string>
#include <vector>

#include "messaging/Base64Coder.h"
#include "messaging/QvkImage.h"
#include "messaging/QvkXMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t which = data[0] % 7;
    const uint8_t* input = data + 1;
    const size_t length = size - 1;
    switch (which) {
    case 0: {
        std::vector<ZRef<iXMLNode>> nodes;
        QvkXMLParser::ParseBuffer(nullptr, input, static_cast<uint32_t>(length), nodes);
        std::string text;
        for (auto& node : nodes)
            node->ToText(text);
        break;
    }
    case 1: {
        // The decoder is given a terminated text, as message fields are.
        const std::string text(reinterpret_cast<const char*>(input), length);
        Base64Coder coder;
        int32_t decoded = 0;
        coder.Base64Decode(text.c_str(), &decoded);
        break;
    }
    default: {
        ZRef<QvkImage> image(new QvkImage(nullptr));
        const uint32_t bytes = static_cast<uint32_t>(length);
        const int32_t jpeg = kImageJpeg;
        switch (which) {
        case 2: image->LoadFromBuffer(input, bytes, jpeg); break;
        case 3: image->LoadTiffFromMemory(input, length, true); break;
        case 4: image->LoadTiffFromMemory(input, length, false); break;
        case 5: image->LoadBmpFromMemory(input, length); break;
        case 6: image->LoadFromDib(input, length); break;
        }
        // Whatever was loaded must survive being written again.
        std::vector<uint8_t> out(1 << 16);
        uint32_t written = 0;
        if (image->GetData())
            image->EncodeToBuffer(out.data(), static_cast<uint32_t>(out.size()), jpeg, kTransformNone, written);
        break;
    }
    }
    return 0;
}
