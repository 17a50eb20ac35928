/*
 * Writes the slide as a folder of separate JPEG tiles with ini files that place each tile in stage
 * coordinates. create tests whether a folder can take files, and begin settles the folder and sets
 * top_ and middle_, on which the tile names depend. encodeBlock compresses a tile in memory and
 * writeBlock saves it under the name from blockName. finish writes the ini files, title, page,
 * pictures and colour profile. blockNumber and blockPosition are inverses, and the ini sections
 * rely on this to match the file names. outputSize grows with each file saved.
 */
#include "output/cOutputFilePtm.h"

#include "client/cKov.h"
#include "file/DescriptionFields.h"
#include "output/OutputHelpers.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <jpeglib.h>

#include "base/cMessenger.h"

namespace fs = std::filesystem;

namespace {

// One JFIF picture in memory (rows `stride` bytes apart); false when libjpeg failed (logged).
struct MemoryJpeg {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // Holds the jump target that compress sets and the messenger that encodeJpeg fills in
    // beforehand.
    cJpegRecovery recovery;
    // Allocated by libjpeg through jpeg_mem_dest and owned here, so it is released with std::free
    // after the compressor is destroyed.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool created = false;
    // The step a libjpeg failure interrupted: "start", "write" or "finish".
    const char* volatile stage = "start";
    ~MemoryJpeg()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

// Keeps the setjmp frame apart from everything that needs a destructor. A longjmp skips
// destructors in the frames it leaves, so the MemoryJpeg lives in the caller and this function
// declares only plain values. Inlining would merge the two frames again.
[[gnu::noinline]] bool compress(MemoryJpeg& j, const uint8_t* pixels, int width, int height, size_t stride,
                                int quality)
{
    j.cinfo.err = cMessenger::installJpegHooks(&j.err);
    // The recovery record and the jump target must be in place before jpeg_create_compress, since
    // that call can already fail.
    j.cinfo.client_data = &j.recovery;
    // Returns 0 on the direct call; a libjpeg failure in any later step comes back here with a
    // nonzero value, and stage tells how far it got.
    if (setjmp(j.recovery.jump)) {
        j.created = false;
        return false;
    }
    jpeg_create_compress(&j.cinfo);
    j.created = true;
    j.cinfo.client_data = &j.recovery;
    jpeg_mem_dest(&j.cinfo, &j.buffer, &j.size);
    j.cinfo.image_width = static_cast<JDIMENSION>(width);
    j.cinfo.image_height = static_cast<JDIMENSION>(height);
    j.cinfo.input_components = 3;
    j.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&j.cinfo);
    // FALSE lets quantisation values exceed 255 at very low qualities instead of clamping them to
    // the baseline range.
    jpeg_set_quality(&j.cinfo, quality, FALSE);
    jpeg_start_compress(&j.cinfo, TRUE);
    j.stage = "write";
    for (int y = 0; y < height; ++y) {
        // Rows are found by stride and not by width, so a cut edge tile can be read straight out
        // of its full tile buffer.
        JSAMPROW row = const_cast<uint8_t*>(pixels + size_t(y) * stride);
        jpeg_write_scanlines(&j.cinfo, &row, 1);
    }
    j.stage = "finish";
    // The buffer pointer and size are final only after this call, so encodeJpeg copies them only
    // when compress returns true.
    jpeg_finish_compress(&j.cinfo);
    return true;
}

// `stage` names the step that failed when the answer is false.
bool encodeJpeg(const uint8_t* pixels, int width, int height, size_t stride, int quality, cMessenger* messenger,
                cCodedBytes& out, const char*& stage)
{
    MemoryJpeg j;
    j.recovery.messenger = messenger;
    const bool done = compress(j, pixels, width, height, stride, quality);
    // Copied before j goes out of scope; the pointer itself refers to a string literal and stays
    // valid.
    stage = j.stage;
    if (!done || !j.buffer)
        return false;
    out.assign(j.buffer, j.buffer + j.size);
    return true;
}

} // namespace

