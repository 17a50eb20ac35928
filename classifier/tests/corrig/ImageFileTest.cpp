/*
 * Covers the life of an image file object: opening, sharing, copying, creating and closing, then
 * metadata, georeferencing, band filling, trace lines and use from several threads. Objects opened
 * on one name share a single dataset whose reference count is kept by name, and many tests watch
 * that count to see that each holder is counted once and released once. Where it matters what
 * reached the disk, the last holder is closed first, because a new object would otherwise join the
 * open dataset instead of reading the file.
 */
#include <atomic>
#include <thread>

#include <gdal.h>

#include "classifier/tests/ClassifierTestSupport.h"
#include "classifier/tests/corrig/CorrigTestSupport.h"

using namespace classifier_test;
using Corrig::ByteImage;
using Corrig::ImageFile;
using Corrig::ImageFileException;
using Corrig::Window;

// Adds nothing to the fixture; it gives these tests their own suite name while keeping the
// generated ramp file.
class CorrigImageFile : public RasterTest {};

TEST_F(CorrigImageFile, ObjectsOnOneNameShareOneCountedDataset)
{
    {
        ImageFile first(ramp, ImageFile::ReadOnly);
        // The first opener holds an update dataset, so an update open shares it.
        ImageFile second(ramp, ImageFile::Update);
        EXPECT_TRUE(first.sharesDataset(second));
        EXPECT_EQ(ImageFile::referenceCount(ramp), 2);
        first.close();
        first.close(); // harmless
        EXPECT_EQ(ImageFile::referenceCount(ramp), 1);
        ByteImage image;
        // The second object must still read after the first has closed, since closing one holder
        // gives up just that holder's share. Index 17 in a raster 16 wide is column 1, row 1.
        second.read(image, Window{});
        EXPECT_EQ(image.getBand(2)[17], rampValue(2, 1, 1));

        // Assigning a file that is not open drops the last reference.
        second = ImageFile();
        EXPECT_FALSE(second.isOpen());
        EXPECT_EQ(ImageFile::referenceCount(ramp), 0);
    }
    ImageFile a(ramp, ImageFile::ReadOnly);
    ImageFile b;
    b = a;
    EXPECT_EQ(ImageFile::referenceCount(ramp), 2);
    // Assigning an object to itself, or again from an object it already shares with, must leave
    // the count at 2: neither a lost nor an extra reference is allowed.
    b = b;
    b = a;
    EXPECT_EQ(ImageFile::referenceCount(ramp), 2);
    b = ImageFile();
    EXPECT_EQ(ImageFile::referenceCount(ramp), 1);
    EXPECT_TRUE(a.isOpen());

    // Moving a holder from Y to X closes Y and counts X once more.
    const std::string other = file("other.tif");
    ASSERT_TRUE(writeRampTiff(other, 4, 4, 1));
    ImageFile onOther(other, ImageFile::ReadOnly);
    onOther = a;
    EXPECT_EQ(ImageFile::referenceCount(other), 0);
    EXPECT_EQ(ImageFile::referenceCount(ramp), 2);
    EXPECT_EQ(onOther.getFilename(), ramp);
    {
        // Copy construction counts as a holder too, and leaving the block gives that reference
        // back.
        const ImageFile copy(a);
        EXPECT_EQ(ImageFile::referenceCount(ramp), 3);
    }
    EXPECT_EQ(ImageFile::referenceCount(ramp), 2);

    // Two spellings of one file are two datasets.
    ImageFile spelled(env.root().string() + "/./ramp.tif", ImageFile::ReadOnly);
    EXPECT_FALSE(spelled.sharesDataset(a));
}

