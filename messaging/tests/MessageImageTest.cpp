// Image files as Size and Data fields of a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include <jpeglib.h>

#include "MessageTestSupport.h"
#include "RefusedAllocation.h"
#include "messaging/Base64Coder.h"
#include "messaging/iImage.h"

using namespace msgtest;

namespace {

// A 24-bit BMP, bottom row first, rows padded to four bytes; pixels from a seeded noise
// source, the worst case for the size of a JPEG.
std::string NoiseBmp(int width, int height)
{
    // A row is rounded up to a multiple of four: width 10 gives 30 pixel bytes and a row of 32,
    // width 1 gives 3 and a row of 4.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const uint32_t dataBytes = uint32_t(rowBytes * height);
    // The pixels start after a 14-byte file header and a 40-byte info header; header fields not
    // set below stay zero, which for the compression field means none.
    std::string bmp(54, '\0');
    auto put16 = [&](size_t at, uint16_t v) { bmp[at] = char(v & 0xFF), bmp[at + 1] = char(v >> 8); };
    // BMP numbers are little-endian, so the low byte goes first whatever the host's order.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put32(2, 54 + dataBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, dataBytes);
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so each run
    // gets the same picture. Padding bytes are noise too.
    std::mt19937 random(7);
    for (uint32_t i = 0; i < dataBytes; ++i)
        bmp.push_back(char(random() & 0xFF));
    return bmp;
}

// Width and height of a JPEG stream as libjpeg reads it; 0 x 0 when it does not decode.
std::pair<int, int> JpegSize(const std::string& bytes)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    // libjpeg's own error_exit ends the process; throwing instead lets a bad stream come back as 0
    // x 0 through the catch below.
    errors.error_exit = [](j_common_ptr) { throw std::runtime_error("bad JPEG"); };
    try {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        jpeg_read_header(&info, TRUE);
        // This call fills in the output width and component count, so the row buffer can be sized
        // only after it.
        jpeg_start_decompress(&info);
        std::vector<unsigned char> row(info.output_width * info.output_components);
        // The rows have to be read to the end, since jpeg_finish_decompress raises an error when
        // lines are left over.
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[1] = {row.data()};
            jpeg_read_scanlines(&info, rows, 1);
        }
        jpeg_finish_decompress(&info);
        const std::pair<int, int> size{int(info.output_width), int(info.output_height)};
        jpeg_destroy_decompress(&info);
        return size;
    } catch (const std::exception&) {
        jpeg_destroy_decompress(&info);
        return {0, 0};
    }
}

class ImageField : public MessageTest {
protected:
    std::string Write(const char* name, const std::string& bytes)
    {
        const auto path = env.path(name);
        EXPECT_TRUE(fixture::writeFile(path, bytes));
        return path.string();
    }
    ZRef<QvkMessage> Open()
    {
        // The Request is left open, since AddImageField refuses a message with nothing open.
        auto m = NewMessage();
        m->BeginElement("Request");
        m->AddField("MessageType", "SetImage", false);
        return m;
    }
};

TEST_F(ImageField, JpegFileGoesAsItIs)
{
    auto m = Open();
    // The prefix Macro yields MacroSize and MacroData. The size counts Base64 characters, not file
    // bytes: three bytes become the four characters /9gB.
    ASSERT_EQ(m->AddImageField(Write("three.jpg", "\xFF\xD8\x01").c_str(), "Macro", kImageJpeg), kMsgOk);
    EXPECT_EQ(Text(*m), "<Request><MessageType>SetImage</MessageType><MacroSize>4</MacroSize>"
                        "<MacroData type='binary'>/9gB</MacroData></Request>");
    auto big = Open();
    // A thousand bytes make 334 groups of three, the last one padded, and 334 times 4 is 1336. The
    // content is no real JPEG and is still taken as it is.
    ASSERT_EQ(big->AddImageField(Write("big.jpg", std::string(1000, 'j')).c_str(), "Label", kImageJpeg), kMsgOk);
    std::string size;
    big->GetFieldText("LabelSize", size);
    EXPECT_EQ(size, "1336");
    auto empty = Open();
    ASSERT_EQ(empty->AddImageField(Write("empty.jpg", "").c_str(), "E", kImageJpeg), kMsgOk);
    EXPECT_EQ(Text(*empty), "<Request><MessageType>SetImage</MessageType><ESize>0</ESize>"
                            "<EData type='binary'></EData></Request>");
}