cOutputFilePtm::cOutputFilePtm(cPemBody& body) : cOutputFile(body) {}

// Stage units per base pixel, 80 divided by the magnification: 20 gives 4, 40 gives 2, and
// anything above 80 is held at 1 because the division would give 0. An unknown magnification
// counts as 20.
int cOutputFilePtm::stageUnit() const
{
    int16_t magnification = 0;
    float mpp = 0;
    parseMagnification(body_.descriptionFields.c_str(), body_.fileName.c_str(), &magnification, &mpp, nullptr);
    const int a = magnification > 0 ? magnification : 20;
    return std::max(1, 80 / a);
}

std::string cOutputFilePtm::alternativeFolder() const
{
    return body_.temporaryPath(fs::path(body_.outputPath).filename().string());
}

// Tries a real open, which tells more than looking at permissions. Append mode creates a missing
// file but keeps the content of an existing one. error has a meaning only when the answer is
// false.
bool cOutputFilePtm::canAppendSlideScan(const std::string& where, int& error)
{
    errno = 0;
    std::FILE* file = std::fopen((where + "/SlideScan.ini").c_str(), "a");
    // Saved at once, before another library call can change errno.
    error = errno;
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// Only finds out whether the slide can be written somewhere; the switch to the temporary location
// is made in begin. An empty SlideScan.ini may remain, which finish overwrites.
bool cOutputFilePtm::create()
{
    body_.tempInUse = false;
    std::error_code ec;
    fs::create_directories(folder(), ec);
    int error = 0;
    if (canAppendSlideScan(folder(), error))
        return true;
    // Where the output folder cannot take the files, the alternative folder may.
    if (!body_.tempDirectory.empty()) {
        // The result of creating the folders is not looked at here, because the append that
        // follows shows whether they can be used.
        fs::create_directories(body_.tempDirectory, ec);
        fs::create_directories(alternativeFolder(), ec);
        if (canAppendSlideScan(alternativeFolder(), error))
            return true;
    }
    body_.error(1018, "Cannot create Ptm file %s, errno=%d", (folder() + "/SlideScan.ini").c_str(), error);
    return false;
}

// Must run before any block is named or written, since top_ and middle_ are set at its end.
bool cOutputFilePtm::begin()
{
    std::error_code ec;
    fs::create_directories(folder(), ec);
    // The folder itself is tested, as create_directories also returns false when the folder
    // already exists.
    if (!fs::is_directory(folder())) {
        const int error = ec.value();
        if (!body_.moveToTemporaryLocation(error, "error")) {
            body_.error(1019, "Error initializing Ptm directory, error=%d", error);
            return false;
        }
        body_.logRetry(folder());
        // folder() is evaluated again after the move, so the new place is created and tested.
        fs::create_directories(folder(), ec);
        if (!fs::is_directory(folder())) {
            body_.error(1019, "Error initializing Ptm directory, error=%d", ec.value());
            return false;
        }
    }
    int error = 0;
    if (!canAppendSlideScan(folder(), error)) {
        body_.error(1018, "Cannot create Ptm file %s, errno=%d", (folder() + "/SlideScan.ini").c_str(), error);
        return false;
    }
    top_ = body_.writtenLevels() - 1;
    // Integer division: 5 layers give 2, 4 layers also give 2, and a single layer gives 0, so one
    // layer is its own middle.
    middle_ = body_.outputLayers / 2;
    return true;
}

// With rowFirst set, numbers run down each column; otherwise they run along each row. In a level 5
// blocks across and 3 down, block x=1, y=2 is 2 + 1 * 3 = 5 in the first case and 1 + 2 * 5 = 11
// in the second.
int cOutputFilePtm::blockNumber(int level, int x, int y) const
{
    const cPemLevel& lv = body_.levels[static_cast<size_t>(level)];
    return body_.rowFirst ? y + x * lv.blocksDown : x + y * lv.blocksAcross;
}

// Undoes blockNumber: with 3 blocks down and rowFirst set, 5 gives bx = 5 / 3 = 1 and by = 5 % 3 =
// 2. Both must change together, or the ini coordinates would point at the wrong tiles.
void cOutputFilePtm::blockPosition(int level, int i, int& bx, int& by) const
{
    const cPemLevel& lv = body_.levels[static_cast<size_t>(level)];
    if (body_.rowFirst) {
        bx = i / std::max(1, lv.blocksDown);
        by = i % std::max(1, lv.blocksDown);
    } else {
        bx = i % std::max(1, lv.blocksAcross);
        by = i / std::max(1, lv.blocksAcross);
    }
}

// An empty name means that the block is not stored. With 5 layers the middle is 2, so base block 7
// is "Da7.jpg" in layer 2, "Da7_u2.jpg" in layer 0 and "Da7_d2.jpg" in layer 4.
std::string cOutputFilePtm::blockName(int level, int x, int y, int layer) const
{
    const int n = blockNumber(level, x, y);
    if (layer == middle_) {
        // Tested before the base, so a slide with a single level gets "Ss" names. These count from
        // 1, while the other names count from 0.
        if (level == top_)
            return platform::cFormat("%s%d.jpg", "Ss", n + 1);
        if (level == 0)
            return platform::cFormat("%s%d.jpg", "Da", n);
        return platform::cFormat("%s%d%d.jpg", "Dx", level, n);
    }
    if (level != 0)
        return std::string();
    if (layer < middle_)
        return platform::cFormat("%s%d_u%d.jpg", "Da", n, middle_ - layer);
    // Below the middle the ending comes before ".jpg", as above it: the names tile-folder
    // readers look for.
    return platform::cFormat("%s%d_d%d.jpg", "Da", n, layer - middle_);
}

// Coding keeps its whole libjpeg state in a local object, so it needs no engine per worker and
// ignores the worker number.
bool cOutputFilePtm::codesAhead(int /*level*/) const
{
    return true;
}

bool cOutputFilePtm::encodeBlock(const uint8_t* pixels, int level, int x, int y, int layer, int /*worker*/,
                                 cCodedBytes& coded)
{
    const cPemLevel& lv = body_.levels[static_cast<size_t>(level)];
    const int tw = body_.tileWidth, th = body_.tileHeight;
    // Edge tiles are cut to the level, while the stride passed below stays that of a full tile.
    const int w = std::min(tw, lv.width - x * tw), h = std::min(th, lv.height - y * th);
    coded.clear();
    // A block that lies wholly outside the level is no failure; it yields no bytes.
    if (w < 1 || h < 1)
        return true;
    // Up to five attempts: a library failure may be passing (memory).
    for (int attempt = 0; attempt < 5; ++attempt) {
        const char* stage = "start";
        // coded is filled only on success, so a failed attempt leaves it empty for the next one.
        if (encodeJpeg(pixels, w, h, size_t(tw) * 3, MapJpegQuality(lv.quality), &body_.client->GetMessenger(), coded,
                       stage))
            return true;
        body_.log("Block %s JPEG compression failed: %s (%dx%d)", blockName(level, x, y, layer).c_str(), stage, w, h);
    }
    body_.error(1012, "Ptm block write failed: %s", blockName(level, x, y, layer).c_str());
    return false;
}

// Saves one tile as a file of its own, coding it first when no worker has done so. The name is
// worked out before that, so blocks that are not stored cost no compression.
bool cOutputFilePtm::writeBlock(const uint8_t* pixels, int level, int x, int y, int layer, int worker,
                                const cCodedBytes* coded)
{
    const std::string name = blockName(level, x, y, layer);
    if (name.empty())
        return true; // other layers keep only their base
    cCodedBytes own;
    if (!coded) {
        if (!encodeBlock(pixels, level, x, y, layer, worker, own))
            return false;
        coded = &own;
    }
    const std::string path = folder() + "/" + name;
    for (int attempt = 0; attempt < 5; ++attempt) {
        errno = 0;
        // Opening with "wb" truncates, so a retry replaces whatever a failed attempt had written.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            body_.log("Block %s file open failed, errno=%d", name.c_str(), errno);
            continue;
        }
        const bool written = std::fwrite(coded->data(), 1, coded->size(), file) == coded->size();
        // The close comes first in the test so that the file is closed even after a short write.
        // Its result counts, because buffered data may reach the disk only then. The size is added
        // once, after the attempt that succeeded.
        if (std::fclose(file) == 0 && written) {
            body_.outputSize += static_cast<double>(coded->size());
            return true;
        }
    }
    body_.error(1012, "Ptm block write failed: %s", name.c_str());
    return false;
}