TEST_F(CorrigImageFile, ReadOnlyFilesAndMissingFiles)
{
    const std::string readOnly = writeReadOnlyRamp(env.root().string(), 4, 3);
    // The helper reports failure through an empty path, so the test stops here instead of opening
    // a nameless file.
    ASSERT_FALSE(readOnly.empty());
    // Update asked first fails at once, with GDAL's own text.
    EXPECT_NE(thrownMessage<Fenwar::IOException>([&] { ImageFile(readOnly, ImageFile::Update); }),
              "<nothing thrown>");
    // A failed open must not leave an entry behind, or the name would look open to later objects.
    EXPECT_EQ(ImageFile::referenceCount(readOnly), 0);

    // Read-only access works on this file, but the dataset it yields cannot be written. A later
    // update request finds that shared dataset and is refused with the class's own message.
    ImageFile reader(readOnly, ImageFile::ReadOnly);
    EXPECT_EQ(reader.getWidth(), 4);
    EXPECT_EQ(thrownMessage<Fenwar::IOException>([&] { ImageFile(readOnly, ImageFile::Update); }),
              "Unable to get read/write access to " + readOnly);
    ImageFile secondReader(readOnly, ImageFile::ReadOnly);
    // Two readers make the count 2, which shows that the refused update request in between was not
    // counted.
    EXPECT_EQ(ImageFile::referenceCount(readOnly), 2);

    const std::string missing = file("missing.tif");
    const std::string message =
        thrownMessage<Fenwar::IOException>([&] { ImageFile(missing, ImageFile::ReadOnly); });
    // Only the presence of the path is checked, so the rest of the wording stays free.
    EXPECT_NE(message.find(missing), std::string::npos) << message;
}

TEST_F(CorrigImageFile, CreateWithOptionsAndItsRefusals)
{
    ImageFile made;
    const std::string tiled = file("tiled.tif");
    // The option list tolerates blanks around entries and an empty entry between two commas. The
    // blocks of 64 by 64 checked below prove that the options behind the gap were still applied.
    made.create(tiled, 100, 80, 2, "GTiff", ImageFile::Byte, " TILED=YES,,BLOCKXSIZE=64, BLOCKYSIZE=64 ");
    EXPECT_EQ(made.getAccessMode(), ImageFile::Update);
    EXPECT_EQ(made.getWidth(), 100);
    EXPECT_EQ(made.getHeight(), 80);
    EXPECT_EQ(made.getNumBands(), 2);
    // Closing comes first so that the direct GDAL open below sees the finished file.
    made.close();
    GDALDatasetH written = GDALOpen(tiled.c_str(), GA_ReadOnly);
    ASSERT_NE(written, nullptr);
    int bx = 0, by = 0;
    GDALGetBlockSize(GDALGetRasterBand(written, 1), &bx, &by);
    GDALClose(written);
    EXPECT_EQ(bx, 64);
    EXPECT_EQ(by, 64);
    made.open(tiled, ImageFile::Update);

    // Joins the dataset held by made, so the name is in use when a third object tries to create
    // it. The refusal protects the holders from having their file replaced underneath them.
    ImageFile another(tiled, ImageFile::ReadOnly);
    ImageFile creator;
    EXPECT_EQ(thrownMessage<ImageFileException>(
                  [&] { creator.create(tiled, 4, 4, 1, "GTiff", ImageFile::Byte, ""); }),
              "Illegal attempt to create new ImageFile when file is already open");
    another.close();
    // The only holder may create the name again: create closes first.
    made.create(tiled, 8, 8, 1, "GTiff", ImageFile::Float32, "");
    EXPECT_EQ(made.getWidth(), 8);

    const std::string unknown = thrownMessage<ImageFileException>(
        [&] { creator.create(file("x.cif"), 4, 4, 1, "CIF", ImageFile::Byte, ""); });
    // The first 38 characters are the fixed part up to and including the line break; what follows
    // is not compared.
    EXPECT_EQ(unknown.substr(0, 38), "Couldn't create file with format: CIF\n");
    const std::string failed = thrownMessage<ImageFileException>(
        [&] { creator.create(file("no/such/folder.tif"), 4, 4, 1, "GTiff", ImageFile::Byte, ""); });
    const std::string expected = "Couldn't create image file " + file("no/such/folder.tif") + " with format GTiff\n";
    EXPECT_EQ(failed.substr(0, expected.size()), expected);
    EXPECT_GT(failed.size(), expected.size()) << "GDAL's text follows";
    // As with a failed open, a failed create must leave neither a count for the name nor a
    // half-open object.
    EXPECT_EQ(ImageFile::referenceCount(file("no/such/folder.tif")), 0);
    EXPECT_FALSE(creator.isOpen());
}

