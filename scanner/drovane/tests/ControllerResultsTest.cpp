// Result objects, reply pictures and the image, scan and snapshot commands.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "messaging/QvkMessage.h"
#include "messaging/QvkServerFactory.h"
#include "scanner/drovane/control/ReplyParsers.h"
#include "scanner/drovane/control/ResultObjects.h"
#include "scanner/drovane/tests/ControllerFixture.h"
#include "testing/ScannerFixtures.h"

namespace drovanetest {
namespace {

using Replies = fixture::ScannerRule::Replies;
using fixture::Image;
using fixture::Rgb;

// One colour throughout, so a test can check any pixel of the decoded picture, corners included,
// without knowing what was drawn where. With `channels` 1 the same colour gives a grey source
// picture.
Image solid(int w, int h, Rgb c, int channels = 3)
{
    return Image::generate(w, h, [c](int, int) { return c; }, channels);
}

// JPEG is lossy, so each channel may be off by up to 8 either way: a red of 220 accepts 212 to
// 228. Alpha is not compared. The fixture colours lie much further apart than that, so one cannot
// pass for another.
bool near(QRgb p, Rgb c)
{
    return std::abs(qRed(p) - c.r) <= 8 && std::abs(qGreen(p) - c.g) <= 8 && std::abs(qBlue(p) - c.b) <= 8;
}

// A colour picture of a result keeps pixels of its own: the result and its image may go first.
TEST_F(ControllerTest, ColourPicturesOwnTheirPixels)
{
    connect();
    rule("GetSlideImage", Replies::InterimThenFinal,
         fixture::slideImageFields(0, 1, fixture::scannerJpeg(fixture::scannerPicture(40, 20)), {}));
    com::DispatchPtr out;
    ASSERT_EQ(control->GetSlideImage(drovane::VARIANT_TRUE, 0, 1, drovane::VARIANT_TRUE, 0, 0, out), com::S_OK);
    auto* result = dynamic_cast<drovane::CSlideImage*>(out.get());
    ASSERT_NE(result, nullptr);
    // Checked with ASSERT because the last line reads through this pointer. `result` itself is
    // only borrowed from `out`, which has to stay unchanged until the end of the test.
    ASSERT_TRUE(result->m_macroImage);
    const QImage picture = result->MacroImage().value;
    ASSERT_EQ(picture.size(), QSize(40, 20));
    // Compares addresses, not colours: a picture that merely wrapped the decoder's buffer would
    // show the same pixels and still dangle once the result is gone. constBits() is used because
    // bits() may detach the QImage and hand back a fresh address, which would hide such sharing.
    EXPECT_NE(static_cast<const void*>(picture.constBits()), static_cast<const void*>(result->m_macroImage->GetData()));
}

// Names only, and without going into subfolders. A set makes the comparison independent of the
// order in which the directory is walked. Two listings taken before and after a command show files
// that were added or removed, but not a file rewritten under its old name.
std::set<std::string> folderListing(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Gives null both for an empty pointer and for an object of another class, so the tests follow it
// with ASSERT_NE. The pointer is borrowed: it must not be used once the DispatchPtr that holds the
// object has been handed to the next command, which is why the tests fetch it again after each
// call.
template <class T>
T* as(const com::DispatchPtr& p)
{
    return dynamic_cast<T*>(p.get());
}

// Both slides have the number 2 and differ only in their rack, so a table keyed by slide alone
// would lose one of them. Red for (1, 2) and blue for (2, 2) show which picture each lookup
// returned.
TEST_F(ControllerTest, QuickSnap2KeysImagesByRackAndSlide)
{
    connect();
    const Rgb red{220, 30, 30}, blue{20, 40, 210};
    const std::string slides =
        "<Stat>0</Stat><SlideImages>"
        "<Slide><Rack>1</Rack><Slide>2</Slide>" + fixture::imageFields("MacroImage", fixture::scannerJpeg(solid(4, 3, red), fixture::JpegHeader::Jfif, 100)) +
        "</Slide><Slide><Rack>2</Rack><Slide>2</Slide>" + fixture::imageFields("MacroImage", fixture::scannerJpeg(solid(4, 3, blue), fixture::JpegHeader::Jfif, 100)) +
        "</Slide></SlideImages>";
    rule("QuickSnap2", Replies::InterimThenFinal, slides);
    com::DispatchPtr out;
    ASSERT_EQ(control->QuickSnap2(-1, 640, 320, out), com::S_OK);
    auto* snap = as<drovane::CQuickSnap>(out);
    ASSERT_NE(snap, nullptr);
    QImage picture;
    ASSERT_EQ(snap->GetMacroImage(1, 2, picture), com::S_OK);
    ASSERT_EQ(picture.size(), QSize(4, 3));
    EXPECT_TRUE(near(picture.pixel(3, 2), red));
    ASSERT_EQ(snap->GetMacroImage(2, 2, picture), com::S_OK);
    EXPECT_TRUE(near(picture.pixel(0, 0), blue));
    // (2, 1) is the stored key (1, 2) with its halves swapped, so this fails if rack and slide are
    // confused. `picture` still holds the blue image here, and the next line shows that a failed
    // lookup clears it instead of leaving the old one.
    EXPECT_EQ(snap->GetMacroImage(2, 1, picture), com::S_FALSE);
    EXPECT_TRUE(picture.isNull());
    EXPECT_EQ(snap->GetLabelImage(1, 2, picture), com::S_FALSE);
    const auto request = lastRequest(1);
    // The two widths differ so that a swap shows: 640 has to arrive as the macro width and 320 as
    // the label width.
    EXPECT_EQ(request.field("MacroWidth"), "640");
    EXPECT_EQ(request.field("LabelWidth"), "320");

    // A size above 0 without its data: no result object at all.
    rule("QuickSnap2", Replies::InterimThenFinal,
         "<Stat>0</Stat><SlideImages><Slide><Rack>1</Rack><Slide>1</Slide><MacroImageSize>40</MacroImageSize></Slide></SlideImages>");
    // `out` still holds the first snapshot when this call starts. The command succeeds and yet
    // empties it, so S_OK alone does not promise an object: a caller has to test the pointer as
    // well.
    ASSERT_EQ(control->QuickSnap2(-1, 640, 320, out), com::S_OK);
    EXPECT_FALSE(out);
}

// Turns reply fields into a parsed node tree without a service or a connection, so the reply
// parsers can be called directly. The local reference to the message ends on return, and the
// callers work with the returned root after that.
ZRef<iXMLNode> parsedReply(const std::string& fields)
{
    const std::string text = "<Response>" + fields + "</Response>";
    ZRef<QvkMessage> message(new QvkMessage(nullptr));
    // EXPECT and not ASSERT: gtest's fatal checks return without a value and so compile only in
    // functions returning void.
    EXPECT_EQ(message->ParseText(text.c_str(), int32_t(text.size())), kMsgOk);
    ZRef<iXMLNode> root;
    message->GetRoot(root);
    return root;
}

// The snapshot parse: images keyed by the rack and slide in force, the later image of a key
// kept, a size of 0 gating only its own image, and no images at all under a failing Stat.
TEST_F(ControllerTest, QuickSnapRepliesKeyTheirImagesAsTheyCome)
{
    // Declared ahead of the parsed snapshots, so it is destroyed after them: locals go in reverse
    // order.
    ZRef<QvkServerFactory> factory(new QvkServerFactory(nullptr));
    const Rgb red{220, 30, 30}, blue{20, 40, 210}, green{30, 200, 40};
    auto jpeg = [](Rgb c) { return fixture::scannerJpeg(solid(4, 3, c), fixture::JpegHeader::Jfif, 100); };
    // Traced through: the first slide stores red under (3, 1). The second has no Rack, so 3 stays
    // in force and its green label goes under (3, 2), while its macro size of 0 stores nothing.
    // The third names (3, 1) again and puts blue in place of red.
    const std::string slides =
        "<Stat>0</Stat><SlideImages>"
        "<Slide><Rack>3</Rack><Slide>1</Slide>" + fixture::imageFields("MacroImage", jpeg(red)) + "</Slide>"
        "<Slide><Slide>2</Slide><MacroImageSize>0</MacroImageSize>" + fixture::imageFields("LabelImage", jpeg(green)) + "</Slide>"
        "<Slide><Rack>3</Rack><Slide>1</Slide>" + fixture::imageFields("MacroImage", jpeg(blue)) + "</Slide>"
        "</SlideImages><ErrorQueue><Line>late</Line></ErrorQueue><Error>lone</Error>";
    auto snap = drovane::ParseQuickSnapReply(factory.Get(), parsedReply(slides));
    ASSERT_TRUE(snap);
    QImage picture;
    ASSERT_EQ(snap->GetMacroImage(3, 1, picture), com::S_OK);
    EXPECT_TRUE(near(picture.pixel(0, 0), blue)); // the later image of (3, 1)
    EXPECT_EQ(snap->GetMacroImage(3, 2, picture), com::S_FALSE); // size 0: no macro image
    ASSERT_EQ(snap->GetLabelImage(3, 2, picture), com::S_OK);    // under the rack before it
    EXPECT_TRUE(near(picture.pixel(3, 2), green));
    // Three slides, but one entry: (3, 1) was written twice and (3, 2) has no macro image. An
    // empty placeholder stored for the size of 0 would make this 2.
    EXPECT_EQ(snap->m_macroImageTable.size(), 1u);
    EXPECT_EQ(snap->ErrorCount(), 1); // a lone Error is not read here

    // The picture in this reply is complete, so only the Stat of 7 can keep it out of the table.
    // The code and both error lines still have to come through, since they tell the caller why
    // there are no images.
    auto refused = drovane::ParseQuickSnapReply(factory.Get(), parsedReply("<Stat>7</Stat><SlideImages><Slide><Rack>1</Rack>"
                                                                 "<Slide>1</Slide>" + fixture::imageFields("MacroImage", jpeg(red)) +
                                                                 "</Slide></SlideImages><ErrorQueue><Line>a</Line><Line>b</Line></ErrorQueue>"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->StatCode(), 7);
    EXPECT_EQ(refused->ErrorCount(), 2);
    EXPECT_TRUE(refused->m_macroImageTable.empty());
    // A Stat of 0 with no SlideImages element gives no object at all, whereas the refused reply
    // above did give one. The returned reference has to be tested before use.
    EXPECT_FALSE(drovane::ParseQuickSnapReply(factory.Get(), parsedReply("<Stat>0</Stat>")));

    // The quick scan reads a lone Error only when there is no ErrorQueue at all.
    const struct {
        const char* fields;
        int16_t lines;
    } scans[] = {{"<Stat>0</Stat><ErrorQueue><Line>q</Line></ErrorQueue><Error>e</Error>", 1},
                 {"<Stat>0</Stat><ErrorQueue></ErrorQueue><Error>e</Error>", 0},
                 {"<Stat>0</Stat><Error>e</Error>", 1}};
    // The first row would count 2 if queue and lone Error were added up, and the second would
    // count 1 if an empty queue were taken for a missing one. The fields are printed on failure to
    // tell the rows apart.
    for (const auto& c : scans) {
        auto scan = drovane::ParseQuickScanReply(parsedReply(c.fields));
        ASSERT_TRUE(scan);
        EXPECT_EQ(scan->ErrorCount(), c.lines) << c.fields;
    }
}

TEST_F(ControllerTest, SlideImageRequestStripesAndLabels)
{
    connect();
    const Rgb green{30, 200, 40};
    const std::string stripe = fixture::scannerJpeg(solid(8, 2, green));
    // Rack -2 checks that negative numbers survive the round trip. The middle stripe has a size of
    // 0 but still takes up its place, so the three Stripe elements keep the numbers 1, 2 and 3 and
    // agree with TotalStripes.
    std::string reply = "<Stat>0</Stat><Racks><Rack><Number>-2</Number><Slide><Number>5</Number>" +
                        fixture::imageFields("LabelImage", fixture::scannerJpeg(solid(6, 4, green, 1))) +
                        "<Stripes><TotalStripes>3</TotalStripes>"
                        "<Stripe>" + fixture::imageFields("StripeImage", stripe) + "</Stripe>"
                        "<Stripe><StripeImageSize>0</StripeImageSize></Stripe>"
                        "<Stripe>" + fixture::imageFields("StripeImage", stripe) + "</Stripe>"
                        "</Stripes></Slide></Rack></Racks>";
    rule("GetSlideImage", Replies::InterimThenFinal, reply);
    // Taken before the command, so the comparison at the end of the test catches any file that
    // decoding the pictures leaves in the working folder.
    const auto before = folderListing(std::filesystem::current_path());
    com::DispatchPtr out;
    // The last flag is 1, not -1, and so goes out as False like the 0 before it. The reply below
    // nevertheless carries a label and stripes and no macro image: the result reflects what came
    // back, not what was asked for.
    ASSERT_EQ(control->GetSlideImage(-1, -2, 5, -1, 0, 1, out), com::S_OK);
    const auto request = lastRequest(1);
    // Compares everything from Racks to the end of the request, which fixes the order of the
    // elements and shows that nothing follows them. If Racks were missing, find() would give npos
    // and substr() would throw, failing the test.
    EXPECT_EQ(request.raw.substr(request.raw.find("<Racks>")),
              "<Racks><Rack><Number>-2</Number><Slide><Number>5</Number><MacroImage>True</MacroImage>"
              "<LabelImage>False</LabelImage><Stripes>False</Stripes></Slide></Rack></Racks></Request>");
    auto* image = as<drovane::CSlideImage>(out);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->rack(), -2);
    EXPECT_EQ(image->slide(), 5);
    EXPECT_EQ(image->StripeCount(), 3);
    QImage picture;
    // Stripes are numbered from 1: number 1 is the first picture and number 2 the one of size 0.
    // Counting from 0 would turn these two results around. Pixel (7, 1) is the last of the 8 by 2
    // stripe, so the whole of it must have been decoded.
    EXPECT_EQ(image->GetStripe(1, picture), com::S_OK);
    EXPECT_TRUE(near(picture.pixel(7, 1), green));
    EXPECT_EQ(image->GetStripe(2, picture), com::S_FALSE);
    EXPECT_EQ(image->GetStripe(-1, picture), com::S_FALSE);
    EXPECT_EQ(image->MacroImage().hr, com::S_FALSE);
    // A grey JFIF label: a whole RGB picture of its grey.
    const auto label = image->LabelImage();
    ASSERT_EQ(label.hr, com::S_OK);
    ASSERT_EQ(label.value.size(), QSize(6, 4));
    // The label was encoded from a single channel, so the expected value is the grey of the green
    // colour. Red and blue are both compared with it, because a picture that kept the colour would
    // have them well apart from that grey.
    const int grey = fixture::greyOf(green);
    EXPECT_NEAR(qRed(label.value.pixel(5, 3)), grey, 8);
    EXPECT_NEAR(qBlue(label.value.pixel(5, 3)), grey, 8);
    EXPECT_EQ(folderListing(std::filesystem::current_path()), before);
}

// A slide image's label is read as JPEG whatever its header; one that does not decode is logged.
TEST_F(ControllerTest, SlideImageLabelsAreJpegWithAnExifHeaderToo)
{
    connect();
    const Rgb c{200, 100, 50};
    const std::string exif = fixture::scannerJpeg(solid(7, 5, c), fixture::JpegHeader::App1First, 100);
    // FF D8 opens a JPEG and FF E1 is its APP1 segment, where a JFIF file has FF E0. Without this
    // check a fixture that wrote a JFIF header after all would let the test pass without trying
    // the case it is for.
    ASSERT_EQ(exif.substr(0, 4), std::string("\xFF\xD8\xFF\xE1", 4));
    const auto labelOf = [&](const std::string& bytes) {
        rule("GetSlideImage", Replies::InterimThenFinal,
             "<Stat>0</Stat><Racks><Rack><Number>1</Number><Slide><Number>2</Number>" +
                 fixture::imageFields("LabelImage", bytes) + "</Slide></Rack></Racks>");
        com::DispatchPtr out;
        EXPECT_EQ(control->GetSlideImage(-1, 1, 2, 0, -1, 0, out), com::S_OK);
        auto* image = as<drovane::CSlideImage>(out);
        // A result of the wrong class becomes E_FAIL with a null picture, so the caller's check on
        // `hr` fails instead of a null pointer being followed.
        return image ? image->LabelImage() : com::Result<QImage>{com::E_FAIL, QImage()};
    };
    const auto label = labelOf(exif);
    ASSERT_EQ(label.hr, com::S_OK);
    ASSERT_EQ(label.value.size(), QSize(7, 5));
    EXPECT_TRUE(near(label.value.pixel(6, 4), c));
    // Has to be read before the cut-off label below is requested: the log keeps its earlier lines,
    // so afterwards it could no longer be said which of the two labels caused the error.
    EXPECT_EQ(log().find("Error reading JPEG buffer"), std::string::npos);

    // A third of the file keeps the valid JPEG start but lacks the rest of the data. The returned
    // picture is ignored, as only the logged line matters here.
    labelOf(exif.substr(0, exif.size() / 3));
    EXPECT_NE(log().find("Error reading JPEG buffer"), std::string::npos);
}

TEST_F(ControllerTest, LabelImagesChooseJpegOrTiffBySignature)
{
    connect();
    const Rgb c{200, 100, 50};
    struct Case {
        std::string bytes;
        bool picture;
    };
    // The last two rows differ only in their channels, so both a colour and a grey TIFF have to
    // give a picture. The second row carries the same kind of header that a slide image's label
    // accepts: the two results read their labels by different rules.
    const Case cases[] = {
        {fixture::scannerJpeg(solid(5, 3, c), fixture::JpegHeader::Jfif, 100), true},
        // A JPEG without JFIF header goes the TIFF way and gives no picture.
        {fixture::scannerJpeg(solid(5, 3, c), fixture::JpegHeader::App1First, 100), false},
        {fixture::scannerTiff(solid(5, 3, c)), true},
        {fixture::scannerTiff(solid(5, 3, c, 1)), true},
    };
    const auto before = folderListing(std::filesystem::current_path());
    for (const auto& k : cases) {
        rule("GetMacroCameraImage", Replies::InterimThenFinal,
             "<Stat>0</Stat><ImageId>m1</ImageId>" + fixture::imageFields("LabelImage", k.bytes));
        com::DispatchPtr out;
        ASSERT_EQ(control->GetMacroCameraImage(-1, -1, 0, -1, out), com::S_OK);
        auto* gmci = as<drovane::CGetMacroCameraImage>(out);
        ASSERT_NE(gmci, nullptr);
        EXPECT_EQ(gmci->ImageId(), "m1");
        EXPECT_EQ(gmci->MacroImage().hr, com::S_FALSE);
        const auto label = gmci->LabelImage();
        EXPECT_EQ(label.hr == com::S_OK, k.picture);
        if (k.picture) {
            ASSERT_EQ(label.value.size(), QSize(5, 3));
        }
    }
    // One request for each of the four cases, all on the first connection.
    EXPECT_EQ(lastRequest(4).field("Catalog"), "True");

    // The macro image written as a JPEG file; without one nothing is written.
    rule("GetMacroCameraImage", Replies::InterimThenFinal,
         "<Stat>0</Stat>" + fixture::imageFields("Image", fixture::scannerJpeg(solid(5, 3, c))));
    com::DispatchPtr out;
    ASSERT_EQ(control->GetMacroCameraImage(0, 0, 0, -1, out), com::S_OK);
    auto* gmci = as<drovane::CGetMacroCameraImage>(out);
    ASSERT_NE(gmci, nullptr);
    ASSERT_EQ(gmci->MacroImage().hr, com::S_OK);
    const auto file = env.tempDir() / "macro.jpg";
    EXPECT_EQ(gmci->StoreMacroImageAsJpeg(QString::fromStdString(file.string())), com::S_OK);
    EXPECT_TRUE(std::filesystem::exists(file));
    // Made directly, without any reply, so it holds no macro image. The missing file matters as
    // much as the S_FALSE: opening the target before looking for an image would leave an empty
    // file behind.
    drovane::CGetMacroCameraImage empty;
    const auto none = env.tempDir() / "none.jpg";
    EXPECT_EQ(empty.StoreMacroImageAsJpeg(QString::fromStdString(none.string())), com::S_FALSE);
    EXPECT_FALSE(std::filesystem::exists(none));
    EXPECT_EQ(folderListing(std::filesystem::current_path()), before);
}

TEST_F(ControllerTest, UnsolicitedMacroImageRaisesTheEventUnlessInterim)
{
    connect();
    QSignalSpy images(control.get(), &drovane::CController::GetMacroCameraImageReceived);
    ASSERT_TRUE(push("LoadSlideAndMacroImage", "<Stat>2</Stat>"));
    ASSERT_TRUE(push("LoadSlideAndMacroImage",
                             "<Stat>0</Stat><MacroFilename>m.jpg</MacroFilename><ErrorQueue><Line>one</Line><Line>two</Line></ErrorQueue>"));
    ASSERT_TRUE(images.wait(5000));
    // wait() returns at the first signal. The short extra wait gives a second one, wrongly raised
    // for the interim message, time to arrive before the count is taken.
    QTest::qWait(50);
    ASSERT_EQ(images.count(), 1);
    // False marks news that answers no request of this control, as the message was pushed by the
    // service.
    EXPECT_FALSE(images.at(0).at(0).toBool());
    auto* gmci = as<drovane::CGetMacroCameraImage>(images.at(0).at(1).value<com::DispatchPtr>());
    ASSERT_NE(gmci, nullptr);
    EXPECT_EQ(gmci->MacroImageFilename(), "m.jpg");
    EXPECT_EQ(gmci->ErrorCount(), 2);
    QString line = "x";
    EXPECT_EQ(gmci->GetErrorLine(1, line), com::S_OK);
    EXPECT_EQ(line, "two");
    EXPECT_EQ(gmci->GetErrorLine(2, line), com::S_OK);
    EXPECT_TRUE(line.isNull());
    EXPECT_EQ(gmci->GetErrorLine(-1, line), com::S_OK);
    EXPECT_TRUE(line.isNull());

    QSignalSpy slides(control.get(), &drovane::CController::CurrentSlideChanged);
    // The type is in lower case here and still raises the event, so message types are matched
    // without regard to case.
    ASSERT_TRUE(push("currentslidechanged", "<Stat>0</Stat><Rack>3</Rack><Slide>12</Slide>"));
    ASSERT_TRUE(slides.wait(5000));
    EXPECT_EQ(slides.at(0).at(1).toInt(), 3);
    EXPECT_EQ(slides.at(0).at(2).toInt(), 12);
}

TEST_F(ControllerTest, CaptureZStackFieldsAreLocaleIndependent)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that `old` points
    // to.
    const std::string saved = old ? old : "C";
    // German writes a decimal comma, so a request formatted by the C locale would hold "1,500000".
    // Where the locale is not installed, setlocale returns null and changes nothing; the test then
    // still checks the fields, and the failure message says which case it was.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    connect();
    rule("CaptureZStack", Replies::InterimThenFinal,
         "<Stat>0</Stat><ImageId>z1</ImageId><CompressedFileLocation>/s/z1</CompressedFileLocation>");
    com::DispatchPtr out;
    EXPECT_EQ(control->CaptureZStack(1.5f, 2.25f, "Full", 20.0f, 5, 0, out), com::S_OK);
    EXPECT_FALSE(out); // not waited
    ASSERT_EQ(control->CaptureZStack(1.5f, 2.25f, "Full", 20.0f, 5, -1, out), com::S_OK);
    std::setlocale(LC_ALL, saved.c_str());
    const auto request = lastRequest(2);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"X", "1.500000"}, {"Y", "2.250000"}, {"CamMode", "Full"}, {"SweepLength", "20.000000"},
        {"NumberOfImages", "5.000000"}};
    // Checked first, so that stepping over three fields on the next line stays within the vector:
    // three leading fields and the five compared here make 8. The image count 5 is sent as
    // "5.000000", in the same form as the real numbers.
    ASSERT_EQ(request.fields.size(), 8u) << "locale de_DE available: " << german;
    EXPECT_EQ(std::vector(request.fields.begin() + 3, request.fields.end()), expected);
    auto* stack = as<drovane::CCaptureZStack>(out);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->ImageId(), "z1");
    EXPECT_EQ(stack->CompressedFileLocation(), "/s/z1");
}

