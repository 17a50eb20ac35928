// Directory browsing and pictures and attributes of files that are not open.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/DispatchTable.h"
#include "platform/com/HResult.h"
#include "viewport/tests/control/ViewportTestSupport.h"

namespace {

using viewporttest::ViewportTest;

class ViewportDirectoryTest : public ViewportTest {
protected:
    // Writes a two-level slide below the temporary folder and returns its full path. The embedded
    // thumbnail has a quarter of each side, so 640 x 480 gives 160 x 120. A failed write is only
    // an `EXPECT`, since gtest's `ASSERT` macros cannot be used in a function that returns a
    // value.
    std::string slideAt(const std::string& relative, int width, int height)
    {
        fixture::SlidePlan layout;
        layout.width = width;
        layout.height = height;
        layout.levels = 2;
        layout.compression = fixture::TiffCompression::Lzw;
        // The relative path makes each slide's description differ, so texts read from the wrong
        // file would not match.
        layout.description = "Biopsy " + relative + "|AppMag = 20";
        fixture::PicturePlan thumbnail;
        thumbnail.width = width / 4;
        thumbnail.height = height / 4;
        layout.thumbnail = thumbnail;
        const std::filesystem::path path = env.path(relative);
        // The parent folder is created first, so callers can name a file in a folder that does not
        // exist yet.
        std::filesystem::create_directories(path.parent_path());
        std::string error;
        EXPECT_TRUE(fixture::writeSlide(path, layout, &error)) << error;
        return path.string();
    }

    QString folder() const { return QString::fromStdString(env.path("slides").string()); }
};

TEST_F(ViewportDirectoryTest, ListsTheFolderAndDescribesItsEntries)
{
    slideAt("slides/a.kvd", 640, 480);
    slideAt("slides/b.kvd", 320, 200);
    CViewportCtrl control;
    const int16_t count = control.Directory(folder());
    // A lower bound, because the listing may hold more than the two slides. For the same reason
    // the loop below searches by name and assumes no position.
    ASSERT_GE(count, 2);
    EXPECT_EQ(control.ErrorCode(), 0);
    EXPECT_FALSE(control.DirPath().isEmpty());

    int found = 0;
    for (int16_t i = 0; i < count; ++i) {
        if (control.DirEntName(i).endsWith("b.kvd")) {
            ++found;
            EXPECT_EQ(control.DirEntWidth(i), 320);
            EXPECT_EQ(control.DirEntHeight(i), 200);
            EXPECT_GT(control.DirEntSize(i), 0.0f);
            // Only the width is asked for, with 0 as the height. The stored thumbnail of this
            // slide is 80 x 50, so a width of 40 also shows that the picture was scaled.
            const QImage thumbnail = control.DirEntThumbnail(i, 40, 0);
            ASSERT_FALSE(thumbnail.isNull());
            EXPECT_EQ(thumbnail.width(), 40);
        }
    }
    // Without this count the test would pass even if no entry matched and the checks in the loop
    // never ran.
    EXPECT_EQ(found, 1);

    // A new file appears on the next reading.
    slideAt("slides/c.kvd", 100, 100);
    // The folder is not named again: the control has to remember it from `Directory` and count one
    // entry more than before.
    EXPECT_EQ(control.DirUpdate(), count + 1);
}

TEST_F(ViewportDirectoryTest, OutOfRangeEntriesGiveNothingAndLeaveTheError)
{
    slideAt("slides/a.kvd", 640, 480);
    CViewportCtrl control;
    const int16_t count = control.Directory(folder());
    ASSERT_GE(count, 1);
    // An earlier error is planted so that the lookups below can be seen neither to clear nor to
    // replace it.
    control.SetError(7, "%s", "earlier");
    // Valid entries run from 0 to count - 1, so `count` is the first index past the end; the
    // others are a negative index and the largest 16-bit one.
    for (int16_t index : {count, int16_t(-1), int16_t(32767)}) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(control.DirEntThumbnail(index, 40, 40).isNull());
        EXPECT_TRUE(control.DirEntLabel(index, 40, 40).isNull());
        EXPECT_TRUE(control.DirEntMacro(index, 40, 40).isNull());
        EXPECT_EQ(control.DirEntName(index), "");
        EXPECT_EQ(control.DirEntWidth(index), 0);
    }
    EXPECT_EQ(control.ErrorCode(), 7);