TEST_F(CorrigImageFile, DataTypeCodesMapByTypeNotByNumber)
{
    // Each code is paired with its GDAL type by name, so the test does not depend on the two
    // enumerations using the same numbers.
    const std::pair<ImageFile::DataType, GDALDataType> types[] = {
        {ImageFile::Byte, GDT_Byte},     {ImageFile::Int16, GDT_Int16},     {ImageFile::UInt16, GDT_UInt16},
        {ImageFile::Int32, GDT_Int32},   {ImageFile::UInt32, GDT_UInt32},   {ImageFile::Float32, GDT_Float32},
        {ImageFile::Float64, GDT_Float64}};
    for (const auto& [code, gdal] : types) {
        const std::string name = file("type" + std::to_string(code) + ".tif");
        {
            // The inner block ends the object's life, and with it the file is closed before GDAL
            // opens it independently.
            ImageFile made;
            made.create(name, 2, 2, 1, "GTiff", code, "");
            EXPECT_EQ(made.getDataType(), code);
        }
        GDALDatasetH written = GDALOpen(name.c_str(), GA_ReadOnly);
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(written, 1)), gdal) << code;
        GDALClose(written);
    }
}

TEST_F(CorrigImageFile, NotOpenFilesAnswerZeroOrRefuse)
{
    // Size, band count and name can be asked of a closed object and give zero or an empty string;
    // the calls in the table below throw instead.
    ImageFile closed;
    EXPECT_EQ(closed.getWidth(), 0);
    EXPECT_EQ(closed.getHeight(), 0);
    EXPECT_EQ(closed.getNumBands(), 0);
    EXPECT_EQ(closed.getFilename(), "");
    std::string text;
    int32_t number = 0;
    // The setGeoTransform() entry passes five values, a wrong length. The expected message is
    // still the one for a closed object, so the open check has to come before the length check.
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"setInfo", [&] { closed.setInfo("A", std::string("b")); }},
        {"getInfo", [&] { closed.getInfo("A", text); }},
        {"getInfo", [&] { closed.getInfo("A", number); }},
        {"getProjection", [&] { closed.getProjection(); }},
        {"setProjection", [&] { closed.setProjection(""); }},
        {"hasGeoTransform", [&] { closed.hasGeoTransform(); }},
        {"getGeoTransform", [&] { closed.getGeoTransform(); }},
        {"setGeoTransform", [&] { closed.setGeoTransform({1, 2, 3, 4, 5}); }},
    };
    for (const auto& [name, call] : cases)
        EXPECT_EQ(thrownMessage<ImageFileException>(call), "ImageFile::" + name + "() called on non-open object");
    // fill() words its message differently from the calls in the table, so it is checked apart
    // from them.
    EXPECT_EQ(thrownMessage<ImageFileException>([&] { closed.fill(0, 1, 0); }),
              "ImageFile::fill() called on non-open ImageFile");
}