TEST_F(ControllerTest, AutoscanCameraModesAndMacroFocusResults)
{
    connect();
    rule("Autoscan", Replies::InterimThenFinal,
         "<Stat>0</Stat><ElapsedTime>12:00</ElapsedTime><ImageId>a1</ImageId><QuenmarURL>http://q</QuenmarURL>");
    com::DispatchPtr out;
    ASSERT_EQ(control->AutoscanSingle(2, 5, 0, -1, out), com::S_OK);
    auto* scan = as<drovane::CAutoscan>(out);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->ElapsedTime(), "12:00");
    EXPECT_EQ(scan->QuenmarURL(), "http://q");
    const auto request = lastRequest(1);
    EXPECT_EQ(request.field("StartingStep"), "2");
    EXPECT_EQ(request.field("ExtendAfterScan"), "False");

    rule("AreaCamModes", Replies::InterimThenFinal,
         fixture::cameraModeFields({{"640x480", 640, 480}, {"1280x960", 1280, 960}}, "1280X960") +
             "<PixelSize>0.25</PixelSize>");
    ASSERT_EQ(control->GetAreaCameraModes(out), com::S_OK);
    auto* modes = as<drovane::CAreaCameraModes>(out);
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->Count(), 2);
    int32_t index = -1;
    // The reply names the current mode as "1280X960" while the list has "1280x960", so the names
    // must be compared without regard to case. The index counts from 0, which makes the second
    // mode 1.
    EXPECT_EQ(modes->CurrentIndex(index), com::S_OK);
    EXPECT_EQ(index, 1);
    QString desc;
    int32_t w = 0, h = 0;
    EXPECT_EQ(modes->GetMode(0, desc, w, h), com::S_OK);
    EXPECT_EQ(desc, "640x480");
    EXPECT_EQ(w, 640);
    // With two modes the last index is 1. Unlike GetErrorLine, GetMode reports an index past the
    // end as S_FALSE.
    EXPECT_EQ(modes->GetMode(2, desc, w, h), com::S_FALSE);
    EXPECT_FLOAT_EQ(modes->PixelSize(), 0.25f);

    rule("MacroFocus", Replies::InterimThenFinal, "<Stat>0</Stat><MacroFocusValue>1234.5678</MacroFocusValue>");
    ASSERT_EQ(control->MacroFocus(0.1f, 2.0f, -1, out), com::S_OK);
    auto* focus = as<drovane::CMacroFocus>(out);
    ASSERT_NE(focus, nullptr);
    // An exact comparison works because the expected number is rounded to float as well. Against
    // the double 1234.5678 it would fail, since a float cannot hold that value.
    EXPECT_EQ(focus->MacroFocusValue(), float(1234.5678));
    const auto focusRequest = lastRequest(3);
    EXPECT_EQ(focusRequest.field("X"), "0.100000");
    EXPECT_EQ(focusRequest.field("IgnoreFocusError"), "True");
}