bool cOutputFilePtm::writeFile(const std::string& name, const std::string& text, int code, const char* what)
{
    const std::string path = folder() + "/" + name;
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Kept before fclose, which may change errno.
    const int error = errno;
    if (file && std::fclose(file) != 0)
        return false;
    if (!ok) {
        body_.error(code, "%s create failed, errno=%d", what, error);
        return false;
    }
    body_.outputSize += static_cast<double>(text.size());
    return true;
}

// Saves an RGB picture whose rows follow each other without padding. It is compressed completely
// before the file is opened, so a JPEG failure creates no file.
bool cOutputFilePtm::writePicture(const std::string& name, const uint8_t* pixels, int width, int height,
                                  const char* what)
{
    cCodedBytes bytes;
    const char* stage = nullptr;
    if (!encodeJpeg(pixels, width, height, size_t(width) * 3, MapJpegQuality(90), &body_.client->GetMessenger(),
                    bytes, stage)) {
        body_.error(1016, "JPEG %s write failed", what);
        return false;
    }
    const std::string path = folder() + "/" + name;
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        body_.error(1015, "JPEG %s create failed, errno=%d", what, errno);
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is evaluated first, so the file is closed whether or not the write was complete.
    if (std::fclose(file) != 0 || !ok) {
        body_.error(1016, "JPEG %s write failed", what);
        return false;
    }
    body_.outputSize += static_cast<double>(bytes.size());
    return true;
}