TEST_F(CorrigImageFile, MetadataItemsAndGeoreferencing)
{
    ImageFile f(ramp, ImageFile::Update);
    // A missing key returns false and must leave the caller's variable alone, hence the start
    // values "kept" and 99.
    std::string text = "kept";
    int32_t number = 99;
    EXPECT_FALSE(f.getInfo("NOPE", text));
    EXPECT_FALSE(f.getInfo("NOPE", number));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(number, 99);

    // An integer is read from the front of the stored text: a leading blank is skipped and "12abc"
    // gives 12. Text without digits gives 0, yet the call returns true because the key exists.
    const std::pair<std::string, int32_t> integers[] = {{"42", 42}, {" -7", -7}, {"12abc", 12}, {"abc", 0}};
    for (const auto& [stored, value] : integers) {
        f.setInfo("N", stored);
        number = 99;
        EXPECT_TRUE(f.getInfo("N", number)) << stored;
        EXPECT_EQ(number, value) << stored;
    }
    // A key stored with an empty value is found, unlike a missing one, and overwrites the variable
    // with an empty string.
    f.setInfo("EMPTY", std::string());
    EXPECT_TRUE(f.getInfo("EMPTY", text));
    EXPECT_EQ(text, "");
    f.setInfo("K", std::string("first"));
    f.setInfo("K", std::string("second"));
    EXPECT_TRUE(f.getInfo("K", text));
    EXPECT_EQ(text, "second");

    EXPECT_EQ(f.getProjection(), "");
    bool ok = true;
    // Without georeferencing the getter returns 0, 1, 0, 0, 0, 1 and reports through the flag that
    // this is a default.
    EXPECT_EQ(f.getGeoTransform(&ok), (std::vector<double>{0, 1, 0, 0, 0, 1}));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(f.hasGeoTransform());
    // Setting exactly the default values succeeds but still counts as having no transform.
    // Changing the last value to -1 is enough to make it count.
    EXPECT_TRUE(f.setGeoTransform({0, 1, 0, 0, 0, 1}));
    EXPECT_FALSE(f.hasGeoTransform());
    EXPECT_TRUE(f.setGeoTransform({0, 1, 0, 0, 0, -1}));
    EXPECT_TRUE(f.hasGeoTransform());
    EXPECT_EQ(f.getGeoTransform(), (std::vector<double>{0, 1, 0, 0, 0, -1}));
    // One value too few and one too many are both refused, here with FatalException and not the
    // ImageFileException used for closed objects.
    for (const std::vector<double>& wrong : {std::vector<double>(5, 1.0), std::vector<double>(7, 1.0)})
        EXPECT_EQ(thrownMessage<Fenwar::FatalException>([&] { f.setGeoTransform(wrong); }),
                  "First arg to ImageFile::setGeoTransform() must be vector of length 6");
    // This is the last holder, so the count falls to zero and the object opened next reads the
    // items from disk.
    f.close();

    // The items reached the file.
    ImageFile again(ramp, ImageFile::ReadOnly);
    EXPECT_TRUE(again.getInfo("K", text));
    EXPECT_EQ(text, "second");
    EXPECT_TRUE(again.hasGeoTransform());
}

TEST_F(CorrigImageFile, NumericItemsAreWrittenAsPercentGInTheClassicLocale)
{
    // German number formatting uses a decimal comma, so formatting by the current locale would
    // store 2.5 as "2,5". The stored text must be the same under every locale.
    GermanLocale german;
    REQUIRE_GERMAN_LOCALE(german);
    ImageFile f(ramp, ImageFile::Update);
    // The format keeps six significant digits and drops trailing zeros: 4 stays "4", while 2e6
    // turns into "2e+06".
    const std::pair<double, std::string> cases[] = {{4, "4"}, {0, "0"}, {2.5, "2.5"}, {0.1, "0.1"}, {2e6, "2e+06"}};
    for (const auto& [value, stored] : cases) {
        f.setInfo("V", value);
        std::string text;
        ASSERT_TRUE(f.getInfo("V", text));
        EXPECT_EQ(text, stored);
    }
}

TEST_F(CorrigImageFile, FillWritesOneBandAndChecksIt)
{
    ImageFile f(ramp, ImageFile::Update);
    // Bands are counted from 0 here, so 1 is the middle band, and 3 is the first invalid number in
    // a file of three bands.
    f.fill(1, 255, 0);
    EXPECT_EQ(thrownMessage<ImageFileException>([&] { f.fill(3, 1, 0); }),
              "ImageFile::fill() called with invalid band 3");
    EXPECT_THROW(f.fill(-1, 1, 0), ImageFileException);
    ByteImage image;
    f.read(image, Window{});
    // Pixel i lies in column i % 16 and row i / 16. The outer bands must still hold the ramp, so a
    // fill that spills into a neighbouring band is caught.
    for (int i = 0; i < kWidth * kHeight; ++i) {
        ASSERT_EQ(image.getBand(0)[i], rampValue(0, i % kWidth, i / kWidth));
        ASSERT_EQ(image.getBand(1)[i], 255);
        ASSERT_EQ(image.getBand(2)[i], rampValue(2, i % kWidth, i / kWidth));
    }
}