TEST_F(ControllerTest, NotWaitedQuickScanArrivesAsOriginatedEvent)
{
    connect();
    rule("QuickScan", Replies::InterimThenFinal,
         "<Stat>0</Stat><Error>lonely</Error>");
    // Set up before the command, so the event cannot be raised while nobody is counting.
    QSignalSpy scans(control.get(), &drovane::CController::QuickScanReceived);
    com::DispatchPtr out;
    // The flag is 1 and only -1 waits, so the call returns with an empty `out` and the result
    // comes later through the event. That event carries true, as it answers the control's own
    // request.
    ASSERT_EQ(control->QuickScan(1, out), com::S_OK);
    EXPECT_FALSE(out);
    ASSERT_TRUE(scans.wait(5000));
    QTest::qWait(50);
    ASSERT_EQ(scans.count(), 1);
    EXPECT_TRUE(scans.at(0).at(0).toBool());
    auto* scan = as<drovane::CAutoscan>(scans.at(0).at(1).value<com::DispatchPtr>());
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->ErrorCount(), 1);
}

// The reply readers of the scan, camera and image commands over the edge cases of their replies.
TEST_F(ControllerTest, ResultRepliesEdgeCases)
{
    connect();
    const std::string errors = "<ErrorQueue><Line>a</Line><Line>b</Line><Line>c</Line></ErrorQueue>";
    com::DispatchPtr out;
    // Counts the requests sent on the first connection. It has to grow with every command, even
    // one whose request is not looked at: with too low a count lastRequest may return before the
    // newest request is in, and the checks would read an older one.
    size_t sent = 0;

    // Only -1 is true; a single scan carries ExtendAfterScan only when it is not -1.
    rule("Autoscan", Replies::InterimThenFinal, "<Stat>0</Stat>" + errors);
    // The 1 is the telling case: a plain test for non-zero would send it as True.
    for (auto [flag, text] : {std::pair{int16_t(-1), "True"}, {int16_t(0), "False"}, {int16_t(1), "False"}}) {
        ASSERT_EQ(control->Autoscan(flag, -1, out), com::S_OK);
        const auto request = lastRequest(++sent);
        EXPECT_EQ(request.field("StartingStep"), "1");
        EXPECT_EQ(request.field("EndingStep"), "7");
        EXPECT_EQ(request.field("CurrentOnly"), text) << flag;
    }
    auto* scan = as<drovane::CAutoscan>(out);
    ASSERT_NE(scan, nullptr);
    ASSERT_EQ(scan->ErrorCount(), 3);
    QString line;
    scan->GetErrorLine(2, line);
    EXPECT_EQ(line, "c");
    ASSERT_EQ(control->AutoscanSingle(1, 7, -1, -1, out), com::S_OK);
    auto single = lastRequest(++sent);
    EXPECT_EQ(single.field("CurrentOnly"), "True");
    EXPECT_FALSE(single.field("ExtendAfterScan"));

    // A failed capture keeps none of its texts; the macro-unit form sends MX and MY.
    rule("CaptureZStack", Replies::InterimThenFinal, "<Stat>-3</Stat><ImageId>z9</ImageId>" + errors);
    ASSERT_EQ(control->CaptureZStackMacroUnits(120, -4, "Half", 2.5f, 10, -1, out), com::S_OK);
    const auto capture = lastRequest(++sent);
    EXPECT_EQ(capture.field("MX"), "120.000000");
    EXPECT_EQ(capture.field("MY"), "-4.000000");
    EXPECT_FALSE(capture.field("X"));
    EXPECT_EQ(capture.field("NumberOfImages"), "10.000000");
    auto* stack = as<drovane::CCaptureZStack>(out);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->StatCode(), -3);
    EXPECT_TRUE(stack->ImageId().isEmpty());
    // The error lines are kept although the image id from the same reply is dropped, so a failed
    // capture can still be explained.
    EXPECT_EQ(stack->ErrorCount(), 3);

    // Camera modes: numbers read as atoi does, a current mode that names none, a reply without modes.
    rule("AreaCamModes", Replies::InterimThenFinal,
         "<Stat>0</Stat><Modes><A><Desc>Full</Desc><Width>1024px</Width><Height>768</Height></A>"
         "<B><Desc>Half</Desc><Width>wide</Width><Height>384</Height></B>"
         "<C><Desc>Bin</Desc><Width>256</Width><Height>192</Height></C></Modes><CurrMode>none</CurrMode>" +
             errors);
    ASSERT_EQ(control->GetAreaCameraModes(out), com::S_OK);
    auto* modes = as<drovane::CAreaCameraModes>(out);
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->Count(), 3);
    QString desc;
    // Start at -1 so that a 0 that was read differs from a value left alone. "1024px" gives 1024
    // from its leading digits, and "wide" has none and gives 0 without making the mode fail.
    int32_t w = -1, h = -1;
    EXPECT_EQ(modes->GetMode(0, desc, w, h), com::S_OK);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(modes->GetMode(1, desc, w, h), com::S_OK);
    EXPECT_EQ(desc, "Half");
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 384);
    // No mode is called "none", so the call gives S_FALSE and leaves the 99 in place. A caller
    // must look at the result before using the index.
    int32_t index = 99;
    EXPECT_EQ(modes->CurrentIndex(index), com::S_FALSE);
    EXPECT_EQ(index, 99);
    EXPECT_EQ(modes->ErrorCount(), 3);
    rule("AreaCamModes", Replies::InterimThenFinal, "<Stat>-2</Stat>");
    ASSERT_EQ(control->GetAreaCameraModes(out), com::S_OK);
    // Fetched again because `out` now holds another object, and the old pointer was only borrowed
    // from it.
    modes = as<drovane::CAreaCameraModes>(out);
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->StatCode(), -2);
    EXPECT_EQ(modes->Count(), 0);
    // Catches up for the two camera mode commands above, whose requests were not checked.
    sent += 2;

    // Macro camera: field texts, empty texts for absent fields, any Stat gives an object; the
    // high-resolution form sends no MacroFocus and reads no file names.
    rule("GetMacroCameraImage", Replies::InterimThenFinal, "<Stat>-7</Stat><MacroFilename>m.jpg</MacroFilename>");
    ASSERT_EQ(control->GetMacroCameraImage(-1, 0, 1, -1, out), com::S_OK);
    const auto macro = lastRequest(++sent);
    EXPECT_EQ(macro.field("Catalog"), "True");
    EXPECT_EQ(macro.field("CaptureLabel"), "False");
    EXPECT_EQ(macro.field("MacroFocus"), "False");
    auto* gmci = as<drovane::CGetMacroCameraImage>(out);
    ASSERT_NE(gmci, nullptr);
    EXPECT_EQ(gmci->StatCode(), -7);
    EXPECT_TRUE(gmci->QuenmarURL().isEmpty());
    EXPECT_TRUE(gmci->ImageId().isEmpty());
    EXPECT_EQ(gmci->MacroImageFilename(), "m.jpg");
    rule("HiResMacro", Replies::InterimThenFinal, "<Stat>0</Stat><MacroFilename>m.jpg</MacroFilename>");
    QSignalSpy hiRes(control.get(), &drovane::CController::GetHiResMacroImageReceived);
    ASSERT_EQ(control->GetHiResMacroImage(-1, -1, 0, out), com::S_OK);
    EXPECT_FALSE(out);
    const auto hiResRequest = lastRequest(++sent);
    EXPECT_FALSE(hiResRequest.field("MacroFocus"));
    ASSERT_TRUE(hiRes.wait(5000));
    QTest::qWait(50);
    ASSERT_EQ(hiRes.count(), 1);
    EXPECT_TRUE(hiRes.at(0).at(0).toBool());
    gmci = as<drovane::CGetMacroCameraImage>(hiRes.at(0).at(1).value<com::DispatchPtr>());
    ASSERT_NE(gmci, nullptr);
    EXPECT_TRUE(gmci->MacroImageFilename().isEmpty());

    // Slide images: a non-zero Stat carries only itself; only the first Rack is read.
    const std::string jpeg = fixture::scannerJpeg(fixture::scannerPicture(8, 4));
    rule("GetSlideImage", Replies::InterimThenFinal, fixture::slideImageFields(1, 2, jpeg, jpeg, 5));
    ASSERT_EQ(control->GetSlideImage(-1, 1, 2, -1, -1, -1, out), com::S_OK);
    auto* image = as<drovane::CSlideImage>(out);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->StatCode(), 5);
    // The reply names rack 1 and slide 2 and carries both pictures. The -1 values show that none
    // of it was taken over once the Stat of 5 was read.
    EXPECT_EQ(image->rack(), -1);
    EXPECT_EQ(image->slide(), -1);
    EXPECT_EQ(image->MacroImage().hr, com::S_FALSE);
    EXPECT_EQ(image->LabelImage().hr, com::S_FALSE);
    rule("GetSlideImage", Replies::InterimThenFinal,
         "<Stat>0</Stat><Racks><Rack><Number>4</Number><Slide><Number>6</Number></Slide></Rack>"
         "<Rack><Number>8</Number><Slide><Number>9</Number></Slide></Rack></Racks>");
    ASSERT_EQ(control->GetSlideImage(-1, 4, 6, 0, 0, 0, out), com::S_OK);
    image = as<drovane::CSlideImage>(out);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->rack(), 4);
    EXPECT_EQ(image->slide(), 6);
    sent += 2;

    // Unsolicited messages: interim ones raise nothing; a scan is news of nobody's request; a
    // slide change without Slide gives 0.
    QSignalSpy scans(control.get(), &drovane::CController::AutoscanReceived);
    QSignalSpy slides(control.get(), &drovane::CController::CurrentSlideChanged);
    QSignalSpy slideImages(control.get(), &drovane::CController::GetSlideImageReceived);
    QSignalSpy after(control.get(), &drovane::CController::LCDUpdateReceived);
    ASSERT_TRUE(push("Autoscan", "<Stat>2</Stat>"));
    ASSERT_TRUE(push("CurrentSlideChanged", "<Stat>2</Stat><Rack>1</Rack><Slide>1</Slide>"));
    ASSERT_TRUE(push("GetSlideImage", "<Stat>2</Stat>"));
    ASSERT_TRUE(push("Autoscan", "<Stat>0</Stat><ImageId>u1</ImageId>"));
    ASSERT_TRUE(push("CurrentSlideChanged", "<Stat>0</Stat><Rack>7</Rack>"));
    ASSERT_TRUE(push("LCDUpdate", "<Stat>0</Stat>"));
    // Messages are handled in order: once the last is in, the others were handled.
    ASSERT_TRUE(after.wait(5000));
    // A count of 0 proves something only now that the later LCDUpdate has come in; checked
    // earlier, it could just mean that the message was still on its way.
    EXPECT_EQ(slideImages.count(), 0);
    ASSERT_EQ(scans.count(), 1);
    EXPECT_FALSE(scans.at(0).at(0).toBool());
    scan = as<drovane::CAutoscan>(scans.at(0).at(1).value<com::DispatchPtr>());
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->ImageId(), "u1");
    ASSERT_EQ(slides.count(), 1);
    EXPECT_FALSE(slides.at(0).at(0).toBool());
    EXPECT_EQ(slides.at(0).at(1).toInt(), 7);
    EXPECT_EQ(slides.at(0).at(2).toInt(), 0);
}

} // namespace
} // namespace drovanetest
