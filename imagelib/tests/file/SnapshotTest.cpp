/*
 * Checks saveSnapshot by writing small pictures into a temporary folder and reading them back with
 * libtiff and libjpeg directly. Pictures and profiles come from fixed formulas, so a result can be
 * compared byte for byte, or by mean error for JPEG. The readers give an empty optional when a
 * file cannot be opened or decoded. The Snapshot fixture holds the client context, whose messenger
 * supplies the error code and text that the failure tests examine. Format 0 is plain TIFF, 1 is
 * LZW TIFF, 2 and the higher numbers tried here are JPEG, and a negative number is refused.
 */
#include "file/Snapshot.h"

#include "FileTestSupport.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <tiffio.h>

namespace fs = std::filesystem;

namespace {

// A smooth picture with some detail, so JPEG keeps it close and LZW differencing has work.
std::vector<uint8_t> picture(int width, int height)
{
    std::vector<uint8_t> p(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* q = &p[(size_t(y) * width + x) * 3];
            // Red and green ramp from 0 to 255 across the width and the height. The max keeps a
            // picture one pixel wide or high from dividing by zero.
            q[0] = uint8_t(x * 255 / std::max(1, width - 1));
            q[1] = uint8_t(y * 255 / std::max(1, height - 1));
            // Blue wraps once x + y reaches 128: at (99, 60) the value 318 is stored as 62. The 70
            // x 45 JPEG picture stops at 113 * 2 = 226 and has no such jump.
            q[2] = uint8_t((x + y) * 2);
        }
    return p;
}

// Makes repeatable bytes without any ICC structure. The i / 251 term shifts the pattern, so bytes
// 256 apart differ and a lost or swapped chunk shows in a comparison: byte 0 is 0, byte 256 is
// 7936 + 1, stored as 1.
std::vector<uint8_t> profileBytes(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 31 + i / 251);
    return v;
}

// Sorted because directory_iterator promises no order. Tests compare the whole list, so a
// temporary file left beside the snapshot makes them fail.
std::vector<std::string> folderEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Reading back ----

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// TIFFGetField leaves its target alone when a tag is absent, so the starting values mark missing
// tags: 99 for subfileType, where 0 is a real value, and 0 for the other numbers.
struct TiffFile {
    uint32_t width = 0, height = 0, imageDepth = 0, subfileType = 99, rowsPerStrip = 0, defaultRows = 0;
    uint16_t bits = 0, samples = 0, compression = 0, predictor = 0, photometric = 0, planar = 0;
    uint32_t strips = 0;
    std::optional<std::string> description;
    std::optional<std::vector<uint8_t>> profile;
    std::vector<uint8_t> pixels;
};

std::optional<TiffFile> readTiff(const fs::path& path)
{
    std::unique_ptr<TIFF, TiffClose> tif(TIFFOpen(path.c_str(), "r"));
    if (!tif)
        return std::nullopt;
    TIFF* t = tif.get();
    TiffFile f;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetField(t, TIFFTAG_IMAGEDEPTH, &f.imageDepth);
    TIFFGetField(t, TIFFTAG_SUBFILETYPE, &f.subfileType);
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &f.rowsPerStrip);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &f.compression);
    TIFFGetField(t, TIFFTAG_PREDICTOR, &f.predictor);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &f.photometric);
    TIFFGetField(t, TIFFTAG_PLANARCONFIG, &f.planar);
    f.strips = TIFFNumberOfStrips(t);
    f.defaultRows = TIFFDefaultStripSize(t, 0);
    // The description and profile pointers belong to the TIFF handle, so both are copied before it
    // closes.
    const char* text = nullptr;
    if (TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text) && text)
        f.description = std::string(text);
    uint32_t length = 0;
    const void* data = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &length, &data) && data)
        f.profile = std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    // Room for three 8-bit samples per pixel. Strips are decoded one after another, each limited
    // to the space that remains, so a longer file cannot write past the end.
    f.pixels.resize(size_t(f.width) * f.height * 3);
    size_t offset = 0;
    for (uint32_t s = 0; s < f.strips; ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(t, s, f.pixels.data() + offset, tmsize_t(f.pixels.size() - offset));
        if (n < 0)
            return std::nullopt;
        offset += size_t(n);
    }
    // Too few decoded bytes would leave zeros at the end that could pass for black pixels.
    if (offset != f.pixels.size())
        return std::nullopt;
    return f;
}