// Describes the top level's tiles in stage units, measured from the slide's centre.
std::string cOutputFilePtm::slideScanIni() const
{
    const cPemBody& b = body_;
    const long l = stageUnit();
    const cPemLevel& top = b.levels[static_cast<size_t>(top_)];
    // Stage units per pixel of the top level. With 4 units per base pixel, a base 40000 wide and a
    // top level 2500 wide, this is 4 * 40000 / 2500 = 64.
    const long m = l * b.levels[0].width / std::max(1, top.width);
    // Half the output size in stage units; a width of 40000 at 4 units per pixel gives 80000.
    const long x0 = l * b.outputWidth / 2, y0 = l * b.outputHeight / 2;
    const long tw = b.tileWidth, th = b.tileHeight;
    std::string t = "[Header]\n";
    t += platform::cFormat("x=%ld\ny=%ld\n", x0 - tw * m / 2, y0 - th * m / 2);
    t += platform::cFormat("lXStepSize=%ld\nlYStepSize=%ld\n", tw * m, th * m);
    t += platform::cFormat("iScannedCount=%ld\n", long(top.blocksAcross) * top.blocksDown);
    t += platform::cFormat("tImageType=%s\n", ".jpg");
    t += platform::cFormat("iSlideImageQuality=%d\n", top.quality);
    t += platform::cFormat("iImageWidth=%ld\niImageHeight=%ld\n", tw, th);
    for (int i = 0; i < top.blocksAcross * top.blocksDown; ++i) {
        int bx, by;
        blockPosition(top_, i, bx, by);
        // Coordinates name tile centres and fall as the tile number grows. With x0 = 80000, m = 64
        // and tiles of 256, column 0 lies at 80000 - 64 * 128 = 71808 and column 1 at 80000 - 64 *
        // 384 = 55424, one step of 16384 less. The i + 1 matches the "Ss" file names.
        t += platform::cFormat("[%s%d]\nx=%ld\ny=%ld\n", "Ss", i + 1, x0 - m * (tw / 2 + tw * bx),
                               y0 - m * (th / 2 + th * by));
    }
    return t;
}