    // Through the late-bound face an entry picture gives a null picture, a file picture raises.
    std::vector<QVariant> entry{QVariant(count), QVariant(40), QVariant(40)};
    const auto none = com::invoke(control, "DirEntThumbnail", com::InvokeKind::PropertyGet, entry);
    EXPECT_EQ(none.hr, com::S_OK);
    std::vector<QVariant> file{QString::fromStdString(env.path("absent.tif").string()), QVariant(40), QVariant(40)};
    // The same kind of request by file path reports the missing file as an error code instead of a
    // null picture.
    EXPECT_EQ(com::invoke(control, "ImageThumbnail", com::InvokeKind::PropertyGet, file).hr, com::CTL_E_FILENOTFOUND);
}

TEST_F(ViewportDirectoryTest, RefusedAndMissingFolders)
{
    CViewportCtrl control;
    EXPECT_EQ(control.Directory(QString::fromStdString(env.path("absent").string())), -1);
    // The override comes after the first call, so the -1 above is due to the missing folder alone.
    // The slide written next makes the folder exist, which leaves the screen depth as the reason
    // for the second refusal.
    control.setScreenDepthOverride(16);
    slideAt("slides/a.kvd", 64, 64);
    EXPECT_EQ(control.Directory(folder()), -1);
    EXPECT_EQ(control.ErrorCode(), 1002);
    EXPECT_EQ(control.ErrorMessage(), QString("Insufficient screen color depth, 24-bit or greater required"));
}

TEST_F(ViewportDirectoryTest, AttributesAndPicturesOfAnUnopenedFile)
{
    const std::string path = slideAt("slides/a.kvd", 640, 480);
    CViewportCtrl control;
    int32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0;
    QString title, description;
    // The texts and numbers come back through the reference arguments, and the control must not
    // count as open afterwards.
    ASSERT_TRUE(control.ImageAttributes(QString::fromStdString(path), width, height, tileWidth, tileHeight, title,
                                        description));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // `slideAt` sets no tile size, so 256 is what the slide writer uses when the plan leaves it
    // out.
    EXPECT_EQ(tileWidth, 256);
    EXPECT_EQ(tileHeight, 256);
    EXPECT_FALSE(control.mainClient().IsOpen());

    // A second control opens the same file, and its title and description serve as the expected
    // values, so the test does not need to know how the description is split.
    CViewportCtrl viewer;
    showAt(viewer, 100, 100);
    ASSERT_TRUE(viewer.Open(QString::fromStdString(path)));
    EXPECT_EQ(title, viewer.ImageTitle());
    EXPECT_EQ(description, viewer.ImageDescription());

    const QImage thumbnail = control.ImageThumbnail(QString::fromStdString(path), 64, 0);
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(thumbnail.width(), 64);

    const std::string absent = env.path("absent.tif").string();
    EXPECT_FALSE(control.ImageAttributes(QString::fromStdString(absent), width, height, tileWidth, tileHeight, title,
                                         description));
    EXPECT_NE(control.ErrorCode(), 0);
    EXPECT_FALSE(control.ErrorMessage().isEmpty());
    // The client fills the caller's numbers itself: a file it never found leaves them as they were.
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(tileWidth, 256);
    EXPECT_EQ(tileHeight, 256);
}

} // namespace

namespace {

// The title and the description of an unopened file hold up to 255 characters, whatever bytes
// each character takes.
TEST_F(ViewportDirectoryTest, AttributeTextsHoldUpTo255Characters)
{
    struct Case {
        int letters;  // two-byte letters before the magnification part
        int expected; // characters that come back
    };
    const std::string tail = "|AppMag = 20";
    // The tail has 12 characters. With 200 letters the text is 212 characters but 412 bytes, so a
    // limit counted in bytes would cut it. With 300 letters it is 312 characters and has to come
    // back as 255.
    for (const Case c : {Case{200, 200 + int(tail.size())}, Case{300, 255}}) {
        SCOPED_TRACE(c.letters);
        std::string letters;
        for (int i = 0; i < c.letters; ++i)
            letters += "\xC3\xA9"; // e with an acute accent
        fixture::SlidePlan layout;
        layout.width = 64;
        layout.height = 64;
        layout.levels = 1;
        layout.compression = fixture::TiffCompression::Lzw;
        layout.description = letters + tail;
        // The letter count goes into the file name, so the second case does not overwrite the
        // first slide.
        const std::filesystem::path path = env.path("long" + std::to_string(c.letters) + ".kvd");
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, layout, &error)) << error;

        CViewportCtrl control;
        int32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0;
        QString title, description;
        ASSERT_TRUE(control.ImageAttributes(QString::fromStdString(path.string()), width, height, tileWidth,
                                            tileHeight, title, description));
        const QString whole = QString::fromStdString(layout.description);
        EXPECT_EQ(description.size(), c.expected);
        // In the long case the cut falls inside the letters, so the whole tail is lost; in the
        // short case `left` gives the full text.
        EXPECT_TRUE(description == whole.left(c.expected));
    }
}

} // namespace
