// The size checks a tile codec makes on a raw code stream before OpenJPEG reads its header.
#include "jp2/OpjSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// SOC and a SIZ marker for a width x height image on tiles of tile x tile, `components`
// components of `bits` bits, then a few bytes of padding.
std::vector<uint8_t> codeStreamHead(uint32_t width, uint32_t height, uint32_t tile, int components, int bits)
{
    std::vector<uint8_t> s = {0xFF, 0x4F, 0xFF, 0x51};
    auto put16 = [&](uint32_t v) {
        s.push_back(uint8_t(v >> 8));
        s.push_back(uint8_t(v));
    };
    auto put32 = [&](uint32_t v) {
        put16(v >> 16);
        put16(v & 0xFFFF);
    };
    // The segment length counts itself but not the marker: three components give 38 + 3 x 3 = 47,
    // stored big-endian in bytes 4 and 5 of the stream.
    put16(38 + 3 * components);
    put16(0);
    put32(width);
    put32(height);
    put32(0);
    put32(0);
    put32(tile);
    put32(tile);
    put32(0);
    put32(0);
    put16(components);
    for (int c = 0; c < components; ++c) {
        // The depth is stored less one, so 8 bits become 7 and 16 bits become 15.
        s.push_back(uint8_t(bits - 1));
        s.push_back(1);
        s.push_back(1);
    }
    s.insert(s.end(), 16, 0);
    return s;
}

struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    bool fits;
    const char* reason;
};

TEST(DeclaredSizeTest, TileStreamsAreCheckedAgainstTheTileBeforeDecoding)
{
    const size_t tile = 256 * 256 * 3;
    std::vector<uint8_t> truncated = codeStreamHead(256, 256, 256, 3, 8);
    // Thirty bytes end in the middle of the tile height, which occupies bytes 28 to 31.
    truncated.resize(30);
    std::vector<uint8_t> badLength = codeStreamHead(256, 256, 256, 3, 8);
    // Byte 5 is the low byte of the segment length; 47 turns into 99 and no longer agrees with
    // three components.
    badLength[5] = 99;
    // The tile holds 196,608 bytes. The tall image needs 64 x 3866688 x 3 = 742,404,096 and the
    // 16-bit one 393,216, so both are refused by size. The 200 x 200 grey image needs just 40,000
    // and would fit; it is refused for its 40,000 tiles.
    const Case cases[] = {
        {"one tile", codeStreamHead(256, 256, 256, 3, 8), true, ""},
        {"grey in 64-pixel tiles", codeStreamHead(256, 256, 64, 1, 8), true, ""},
        {"taller than the tile", codeStreamHead(64, 3866688, 64, 3, 8), false, "declares a 64x3866688 image"},
        {"deeper than the tile", codeStreamHead(256, 256, 256, 3, 16), false, "declares a 256x256 image"},
        {"1-pixel tiles", codeStreamHead(200, 200, 1, 1, 8), false, "declares 40000 tiles"},
        {"five components", codeStreamHead(16, 16, 16, 5, 8), false, "declares 5 components"},
        {"truncated SIZ", truncated, false, "not a JPEG 2000 code stream"},
        {"wrong SIZ length", badLength, false, "malformed SIZ marker"},
        {"zero tile size", codeStreamHead(16, 16, 0, 3, 8), false, "declares no image"},
        {"JP2 file", {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20}, false, "not a JPEG 2000 code stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(j2kFitsTile(c.stream.data(), c.stream.size(), tile, 4, why), c.fits);
        // The reason is matched as a part of the message, so the rest of the wording may change.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

} // namespace