// Describes the whole slide: scan data, levels and a section for each tile of the middle layer. It
// reads outputSize, top_ and the level table, so it has to run after the blocks are written.
std::string cOutputFilePtm::finalScanIni() const
{
    const cPemBody& b = body_;
    cKov* c = b.client;
    const long l = stageUnit();
    const cPemLevel& base = b.levels[0];
    const cPemLevel& top = b.levels[static_cast<size_t>(top_)];
    const long m = l * base.width / std::max(1, top.width);
    const long x0 = l * b.outputWidth / 2, y0 = l * b.outputHeight / 2;
    const long tw = b.tileWidth, th = b.tileHeight;
    // Gives no value for an image held in memory, so those optional lines are left out of the
    // header.
    const auto attribute = [&](const char* name) -> std::optional<std::string> {
        if (c->IsMemoryImage())
            return std::nullopt;
        auto value = c->GetAttribute(name);
        if (value)
            *value = cleanText(*value);
        return value;
    };
    std::string t = "[Header]\niVersion=2\n";
    if (auto v = attribute("Patient"))
        t += "tPatientID=" + *v + "\n";
    if (auto v = attribute("Accession"))
        t += "tAccession=" + *v + "\n";
    if (auto v = attribute("User"))
        t += "tOperatorID=" + *v + "\n";
    auto date = attribute("Date");
    auto time = attribute("Time");
    // The two are joined in one line, which is left out if either is missing.
    if (date && time)
        t += "tTimeOfScan=" + *date + " " + *time + "\n";
    if (auto v = attribute("Copyright"))
        t += "tCopyright=" + *v + "\n";
    if (!c->IsMemoryImage() && c->GetImageTitle() && *c->GetImageTitle())
        t += "tOndrelTitle=" + cleanText(c->GetImageTitle()) + "\n";
    t += platform::cFormat("lXStageRef=%ld\nlYStageRef=%ld\n", x0 - tw * m / 2, y0 - th * m / 2);
    t += platform::cFormat("iImageWidth=%ld\niImageHeight=%ld\n", tw, th);
    // Steps between base tiles, unlike SlideScan.ini, whose steps are those of the top level.
    t += platform::cFormat("lXStepSize=%ld\nlYStepSize=%ld\n", l * tw, l * th);
    t += "lXOffset=0\nlYOffset=0\n";
    const int appMag = c->IsMemoryImage() ? 0 : c->GetImageAppMag();
    // Adding 0.9 before truncating rounds most fractions up: a zoom of 0.25 on magnification 5
    // gives 1.25 + 0.9 = 2.15 and so 2, while an exact 10 stays 10.
    t += platform::cFormat("dMagnification=%d\n", static_cast<int>(b.zoomX * appMag + 0.9));
    t += platform::cFormat("tImageType=%s\n", ".jpg");
    t += platform::cFormat("iFinalImageQuality=%d\n", base.quality);
    if (b.outputLayers > 1)
        t += "bChkEnableZStack=1\n";
    t += platform::cFormat("iAnalysisImageCount=%ld\n", long(base.blocksAcross) * base.blocksDown);
    t += "iCalibrationImageCount=0\n";
    // The key in capitals: readers take a header without "DORN" for an older full scan and
    // never look at the level sections.
    t += platform::cFormat("DORN=%s\n", cPemBody::kVersion);
    t += platform::cFormat("bHasThumb=%d\nbHasMacro=%d\nbHasLabel=%d\n", b.thumbnail ? 1 : 0,
                           b.macroPixels ? 1 : 0, b.labelPixels ? 1 : 0);
    t += platform::cFormat("iLayers=%d\niLevels=%d\n", b.outputLayers, b.levelCount - (b.thumbnail ? 1 : 0));
    const float mpp = c->IsMemoryImage() ? 0.0f : c->GetMicronsPerPixel();
    // Shrinking makes each pixel cover more: 0.25 microns at a zoom of 0.5 become 0.5.
    t += platform::cFormat("tMPP=%f\n", b.zoomX > 0 ? mpp / b.zoomX : 0.0);
    t += "tDescription=" + cleanText(platform::cFormat("%s JPEG Q=%d", b.header.c_str(), b.quality) + b.descriptionFields) + "\n";
    // Counts what has been saved up to this point, which includes SlideScan.ini but not this file
    // or the pictures that finish adds later.
    t += platform::cFormat("tTotalFileSize=%.0f\n", b.outputSize);
    for (int k = 0; k <= top_; ++k) {
        const cPemLevel& lv = b.levels[static_cast<size_t>(k)];
        t += platform::cFormat("[Level%d]\niZoom=%ld\niWidth=%ld\niHeight=%ld\niQuality=%d\n", k,
                               long(base.width / std::max(1, lv.width)), long(lv.width), long(lv.height), lv.quality);
    }
    // Writes the sections of one level. prefix, first and withLevel must reproduce the names from
    // blockName, because the section title is what ties the coordinates to a tile file.
    const auto sections = [&](int level, const char* prefix, int first, bool withLevel) {
        const cPemLevel& lv = b.levels[static_cast<size_t>(level)];
        const long ratio = base.width / std::max(1, lv.width);
        for (int i = 0; i < lv.blocksAcross * lv.blocksDown; ++i) {
            int bx, by;
            blockPosition(level, i, bx, by);
            t += withLevel ? platform::cFormat("[%s%d%d]\n", prefix, level, i + first)
                           : platform::cFormat("[%s%d]\n", prefix, i + first);
            // The same centre rule as in slideScanIni, with ratio * l as the stage units per pixel
            // of this level: a level a quarter as wide as the base, at 4 units per base pixel,
            // uses 16.
            t += platform::cFormat("x=%ld\ny=%ld\n", x0 - ratio * l * (tw / 2 + tw * bx),
                                   y0 - ratio * l * (th / 2 + th * by));
            // Only the "Da" frames of the base carry its focal planes.
            if (level == 0 && level != top_) {
                t += "z=0\n";
                if (b.outputLayers > 1)
                    t += platform::cFormat("t=%d\ns=%ld\n", b.outputLayers, l * b.layerStep);
            }
        }
    };
    // With a single level there are no "Da" or "Dx" files, so the sections are limited to "Ss".
    if (top_ > 0) {
        sections(0, "Da", 0, false);
        for (int k = 1; k < top_; ++k)
            sections(k, "Dx", 0, true);
    }
    sections(top_, "Ss", 1, false);
    return t;
}

