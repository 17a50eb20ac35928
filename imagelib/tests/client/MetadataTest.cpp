// Image metadata of the image access client: single values, description attributes, the image
// path with its query, and the `MetadataList` document for brightfield, fluorescence,
// many-channel and fused images.
#include "FakeImageFile.h"

#include "base/cXmlNode.h"
#include "client/cKov.h"
#include "file/cImageFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using kovtest::FakeFileTest;

namespace {

// Opens a generated slide through a cKov client and compares what the client reports with the
// slide plan and with values written straight into the open file. The tests fill in the plan
// before opening, then change fields such as mpp or compType on the client's cImageFile, and later
// getters and GetImageMetadata pick those up. The document tests parse the returned text back into
// a cXmlNode tree and compare its Image elements child by child, so element order counts as well
// as content.
class MetadataTest : public FakeFileTest {
protected:
    // A failed open is reported but does not end the test, so the client comes back either way and
    // the caller owns it.
    std::unique_ptr<cKov> open(const std::string& path)
    {
        auto client = makeClient();
        EXPECT_TRUE(client->openImage(path.c_str())) << client->GetLastError().c_str();
        return client;
    }
    std::unique_ptr<cKov> open() { return open(slidePath); }

    // One <Image> of the document: each child as "name=text", in order.
    static std::vector<std::string> children(const cXmlNode& image)
    {
        std::vector<std::string> out;
        for (int i = 0; i < image.getChildCount(); ++i) {
            const cXmlNode* child = image.getChildAt(i);
            out.push_back(std::string(child->getName()) + "=" + child->getText());
        }
        return out;
    }
};

TEST_F(MetadataTest, ValuesWithoutAnImage)
{
    cKov client(0, 8LL << 20);
    EXPECT_EQ(client.GetImageWidth(), 0);
    EXPECT_EQ(client.GetImageHeight(), 0);
    EXPECT_EQ(client.GetImageDepth(), 0);
    EXPECT_EQ(client.GetImageChannels(), 0);
    EXPECT_EQ(client.GetMicronsPerPixel(), 0.0f);
    // Without an image the description is null, not the "unknown" that an unlisted compression
    // code gets.
    EXPECT_EQ(client.GetImageCompTypeDesc(), nullptr);
    EXPECT_EQ(client.GetImagePath(), nullptr);
    EXPECT_FALSE(client.GetAttribute("Date"));
    EXPECT_EQ(client.GetImageMetadata(0), " <MetadataList/>\n");
}

TEST_F(MetadataTest, SingleValues)
{
    plan().width = 1000;
    plan().height = 800;
    // The query reads left+top+width+height, so this region covers x 100 to 400 and y 50 to 250 of
    // the 1000 x 800 image.
    auto client = open(slidePath + "?100+50+300+200");
    cImageFile* file = client->GetImageFile();
    file->mpp = 0.25f;
    file->appMag = 40;
    file->compType = 8;
    file->compQuality = 75;
    file->bitsPerSample = 8;
    file->acqBitsPerSample = 12;
    // The size reported is that of the region in the query, not the 1000 x 800 of the file.
    EXPECT_EQ(client->GetImageWidth(), 300);
    EXPECT_EQ(client->GetImageHeight(), 200);
    EXPECT_EQ(client->GetImageLeft(), 100);
    EXPECT_EQ(client->GetImageTop(), 50);
    EXPECT_EQ(client->GetImageDepth(), 1);
    EXPECT_EQ(client->GetImageBitDepth(), 8);
    EXPECT_EQ(client->GetAcqBitDepth(), 12);
    EXPECT_EQ(client->GetImageChannels(), 3);
    EXPECT_EQ(client->GetCaptureType(), 0);
    EXPECT_FLOAT_EQ(client->GetMicronsPerPixel(), 0.25f);
    EXPECT_EQ(client->GetImageAppMag(), 40);
    EXPECT_EQ(client->GetImageCompType(), 8);
    EXPECT_STREQ(client->GetImageCompTypeDesc(), cKov::GetCompressionTypeName(8));
    // Guards the comparison above, which would also hold if code 8 had no name and both sides fell
    // back to "unknown".
    EXPECT_STRNE(client->GetImageCompTypeDesc(), "unknown");
    EXPECT_STREQ(cKov::GetCompressionTypeName(999), "unknown");
    EXPECT_EQ(client->GetImageCompQuality(), 75);
    EXPECT_EQ(std::string(client->GetImagePath()), slidePath + "?100+50+300+200");

    // Transform 1 exchanges the sides, so the 300 x 200 region is now reported as 200 x 300.
    client->SetTransform(1);
    EXPECT_EQ(client->GetImageWidth(), 200);
    EXPECT_EQ(client->GetImageHeight(), 300);
}

TEST_F(MetadataTest, AttributesArePrefixMatches)
{
    // DateTime has to stand before Date here: the lookup takes the first field that begins with
    // the asked-for name, and the next checks depend on that order.
    plan().description = "Slide title|DateTime = 2020|Date = 01/02/03|AppMag = 20|Dye=  FITC  |Empty=";
    auto client = open();
    EXPECT_EQ(client->GetAttribute("AppMag"), "20");
    // The first field whose name begins so; its value starts after the asked-for name.
    EXPECT_EQ(client->GetAttribute("Date"), "Time = 2020");
    // Adding " =" to the name passes over "DateTime = 2020", which does not begin with "Date =",
    // and reaches the later field.
    EXPECT_EQ(client->GetAttribute("Date ="), "01/02/03");
    EXPECT_EQ(client->GetAttribute("Dye"), "FITC  "); // blanks before the next "|" belong to it
    EXPECT_EQ(client->GetAttribute("Empty"), "");
    EXPECT_FALSE(client->GetAttribute("Missing"));
    EXPECT_FALSE(client->GetAttribute("Slide")); // the first line is no attribute
    EXPECT_FALSE(client->GetAttribute("appmag")); // case matters
}

TEST_F(MetadataTest, ThreeChannelBrightfieldDocument)
{
    plan().description = "Scan|Date = 04/05/21|Time = 10:11:12|TessaronID = 77|Filtered = yes";
    kovtest::LogLines log; // outlives the client, which logs as it goes
    auto client = open();
    cImageFile* file = client->GetImageFile();
    file->mpp = 0.5f;
    file->appMag = 20;
    file->compType = 8;
    file->compQuality = 80;
    const std::string text = client->GetImageMetadata(0);

    cXmlNode root;
    ASSERT_TRUE(root.parse(text.c_str())) << text;
    EXPECT_STREQ(root.getName(), "MetadataList");
    EXPECT_EQ(root.getAttributeCount(), 0);
    ASSERT_EQ(root.getChildCount("Image"), 3);
    const char* channels[3] = {"Red", "Green", "Blue"};
    // One full byte per channel, the first channel highest: 255 * 65536 = 16711680, 255 * 256 =
    // 65280, then 255.
    const char* colours[3] = {"16711680", "65280", "255"};
    const std::string desc = cKov::GetCompressionTypeName(8);
    for (int i = 0; i < 3; ++i) {
        // ScanDate and ScanTime come from the Date and Time attributes, and the size is the whole
        // slide's because the path has no query. 16777215 is 0xFFFFFF, white.
        const std::vector<std::string> expected = {
            "Index=0", std::string("Channel=") + channels[i], "Filename=fake.kvd", "BytesPerSample=1",
            "AcqBitDepth=8", "ByteAlignment=Right", "Modality=0", "MPP=0.500000", "AppMag=20",
            "ImageWidthPix=100000", "ImageHeightPix=80000", "ImageLeftPix=0", "ImageTopPix=0", "ImageDepth=1",
            "TessaronID=77", "ScanDate=04/05/21", "ScanTime=10:11:12", std::string("DisplayColor=") + colours[i],
            "BackgroundColor=16777215", "Filtered=yes", "ImageCompType=8", "ImageCompTypeDesc=" + desc,
            "ImageCompQuality=80"};
        // Comparing whole vectors makes a missing, additional or reordered child fail, not just a
        // wrong value.
        EXPECT_EQ(children(*root.getChild("Image", i)), expected) << "channel " << i;
    }
    // Indented and without declaration.
    EXPECT_EQ(text.rfind(" <MetadataList>\n   <Image>\n     <Index>0</Index>\n", 0), 0u) << text;
    // The automatic colour is read through the colour setter, and the client's own colour is
    // set back, each set logged.
    client->SetBackgroundColor(0x123456);
    // Attached only after the colour was set, so that set is not collected and the count of
    // restored lines below stays at one per image.
    client->Init(&log, &kovtest::LogLines::collect);
    client->GetImageMetadata(0);
    EXPECT_EQ(client->GetBackgroundColor(), 0x123456u);
    int automatic = 0, restored = 0;
    for (const std::string& line : log.lines) {
        automatic += line == "cKov:Background color set: 255/255/255";
        // The log gives the lowest byte first: 0x123456 has 0x56 = 86, 0x34 = 52 and 0x12 = 18.
        restored += line == "cKov:Background color set: 86/52/18";
    }
    EXPECT_EQ(automatic, 3);
    EXPECT_EQ(restored, 3);
}

TEST_F(MetadataTest, OneChannelFluorescenceDocument)
{
    plan().samplesPerPixel = 1;
    plan().captureType = 1;
    plan().description = "Fl|Dye = DAPI|Exposure Time = 20|DisplayColor = 255|Excitation Wavelength = 350|"
                         "Emission Wavelength = 461|Excitation Filter = A|Emission Filter = B";
    auto client = open();
    cImageFile* file = client->GetImageFile();
    // 16 bits give BytesPerSample=2, and 10 acquired bits within them give ByteAlignment=Left,
    // where 8 in 8 gave Right.
    file->bitsPerSample = 16;
    file->acqBitsPerSample = 10;
    // The argument becomes the Index of the image, hence Index=3 below.
    const std::string text = client->GetImageMetadata(3);
    cXmlNode root;
    ASSERT_TRUE(root.parse(text.c_str())) << text;
    ASSERT_EQ(root.getChildCount("Image"), 1);
    // An exposure time without a scale gets the scale 0.000001. The attribute names lose their
    // blanks as element names, as in "Exposure Time" to ExposureTime.
    const std::vector<std::string> expected = {
        "Index=3", "Channel=Mono", "Filename=fake.kvd", "BytesPerSample=2", "AcqBitDepth=10",
        "ByteAlignment=Left", "Modality=1", "MPP=0.000000", "AppMag=0", "ImageWidthPix=100000",
        "ImageHeightPix=80000", "ImageLeftPix=0", "ImageTopPix=0", "ImageDepth=1", "Dye=DAPI",
        "ExposureTime=20", "ExposureScale=0.000001", "ExcitationWavelength=350", "EmissionWavelength=461",
        "ExcitationFilter=A", "EmissionFilter=B", "DisplayColor=255", "BackgroundColor=0", "ImageCompType=0",
        "ImageCompTypeDesc=" + std::string(cKov::GetCompressionTypeName(0)), "ImageCompQuality=0"};
    EXPECT_EQ(children(*root.getChild("Image")), expected);
}

TEST_F(MetadataTest, AbsentAttributesAndManyChannels)
{
    plan().samplesPerPixel = 1;
    plan().description = "x|Exposure Time = 5|Exposure Scale = 0.001";
    {
        auto client = open();
        cXmlNode root;
        ASSERT_TRUE(root.parse(client->GetImageMetadata(0).c_str()));
        const cXmlNode* image = root.getChild("Image");
        ASSERT_NE(image, nullptr);
        // A scale in the description replaces the 0.000001 written when there is none.
        EXPECT_STREQ(image->getChildText("ExposureScale"), "0.001");
        // One channel without a display colour: an empty element.
        ASSERT_NE(image->getChild("DisplayColor"), nullptr);
        EXPECT_STREQ(image->getChildText("DisplayColor"), "");
        // A missing dye leaves out its element altogether, unlike the display colour.
        EXPECT_EQ(image->getChild("Dye"), nullptr);
    }
    plan().samplesPerPixel = 4;
    plan().description = "";
    auto client = open();
    cXmlNode root;
    ASSERT_TRUE(root.parse(client->GetImageMetadata(0).c_str()));
    ASSERT_EQ(root.getChildCount("Image"), 4);
    // The fourth channel has no name, so its Channel element is left out rather than written
    // empty.
    EXPECT_EQ(root.getChild("Image", 3)->getChild("Channel"), nullptr);
    EXPECT_STREQ(root.getChild("Image", 0)->getChildText("Channel"), "Red");
    // With four channels the first moves up to the top byte: 255 * 16777216 = 4278190080, which
    // needs an unsigned 32-bit value.
    EXPECT_STREQ(root.getChild("Image", 0)->getChildText("DisplayColor"), "4278190080");
    EXPECT_STREQ(root.getChild("Image", 3)->getChildText("DisplayColor"), "255");
    // No exposure time in the description, so no default scale either.
    EXPECT_EQ(root.getChild("Image", 0)->getChild("ExposureScale"), nullptr);
}

TEST_F(MetadataTest, FusedImageGathersItsMembers)
{
    plan().samplesPerPixel = 1;
    plan().description = "m|Dye = X";
    auto client = open();
    cImageFile* file = client->GetImageFile();
    // The open file is turned into a fused one by hand, and memberCount has to match the entries
    // filled in the loop.
    file->isFused = true;
    file->memberCount = 3;
    for (int m = 0; m < 3; ++m) {
        auto* member = new cKov(0, 8LL << 20);
        kovtest::useFakeFiles(*member);
        ASSERT_TRUE(member->openImage(slidePath.c_str()));
        // The member was made with new, so it is handed over together with the function that
        // deletes it.
        file->fusedMembers[static_cast<size_t>(m)].setClient(member, [](cKov* c) { delete c; });
    }
    file->fusedMembers[1].visible = false; // hidden members are listed too
    cXmlNode root;
    const std::string text = client->GetImageMetadata(0);
    ASSERT_TRUE(root.parse(text.c_str())) << text;
    EXPECT_STREQ(root.getAttribute("Filename"), "fake.kvd"); // a local path by its file name
    // Counted without a name, so nothing but the three images may stand under the root.
    ASSERT_EQ(root.getChildCount(), 3);
    for (int m = 0; m < 3; ++m) {
        // The members open the same slide, so the index is what tells them apart; it counts up
        // from the 0 passed in.
        EXPECT_STREQ(root.getChild("Image", m)->getChildText("Index"), std::to_string(m).c_str());
        EXPECT_STREQ(root.getChild("Image", m)->getChildText("Dye"), "X");
    }
}

} // namespace