struct JpegFile {
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> pixels;
    std::optional<std::vector<uint8_t>> profile;
    std::vector<unsigned> lumaTable; // the first quantisation table, natural order
};

// pub must stay the first member: cinfo->err points at it, and jpegFail casts that pointer to the
// whole struct to reach the jump buffer.
struct JpegFailure {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which would end the test process. libjpeg expects this
// handler not to return, so it jumps to the setjmp in decodeJpeg, which then returns false.
void jpegFail(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

// Reads the file with libjpeg; no C++ objects live across the jump.
bool decodeJpeg(FILE* file, jpeg_decompress_struct* d, JpegFailure* err, uint8_t** pixels, JOCTET** icc,
                unsigned* iccLength, unsigned* table)
{
    d->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = &jpegFail;
    // Results go through pointers to the caller's variables, because locals changed after setjmp
    // have no defined value after the jump. The caller can therefore free what was allocated
    // before a failure.
    if (setjmp(err->jump))
        return false;
    jpeg_create_decompress(d);
    jpeg_stdio_src(d, file);
    // Must come before jpeg_read_header, since libjpeg skips APP2 markers unless told to keep
    // them. jpeg_read_icc_profile later joins the kept pieces into one malloc'd buffer.
    jpeg_save_markers(d, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(d, TRUE);
    jpeg_read_icc_profile(d, icc, iccLength);
    for (int i = 0; i < DCTSIZE2; ++i)
        table[i] = d->quant_tbl_ptrs[0]->quantval[i];
    jpeg_start_decompress(d);
    *pixels = static_cast<uint8_t*>(std::malloc(size_t(d->output_width) * d->output_height * d->output_components));
    while (d->output_scanline < d->output_height) {
        JSAMPROW row = *pixels + size_t(d->output_scanline) * d->output_width * d->output_components;
        jpeg_read_scanlines(d, &row, 1);
    }
    jpeg_finish_decompress(d);
    return true;
}

std::optional<JpegFile> readJpeg(const fs::path& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    // Zeroed so that jpeg_destroy_decompress can run even when jpeg_create_decompress failed:
    // without a memory manager it has nothing to release.
    jpeg_decompress_struct d{};
    JpegFailure err{};
    uint8_t* pixels = nullptr;
    JOCTET* icc = nullptr;
    unsigned iccLength = 0;
    unsigned table[DCTSIZE2] = {};
    const bool ok = decodeJpeg(file, &d, &err, &pixels, &icc, &iccLength, table);
    std::optional<JpegFile> result;
    if (ok) {
        JpegFile f;
        f.width = int(d.output_width);
        f.height = int(d.output_height);
        f.components = d.output_components;
        f.pixels.assign(pixels, pixels + size_t(f.width) * f.height * f.components);
        if (icc)
            f.profile = std::vector<uint8_t>(icc, icc + iccLength);
        f.lumaTable.assign(table, table + DCTSIZE2);
        result = std::move(f);
    }
    jpeg_destroy_decompress(&d);
    std::free(pixels);
    std::free(icc);
    std::fclose(file);
    return result;
}

// The luminance table libjpeg makes for a quality, without forcing baseline values.
std::vector<unsigned> lumaTableFor(int quality)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_RGB;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    // With FALSE, entries may exceed 255 at low qualities. At quality 1 libjpeg scales its base
    // table by 50, so an entry of 16 becomes 800; TRUE would cap it at 255 and give a different
    // table.
    jpeg_set_quality(&c, quality, FALSE);
    std::vector<unsigned> t(c.quant_tbl_ptrs[0]->quantval, c.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
    jpeg_destroy_compress(&c);
    return t;
}

class Snapshot : public fixture::TempEnvTest {
protected:
    fs::path folder() const { return env.path("shots"); }
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fs::create_directories(folder());
    }
    int code() const { return context.messenger.getLastErrorCode(); }
    std::string text() const { return context.messenger.getLastErrorText().str(); }

    cClientContext context;
};

// ---- TIFF ----

struct TiffCase {
    const char* name;
    int format;
    int width, height;
    const char* description;
    size_t profileLength;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const TiffCase& c, std::ostream* os)
{
    *os << c.name;
}

class SnapshotTiff : public Snapshot, public ::testing::WithParamInterface<TiffCase> {};

TEST_P(SnapshotTiff, ReadsBackWithItsTagsAndPixels)
{
    const TiffCase& c = GetParam();
    const auto pixels = picture(c.width, c.height);
    const auto profile = profileBytes(c.profileLength);
    const fs::path path = folder() / "view.tif";
    ASSERT_TRUE(saveSnapshot(context, path.c_str(), pixels.data(), c.width, c.height, c.format, 80, c.description,
                             c.profileLength ? profile.data() : nullptr, int(c.profileLength)))
        << text();
    EXPECT_EQ(code(), 0);

    const auto f = readTiff(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->subfileType, 0u);
    EXPECT_EQ(f->width, uint32_t(c.width));
    EXPECT_EQ(f->height, uint32_t(c.height));
    EXPECT_EQ(f->imageDepth, 1u);
    EXPECT_EQ(f->bits, 8);
    EXPECT_EQ(f->samples, 3);
    EXPECT_EQ(f->compression, c.format == 1 ? COMPRESSION_LZW : COMPRESSION_NONE);
    EXPECT_EQ(f->predictor, c.format == 1 ? PREDICTOR_HORIZONTAL : 0); // no tag without compression
    EXPECT_EQ(f->photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(f->planar, PLANARCONFIG_CONTIG);
    // The library's default strip size, also where it exceeds the picture's height.
    EXPECT_EQ(f->rowsPerStrip, f->defaultRows);
    // Rounds up for a partial last strip. With libtiff's usual 8 KiB strips, a row of 100 pixels
    // takes 300 bytes, so a strip has 8192 / 300 = 27 rows and 61 rows need (61 + 26) / 27 = 3
    // strips.
    EXPECT_EQ(f->strips, (uint32_t(c.height) + f->rowsPerStrip - 1) / f->rowsPerStrip);
    // Both forms are lossless.
    EXPECT_EQ(f->pixels, pixels);
    // A null and an empty description both mean that the tag is absent, not that it is empty.
    if (c.description && *c.description)
        EXPECT_EQ(f->description, std::string(c.description));
    else
        EXPECT_FALSE(f->description);
    if (c.profileLength)
        EXPECT_EQ(f->profile, profile);
    else
        EXPECT_FALSE(f->profile);
    EXPECT_EQ(folderEntries(folder()), std::vector<std::string>{"view.tif"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotTiff,
    ::testing::Values(
        // 100 pixels wide: several strips, the last one partial.
        TiffCase{"Plain", 0, 100, 61, "Snapshot of slide; AppMag = 20", 0},
        TiffCase{"LzwWithProfile", 1, 100, 61, "Snapshot 0.25", 3000},
        TiffCase{"EmptyDescription", 1, 7, 3, "", 0}, TiffCase{"NoDescription", 0, 7, 3, nullptr, 0},
        TiffCase{"OnePixel", 1, 1, 1, "x", 128}, TiffCase{"OneRow", 0, 300, 1, "row", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- JPEG ----

TEST_F(Snapshot, JpegReadsBackCloseWithItsProfile)
{
    // Neither side is a multiple of 8, so the last blocks hold padding that must not show up in
    // the decoded picture.
    const int w = 70, h = 45;
    const auto pixels = picture(w, h);
    // Three APP2 markers: 65519 + 65519 + the rest.
    const auto profile = profileBytes(150000);
    const fs::path path = folder() / "view.jpg";
    ASSERT_TRUE(saveSnapshot(context, path.c_str(), pixels.data(), w, h, kSnapshotJpeg, 95, "ignored", profile.data(),
                             int(profile.size())))
        << text();
    const auto f = readJpeg(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, w);
    EXPECT_EQ(f->height, h);
    EXPECT_EQ(f->components, 3);
    EXPECT_EQ(f->profile, profile);
    double error = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
        error += std::abs(int(f->pixels[i]) - int(pixels[i]));
    EXPECT_LT(error / double(pixels.size()), 6.0);
}

TEST_F(Snapshot, JpegQualityOutsideOneToHundredBecomesFifty)
{
    const auto pixels = picture(16, 16);
    struct Case {
        int format, quality, used;
    };
    // libjpeg by itself would turn 0 into 1 and 101 into 100, so a table for 50 shows that
    // saveSnapshot replaced the quality. 1 and 100 are the ends of the accepted range, and formats
    // 3 and 5 give JPEG as well.
    for (const Case c : {Case{2, 0, 50}, Case{2, 101, 50}, Case{5, -3, 50}, Case{2, 100, 100}, Case{2, 1, 1},
                         Case{3, 75, 75}}) {
        const fs::path path = folder() / "q.jpg";
        ASSERT_TRUE(saveSnapshot(context, path.c_str(), pixels.data(), 16, 16, c.format, c.quality, nullptr, nullptr, 0))
            << c.quality << ": " << text();
        const auto f = readJpeg(path);
        ASSERT_TRUE(f);
        // The file does not store the quality as such, so its quantisation table is compared
        // instead.
        EXPECT_EQ(f->lumaTable, lumaTableFor(c.used)) << "quality " << c.quality;
        EXPECT_FALSE(f->profile);
    }
}

// ---- The image file's profile ----

TEST_F(Snapshot, EmbedsTheSlideProfileOnlyWhenAskedAndPresent)
{
    auto connection = filetest::localConnection("/slides/a.tif");
    filetest::ModelFile file(connection.get());
    const auto pixels = picture(5, 4);
    const fs::path path = folder() / "s.tif";

    // A profile is asked for but the file object has none: the save still succeeds, without the
    // tag.
    ASSERT_TRUE(saveSnapshot(context, file, path.c_str(), pixels.data(), 5, 4, kSnapshotTiff, 0, nullptr, true));
    EXPECT_FALSE(readTiff(path)->profile); // the slide has none

    const auto profile = profileBytes(500);
    file.iccProfile = std::make_unique<uint8_t[]>(profile.size());
    std::copy(profile.begin(), profile.end(), file.iccProfile.get());
    file.iccProfileLength = int(profile.size());
    // From here the profile exists, and the last argument alone decides whether it is embedded.
    ASSERT_TRUE(saveSnapshot(context, file, path.c_str(), pixels.data(), 5, 4, kSnapshotTiffLzw, 0, nullptr, false));
    EXPECT_FALSE(readTiff(path)->profile);
    ASSERT_TRUE(saveSnapshot(context, file, path.c_str(), pixels.data(), 5, 4, kSnapshotTiffLzw, 0, nullptr, true));
    EXPECT_EQ(readTiff(path)->profile, profile);

    const fs::path jpg = folder() / "s.jpg";
    ASSERT_TRUE(saveSnapshot(context, file, jpg.c_str(), pixels.data(), 5, 4, kSnapshotJpeg, 90, nullptr, true));
    EXPECT_EQ(readJpeg(jpg)->profile, profile);
}

// ---- Replacing and failing ----

TEST_F(Snapshot, ReplacesAnEarlierSnapshotAndKeepsItsMode)
{
    const fs::path path = folder() / "same.tif";
    const auto first = picture(9, 9), second = picture(4, 2);
    ASSERT_TRUE(saveSnapshot(context, path.c_str(), first.data(), 9, 9, 1, 0, "first", nullptr, 0));
    // 0640 differs from the 0644 a new file usually gets, so the check below can tell a kept mode
    // from a fresh one.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(saveSnapshot(context, path.c_str(), second.data(), 4, 2, 0, 0, "second", nullptr, 0));
    const auto f = readTiff(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 4u);
    EXPECT_EQ(f->description, "second");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(folderEntries(folder()), std::vector<std::string>{"same.tif"});
}

TEST_F(Snapshot, FailedWriteLeavesTheEarlierFileAndNoLeftovers)
{
    const fs::path path = folder() / "keep.jpg";
    const auto small = picture(8, 8);
    ASSERT_TRUE(saveSnapshot(context, path.c_str(), small.data(), 8, 8, 2, 80, nullptr, nullptr, 0));
    const auto before = fixture::readFile(path);

    // Wider than JPEG allows: libjpeg refuses it after the file was opened.
    const int tooWide = 70000;
    const std::vector<uint8_t> row(size_t(tooWide) * 3, 128);
    EXPECT_FALSE(saveSnapshot(context, path.c_str(), row.data(), tooWide, 1, 2, 80, nullptr, nullptr, 0));
    EXPECT_EQ(code(), 151);
    // rfind with position 0 is a prefix test. The number after errno= is left open, because
    // libjpeg's refusal is not a system error.
    EXPECT_EQ(text().rfind("cKov:JPEG snapshot write failed: " + path.string() + ", errno=", 0), 0u) << text();
    EXPECT_EQ(fixture::readFile(path), before);
    EXPECT_EQ(folderEntries(folder()), std::vector<std::string>{"keep.jpg"});
}

struct OpenFailure {
    const char* name;
    int format;
    int code;
    const char* prefix;
};

void PrintTo(const OpenFailure& c, std::ostream* os)
{
    *os << c.name;
}

class SnapshotOpenFailure : public Snapshot, public ::testing::WithParamInterface<OpenFailure> {
protected:
    // Saves a 2 x 2 picture and checks the open failure with the errno it must carry.
    void expectOpenFailure(const std::string& path, int error, const uint8_t* pixels, int width, int height,
                           int format)
    {
        const OpenFailure& c = GetParam();
        // Several failures run in one test, so the previous error is cleared to make sure that the
        // code and text come from this call.
        context.messenger.clearError();
        EXPECT_FALSE(saveSnapshot(context, path.c_str(), pixels, width, height, format, 50, nullptr, nullptr, 0));
        EXPECT_EQ(code(), c.code);
        // The label before the number depends on the code: for ENOENT the TIFF text ends in ",
        // error=2" and the JPEG text in ", errno=2".
        EXPECT_EQ(text(), std::string("cKov:") + c.prefix + path + (c.code == 150 ? ", error=" : ", errno=") +
                              std::to_string(error));
    }
};

TEST_P(SnapshotOpenFailure, ReportsThePathAndTheSystemError)
{
    const OpenFailure& c = GetParam();
    const auto pixels = picture(2, 2);
    expectOpenFailure((folder() / "missing" / "a.out").string(), ENOENT, pixels.data(), 2, 2, c.format);
    expectOpenFailure(folder().string(), EISDIR, pixels.data(), 2, 2, c.format);
    // Bad parameters are refused before any file is made.
    const std::string path = (folder() / "bad.out").string();
    expectOpenFailure(path, EINVAL, nullptr, 2, 2, c.format);
    expectOpenFailure(path, EINVAL, pixels.data(), 0, 2, c.format);
    expectOpenFailure(path, EINVAL, pixels.data(), 2, -1, c.format);
    // An empty path counts as a bad parameter; the system's own answer to opening it would be
    // ENOENT.
    expectOpenFailure("", EINVAL, pixels.data(), 2, 2, c.format);
    EXPECT_TRUE(folderEntries(folder()).empty());

    if (::geteuid() != 0) { // root may write anything
        const fs::path locked = folder() / "locked.out";
        ASSERT_TRUE(fixture::writeFile(locked, "old"));
        ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
        // Replacing a file by rename needs write permission on the folder alone, so EACCES here
        // shows that the file's own mode is respected too.
        expectOpenFailure(locked.string(), EACCES, pixels.data(), 2, 2, c.format);
        EXPECT_EQ(fixture::readFile(locked), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SnapshotOpenFailure,
                         ::testing::Values(OpenFailure{"Tiff", 0, 150, "TIFF snapshot open failed: "},
                                           OpenFailure{"TiffLzw", 1, 150, "TIFF snapshot open failed: "},
                                           OpenFailure{"Jpeg", 2, 151, "JPEG snapshot open failed: "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Snapshot, NegativeFormatIsRefused)
{
    const auto pixels = picture(2, 2);
    const fs::path path = folder() / "neg.out";
    // Picture, size and path are good, so the format alone causes the refusal. It carries 150, the
    // code of the TIFF failures.
    EXPECT_FALSE(saveSnapshot(context, path.c_str(), pixels.data(), 2, 2, -1, 50, nullptr, nullptr, 0));
    EXPECT_EQ(code(), 150);
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