bool cOutputFilePtm::finish()
{
    cPemBody& b = body_;
    // The order matters: SlideScan.ini is saved first, so its size is part of the total in
    // FinalScan.ini.
    if (!writeFile("SlideScan.ini", slideScanIni(), 1025, "Ptm ini file") ||
        !writeFile("FinalScan.ini", finalScanIni(), 1025, "Ptm ini file"))
        return false;
    cKov* c = b.client;
    // The title file gets the title as it is, while FinalScan.ini holds it passed through
    // cleanText.
    if (!c->IsMemoryImage() && c->GetImageTitle() && *c->GetImageTitle() &&
        !writeFile("title.txt", c->GetImageTitle(), 1025, "Ptm title file"))
        return false;
    // The echo directives are written out literally; a web server with server-side includes fills
    // them in when it delivers the page.
    const std::string page = "<WMX Version=\"1.0\">\n"
                             "<Image URL=\"//<!--#echo var=\"SERVER_NAME\" -->:<!--#echo var=\"SERVER_PORT\" -->"
                             "<!--#echo var=\"DOCUMENT_URI\" -->/..\">\n"
                             "</Image>\n"
                             "</WMX>\n";
    if (!writeFile("index.ptm", page, 1026, "Ptm index.ptm file"))
        return false;
    if (b.thumbnail) {
        const size_t cells = size_t(b.thumbWidth) * b.thumbHeight;
        std::vector<uint8_t> pixels(cells * 3, 0);
        // Averages each cell from its three sums and its count; cells without a count stay black,
        // as does the whole picture when the sums are too few.
        for (size_t i = 0; i < cells && b.thumbSums.size() >= cells * 4; ++i)
            for (int k = 0; k < 3 && b.thumbSums[i * 4 + 3]; ++k)
                pixels[i * 3 + k] = static_cast<uint8_t>(b.thumbSums[i * 4 + k] / b.thumbSums[i * 4 + 3]);
        if (!writePicture("SlideThumb.jpg", pixels.data(), b.thumbWidth, b.thumbHeight, "thumbnail"))
            return false;
        // The preview: the thumbnail with its longer side 250 pixels.
        const bool wide = b.thumbWidth > b.thumbHeight;
        // A thumbnail of 512 by 256 gives 250 by 125. A square one takes the other branch and
        // gives 250 by 250. The lower bound of 1 keeps a very narrow picture from losing a side.
        const int pw = wide ? 250 : std::max(1, b.thumbWidth * 250 / b.thumbHeight);
        const int ph = wide ? std::max(1, b.thumbHeight * 250 / b.thumbWidth) : 250;
        std::vector<uint8_t> preview(size_t(pw) * ph * 3);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                // Takes the nearest source pixel without blending: at pw = 250 and a width of 512,
                // x = 249 reads column 249 * 512 / 250 = 509.
                const int sx = std::min(b.thumbWidth - 1, x * b.thumbWidth / pw);
                const int sy = std::min(b.thumbHeight - 1, y * b.thumbHeight / ph);
                std::copy_n(&pixels[(size_t(sy) * b.thumbWidth + sx) * 3], 3, &preview[(size_t(y) * pw + x) * 3]);
            }
        if (!writePicture("PreviewSlide.jpg", preview.data(), pw, ph, "preview"))
            return false;
    }
    if (b.macroPixels && !writePicture("SlideMacro.jpg", b.macroPixels.get(), b.macroWidth, b.macroHeight,
                                       "macro image"))
        return false;
    if (b.labelPixels && !writePicture("SlideLabel.jpg", b.labelPixels.get(), b.labelWidth, b.labelHeight,
                                       "label image"))
        return false;
    // Returns nothing, so a profile that fails does not make finish fail.
    writeProfile();
    return true;
}

void cOutputFilePtm::writeProfile()
{
    // A profile that cannot be written is noted; the folder is complete without it.
    int length = 0;
    const uint8_t* profile = body_.embeddedProfile(length);
    if (!profile || length <= 0)
        return;
    const std::string path = folder() + "/Tessaron.icc";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        body_.log("*** Open ICC profile file %s failed.", path.c_str());
        return;
    }
    const bool written = std::fwrite(profile, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
    // The file is closed in either case, and its size is counted only when the write and the close
    // both succeeded.
    if (std::fclose(file) != 0 || !written) {
        body_.log("*** Write ICC profile to %s failed.", path.c_str());
        return;
    }
    body_.outputSize += length;
}