TEST_F(CorrigImageFile, TraceLinesAppearOnlyWithKind16)
{
    CaptureHandler capture;
    {
        // The scope is set before the file is opened and outlives it, so opening, setting an item
        // and closing all run under the default mask.
        Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kDefaultMask, &capture);
        ImageFile f(ramp, ImageFile::Update);
        f.setInfo("A", std::string("b"));
    }
    EXPECT_EQ(capture.text(), "");

    // Declared before the files below, so their closing at the end of the test still happens while
    // the handler is in place; capture is older still and outlives both.
    Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kDefaultMask | 16, &capture);
    ImageFile f(ramp, ImageFile::Update);
    ImageFile g(ramp, ImageFile::ReadOnly);
    // Opening writes trace lines as well; they are dropped so that the comparison starts at
    // setInfo().
    capture.pieces.clear();
    f.setInfo("A", std::string("b"));
    f.fill(0, 3, 0);
    g.close();
    // The second close finds nothing open and writes no trace, which is why the expected text
    // holds a single closing message. Its count of 2 stands for f and g.
    g.close();
    EXPECT_EQ(capture.text(), "ImageFile::setInfo() invoked on " + ramp + " with key A\n" +
                                  "ImageFile::setInfo() for " + ramp + " exited\n" +
                                  "ImageFile::fill() invoked on " + ramp + "\n" + "ImageFile::fill() for " + ramp +
                                  "exited\n" + "ImageFile::close() called on " + ramp + "\n" +
                                  "Reference count before closing is 2\n");
    for (const auto& piece : capture.pieces)
        EXPECT_EQ(piece.first, 16u);

    capture.pieces.clear();
    // Object f still holds the ramp, so this open joins it and reports a count of 2. The other
    // name has no holder yet and takes the first-time path, which reports no count.
    ImageFile shared(ramp, ImageFile::ReadOnly);
    const std::string other = file("traced.tif");
    ASSERT_TRUE(writeRampTiff(other, 2, 2, 1));
    ImageFile first(other, ImageFile::ReadOnly);
    EXPECT_EQ(capture.text(), "ImageFile::open() called for " + ramp + " with handle " + ramp + "\n" +
                                  "File already open - creating shared handle\nReference count is now 2\n" +
                                  "ImageFile::open() called for " + other + " with handle " + other + "\n" +
                                  "First time opening file...\n");
}

TEST_F(CorrigImageFile, ThreadsSharingOneDatasetAreSerialisedByTheGlobalLock)
{
    // GDAL datasets are not safe for concurrent use; every operation of every holder runs under
    // the one lock, so threads that open, read and close one shared file all read it whole.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Odd threads ask for read-only and even ones for update access; both can share because a
    // dataset is opened for update where the file allows it. The loop variable t is captured by
    // value since it changes while threads run; the rest is captured by reference and lives until
    // the joins.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                ImageFile f(ramp, t % 2 ? ImageFile::ReadOnly : ImageFile::Update);
                ByteImage image;
                // A width of 0 takes whole rows and a depth of 0 all bands, while the height of 1
                // picks a single row that moves on with i and wraps after 12.
                f.read(image, Window{0, i % kHeight, 0, 0, 1, 0});
                for (int x = 0; x < kWidth; ++x)
                    if (image.getBand(2)[x] != rampValue(2, x, i % kHeight))
                        ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // After the joins every holder is destroyed, so any count left over would mean an open or
    // close was lost between threads.
    EXPECT_EQ(ImageFile::referenceCount(ramp), 0);
}
