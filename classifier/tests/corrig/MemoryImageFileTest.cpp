/*
 * Opens caller-owned byte arrays as image files and checks that pixels pass straight between the
 * two. The open text spells out size, type and buffer address and doubles as the file name. It is
 * also the key under which equal files share one counted dataset, so the tests follow the
 * reference count through copies, scopes and failed opens. Result files additionally carry
 * descriptive items that are read back by key.
 */
#include <array>
#include <cstring>

#include "classifier/tests/ClassifierTestSupport.h"
#include "classifier/tests/corrig/CorrigTestSupport.h"

using namespace classifier_test;
using Corrig::ByteImage;
using Corrig::ImageFile;
using Corrig::Window;

namespace {

// The 12 bytes are 2 x 2 pixels in 3 bands. The file works directly on this array, so the caller
// has to keep it alive as long as the file is used.
ImageFile resultFile(std::array<uint8_t, 12>& buffer, const ImageFile& base, const std::string& bias = "")
{
    return ImageFile(2, 2, 3, 3, "0,1,2", "Background,Tumor,Stroma", "0x000000,0xff0000,0x00ff00", "0,1,2,0",
                     "0.01:0.99,0.01:0.99,0.01:0.99", bias, base, "Byte", buffer.data());
}

} // namespace

TEST(CorrigMemoryImageFile, OpenTextIsDecimalWithoutPrefix)
{
    EXPECT_EQ(ImageFile::memoryOpenText(640, 480, 3, "Byte", reinterpret_cast<const void*>(0xA31020)),
              "MEM:::PIXELS=640,LINES=480,BANDS=3,DATAPOINTER=10686496,DATATYPE=Byte");
    // The largest 32-bit unsigned width must not come out as -1, and a null address is written as
    // a plain 0.
    EXPECT_EQ(ImageFile::memoryOpenText(4294967295u, 1, 1, "Byte", nullptr),
              "MEM:::PIXELS=4294967295,LINES=1,BANDS=1,DATAPOINTER=0,DATATYPE=Byte");
    std::string type = "?";
    Corrig::gdalTypeOf(nullptr, type);
    EXPECT_EQ(type, "Byte");
}

TEST(CorrigMemoryImageFile, WritesGoStraightIntoTheBandSequentialBuffer)
{
    std::array<uint8_t, 4 * 5 * 2> buffer{};
    CaptureHandler capture;
    Fenwar::Msg::GlobalScope scope(0, &capture);
    // The open line goes to standard output whatever the mask, and past the message handler.
    testing::internal::CaptureStdout();
    // Constructing the file prints the open line, so the capture has to start before it and is
    // read right after.
    ImageFile f(4, 5, 2, "Byte", buffer.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MEM spec: " + f.getFilename() + "\n");
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(f.getFilename(), ImageFile::memoryOpenText(4, 5, 2, "Byte", buffer.data()));
    EXPECT_EQ(f.getAccessMode(), ImageFile::Update);
    ByteImage seven(1, 1, 1);
    seven.fill(7);
    f.write(seven, Window{3, 2, 1, 1, 1, 1});
    for (size_t i = 0; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], i == 31 ? 7 : 0) << i;

    buffer[5] = 42; // band 0, line 1, column 1
    ByteImage back;
    // The default window has sizes of 0 and reads everything. The 42 was put into the array behind
    // the file's back, so the read must not return pixels cached earlier.
    f.read(back, Window{});
    EXPECT_EQ(back.getBand(0)[5], 42);
}

TEST(CorrigMemoryImageFile, EqualOpenTextsShareOneDataset)
{
    std::array<uint8_t, 16> buffer{};
    std::array<uint8_t, 16> otherBuffer{};
    ImageFile first(4, 4, 1, "Byte", buffer.data());
    const std::string name = first.getFilename();
    {
        ImageFile second(4, 4, 1, "Byte", buffer.data());
        // Size, type and address are equal, so the second file joins the dataset of the first
        // instead of opening another.
        EXPECT_EQ(ImageFile::referenceCount(name), 2);
        second.setInfo("SHARED", std::string("yes"));
        // Only the address differs here, which is enough for a separate dataset.
        ImageFile elsewhere(4, 4, 1, "Byte", otherBuffer.data());
        EXPECT_FALSE(elsewhere.sharesDataset(first));
    }
    std::string text;
    // The item was set through second, which is gone by now; it survives because first still holds
    // the shared dataset.
    EXPECT_TRUE(first.getInfo("SHARED", text));
    EXPECT_EQ(text, "yes");

    // A temporary assigned to a member and then destroyed leaves the member as the one holder.
    ImageFile member;
    member = ImageFile(4, 4, 1, "Byte", otherBuffer.data());
    // A count of 2 would mean that the temporary never let go, and 0 that its destruction closed
    // the dataset under the member. The write below confirms that the dataset is still open.
    EXPECT_EQ(ImageFile::referenceCount(member.getFilename()), 1);
    ByteImage one(1, 1, 1);
    one.fill(9);
    member.write(one, Window{1, 0, 0, 1, 1, 1});
    EXPECT_EQ(otherBuffer[1], 9);
}

TEST(CorrigMemoryImageFile, ResultFileCarriesItsItems)
{
    std::array<uint8_t, 12> input{};
    std::array<uint8_t, 12> output{};
    const ImageFile base(2, 2, 3, "Byte", input.data());
    const ImageFile result = resultFile(output, base);
    const std::pair<std::string, std::string> items[] = {
        {"NCLASSES", "3"},
        {"CLASSIDS", "0,1,2"},
        {"CLASSES", "Background,Tumor,Stroma"},
        {"VERSION", "4"},
        {"TAMSKFILE", "SRF"},
        {"COLORS", "0x000000,0xff0000,0x00ff00"},
        {"CHANNELS", "0,1,2,0"},
        {"DEFCLASS", "0"},
        {"CONTRAST", "0.01:0.99,0.01:0.99,0.01:0.99"},
        {"NBANDS", "3"},
        {"IMGFILES", base.getFilename()},
        {"BIAS", ""},
        {"SRFTYPE", "REAL"},
    };
    for (const auto& [key, value] : items) {
        // Starting from a non-empty text tells an item stored as empty, such as BIAS, from one
        // that left the text untouched.
        std::string text = "unset";
        EXPECT_TRUE(result.getInfo(key, text)) << key;
        EXPECT_EQ(text, value) << key;
    }
    std::array<uint8_t, 12> another{};
    // A default-constructed base has no name to record, yet the IMGFILES key is still written,
    // with an empty value.
    const ImageFile orphan = resultFile(another, ImageFile());
    std::string text = "unset";
    EXPECT_TRUE(orphan.getInfo("IMGFILES", text));
    EXPECT_EQ(text, "");
}

TEST(CorrigMemoryImageFile, UnknownDataTypeIsAnIOExceptionAfterTheOpenLine)
{
    std::array<uint8_t, 4> buffer{};
    testing::internal::CaptureStdout();
    const std::string message =
        thrownMessage<Fenwar::IOException>([&] { ImageFile(2, 2, 1, "Bogus", buffer.data()); });
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(message.find("Bogus"), std::string::npos) << message;
    EXPECT_EQ(shown, "MEM spec: " + ImageFile::memoryOpenText(2, 2, 1, "Bogus", buffer.data()) + "\n");
    // The failed open must leave no entry behind, or a later file with the same text would join a
    // dataset that never opened.
    EXPECT_EQ(ImageFile::referenceCount(ImageFile::memoryOpenText(2, 2, 1, "Bogus", buffer.data())), 0);
}