TEST_F(ImageField, BmpIsSentAsAJpegThatDecodes)
{
    auto m = Open();
    ASSERT_EQ(m->AddImageField(Write("noise.bmp", NoiseBmp(10, 10)).c_str(), "Image", kImageBmp), kMsgOk);
    std::string size, data;
    m->GetFieldText("ImageSize", size);
    m->GetFieldText("ImageData", data);
    EXPECT_EQ(size, std::to_string(data.size()));
    Base64Coder coder;
    int32_t length = 0;
    const uint8_t* jpeg = coder.Base64Decode(data.c_str(), &length);
    // The length is passed along because JPEG data can contain zero bytes, at which a plain C
    // string would end.
    const std::string bytes(reinterpret_cast<const char*>(jpeg), size_t(length));
    EXPECT_GT(bytes.size(), 600u) << "more than twice the raw pixels";
    EXPECT_EQ(JpegSize(bytes), std::make_pair(10, 10));
    EXPECT_TRUE(Logged("N Fetching image dimensions (QvkMessage - 1386)"));
    EXPECT_TRUE(Logged("N Encoding image as Base-64 (QvkMessage - 1409)"));
}

TEST_F(ImageField, ImageTooHighForJpegIsRefusedAfterTheEncodingNote)
{
    // One column, more rows than a JPEG frame can hold: the encoder refuses it, and the
    // trace still shows that encoding was under way when it did.
    auto m = Open();
    const std::string before = Text(*m);
    // A JPEG frame stores its height in 16 bits, so at most 65535 rows fit and 70000 do not.
    EXPECT_EQ(m->AddImageField(Write("tall.bmp", NoiseBmp(1, 70000)).c_str(), "Image", kImageBmp), kMsgImageTooHigh);
    EXPECT_EQ(Text(*m), before);
    EXPECT_TRUE(Logged("N Fetching image dimensions (QvkMessage - 1386)"));
    EXPECT_TRUE(Logged("N Encoding image as Base-64 (QvkMessage - 1409)"));
}

TEST_F(ImageField, ABufferThatCannotBeHadGivesItsCodeAndChangesNothing)
{
    // The JPEG buffer is checked for (2); the file's bytes and the Base64 text are plain
    // allocations, whose failure is an exception of the call (89).
    const std::string jpeg = Write("three-k.jpg", std::string(3000, 'j'));
    const std::string bmp = Write("noise.bmp", NoiseBmp(10, 10));
    struct Case {
        const char* what;
        const std::string& path;
        int32_t format;
        size_t refused;
        int32_t result;
    };
    // The sizes pick which allocation fails: 3000 is the file's length, and 4001 is its Base64
    // text, 1000 groups of four characters, plus one byte.
    const Case cases[] = {
        {"file bytes", jpeg, kImageJpeg, 3000, kMsgException},
        {"Base64 text of the file", jpeg, kImageJpeg, 4001, kMsgException},
        {"JPEG buffer", bmp, kImageBmp, 5632, kMsgNoMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = Open();
        const std::string before = Text(*m);
        int32_t result = 0;
        {
            // The refusing object lives only in this block, so the checks on text and log run
            // after it is gone. Its count shows that a request of this size did occur.
            msgtest::RefusedAllocation refuse(c.refused);
            result = m->AddImageField(c.path.c_str(), "Macro", c.format);
            EXPECT_GE(msgtest::RefusedAllocation::refused(), 1);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Text(*m), before);
        EXPECT_TRUE(Logged("E Failed to retrieve image " + c.path + " (QvkMessage - 420)"));
    }
}

TEST_F(ImageField, FailuresLeaveTheMessageUnchangedAndAreLogged)
{
    const std::string jpeg = Write("ok.jpg", "abc");
    struct Case {
        const char* what;
        const char* path;
        int32_t format;
        int32_t result;
    };
    // Null and empty paths give different codes. The two format rows use a file that exists, so
    // the format alone can be what fails.
    const Case cases[] = {
        {"null path", nullptr, kImageJpeg, kMsgEmptyArgument},
        {"empty path", "", kImageJpeg, kMsgException},
        {"missing file", "/nonexistent/x.jpg", kImageJpeg, kMsgImageOpenFailed},
        {"format 7", jpeg.c_str(), 7, kMsgImageFormat},
        {"format 0", jpeg.c_str(), 0, kMsgImageFormat},
    };
    for (const Case& c : cases) {
        auto m = Open();
        const std::string before = Text(*m);
        EXPECT_EQ(m->AddImageField(c.path, "Macro", c.format), c.result) << c.what;
        EXPECT_EQ(Text(*m), before) << c.what;
    }
    EXPECT_TRUE(Logged("E Failed to retrieve image /nonexistent/x.jpg (QvkMessage - 420)"));

    // An image needs an open element; it does not fall back to the closed root the way AddField
    // does.
    auto closed = NewMessage();
    closed->BeginElement("Request");
    closed->EndElement("Request");
    EXPECT_EQ(closed->AddImageField(jpeg.c_str(), "Macro", kImageJpeg), kMsgNothingOpen);
    EXPECT_EQ(Text(*closed), "<Request></Request>");
}

} // namespace
