/*
 * Builds a Mirax slide in memory and then writes it as four files: the JPEG data, a binary index,
 * an ini description and the ".mrxs" file itself. Pictures are encoded first, because the index
 * stores the offset and length each one got in the data. The index is a chain of absolute byte
 * positions, reserved as zeros and filled in once their targets are known. The ini text must list
 * levels and pictures in the same order as the index tables.
 */
#include "testing/MiraxWriter.h"

#include "testing/PictureWriter.h"
#include "testing/TempEnv.h"

#include <cstdint>
#include <sstream>
#include <vector>

namespace fixture {
namespace {

constexpr int kTile = 256;
// Written both at the head of Index.dat and as SLIDE_ID in Slidedat.ini, so the two files agree.
// Its length shifts everything after it in the index.
constexpr const char* kSlideId = "lucivuetestslide";

// Overwrites four existing bytes at `at`, lowest byte first whatever the host's byte order: 569
// (0x239) becomes 39 02 00 00. The string must already reach `at` + 4.
void put32(std::string& bytes, size_t at, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xff);
}

// Returns where the value starts, so that a placeholder 0 can later be replaced through put32.
size_t append32(std::string& bytes, int32_t value)
{
    const size_t at = bytes.size();
    bytes.append(4, '\0');
    put32(bytes, at, value);
    return at;
}

// Where one JPEG lies in the data file, filled in by `store` and copied into an index record
// later.
struct Stored {
    int32_t index = 0; // tile index (hierarchical) or unused
    int32_t offset = 0;
    int32_t length = 0;
};

// Returns false in every case, so a caller can report and leave in one statement; a null `error`
// drops the text.
bool fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Takes single points of the base pattern without averaging: pixel (3, 5) of level 1 is base pixel
// (6, 10).
Rgb miraxPixel(int level, int x, int y)
{
    return patternPixel(level, x, y);
}

bool writeMirax(const std::filesystem::path& path, const MiraxPlan& plan, std::string* error)
{
    // Three levels give a step of 4, so a grid of 8 x 4 passes and its coarsest level has 2 x 1
    // tiles. With a remainder, the shifts below would drop tiles at the right or bottom edge.
    const int step = 1 << (plan.levels - 1);
    if (plan.levels < 1 || plan.tilesAcross % step != 0 || plan.tilesDown % step != 0)
        return fail(error, "tile grid not divisible by the coarsest level");
    std::string folderName = path.filename().string();
    // Cuts five characters without looking at them, so the file name must really end in ".mrxs".
    folderName.resize(folderName.size() - 5); // without ".mrxs"
    const std::filesystem::path folder = path.parent_path() / folderName;

    // Data file: every tile of every level, then the three pictures.
    std::string data;
    std::vector<std::vector<Stored>> tiles(static_cast<size_t>(plan.levels));
    // Encodes one picture and appends it to `data`. The offset has to be taken before the append,
    // while the size of `data` is still the start of the new JPEG. On failure the error text is
    // already set, so callers just return false. Offsets are signed 32-bit numbers, which limits
    // the data file to 2 GiB.
    auto store = [&](const Image& picture, Stored& where) {
        std::string jpegError;
        const std::string jpeg = encodeJpeg(picture, plan.quality, &jpegError);
        if (jpeg.empty())
            return fail(error, "JPEG encoding failed: " + jpegError);
        where.offset = static_cast<int32_t>(data.size());
        where.length = static_cast<int32_t>(jpeg.size());
        data += jpeg;
        return true;
    };
    for (int level = 0; level < plan.levels; ++level) {
        const int across = plan.tilesAcross >> level, down = plan.tilesDown >> level;
        for (int ty = 0; ty < down; ++ty)
            for (int tx = 0; tx < across; ++tx) {
                Stored stored;
                // Tiles are numbered on the base grid at every level, by the base tile at their
                // top left corner. With 8 tiles across, tile (1, 1) of level 1 covers base tiles
                // from (2, 2), so its index is 2 * 8 + 2 = 18.
                stored.index = (ty << level) * plan.tilesAcross + (tx << level);
                const Image picture = Image::generate(kTile, kTile, [&](int x, int y) {
                    return miraxPixel(level, tx * kTile + x, ty * kTile + y);
                });
                if (!store(picture, stored))
                    return false;
                tiles[static_cast<size_t>(level)].push_back(stored);
            }
    }
    // Non-hierarchical records in the order of Slidedat.ini: macro, label, thumbnail.
    Stored pictures[3];
    const int baseWidth = plan.tilesAcross * kTile, baseHeight = plan.tilesDown * kTile;
    if (!store(Image::generate(plan.macroWidth, plan.macroHeight, &macroPixel), pictures[0]) ||
        !store(Image::generate(plan.labelWidth, plan.labelHeight, &labelPixel), pictures[1]) ||
        !store(Image::generate(plan.thumbnailWidth, plan.thumbnailHeight,
                               [&](int x, int y) {
                                   // Scales thumbnail positions to the whole slide: with the
                                   // default plan 2048 base pixels map to 256, so x = 10 shows
                                   // base column 80. The product is 64-bit so that wide slides
                                   // don't overflow.
                                   return patternAt(static_cast<int64_t>(x) * baseWidth / plan.thumbnailWidth,
                                                    static_cast<int64_t>(y) * baseHeight / plan.thumbnailHeight);
                               }),
               pictures[2]))
        return false;

    // Index file: version and slide id, the two root pointers, then the tables and pages.
    std::string index = std::string("01.02") + kSlideId;
    // The version and id take 5 + 16 bytes, so the roots lie at 21 and 25 and the level table
    // starts at 29.
    const size_t hierRoot = append32(index, 0);
    const size_t nonhierRoot = append32(index, 0);
    const size_t hierTable = index.size();
    put32(index, hierRoot, static_cast<int32_t>(hierTable));
    // The table needs its full size before the first record is appended, since each record's
    // position is written back into it.
    for (int level = 0; level < plan.levels; ++level)
        append32(index, 0);
    // Each level gets a head of two numbers (0 and the page's position), then one page: tile
    // count, next page, and 16 bytes per tile. With three levels the first head is at 41 and its
    // page at 49; 32 tiles then put the next head at 49 + 8 + 512 = 569.
    for (int level = 0; level < plan.levels; ++level) {
        const size_t head = index.size();
        put32(index, hierTable + 4 * static_cast<size_t>(level), static_cast<int32_t>(head));
        append32(index, 0);
        append32(index, static_cast<int32_t>(head + 8)); // the page follows
        const auto& list = tiles[static_cast<size_t>(level)];
        append32(index, static_cast<int32_t>(list.size()));
        append32(index, 0); // no next page
        for (const Stored& t : list) {
            append32(index, t.index);
            append32(index, t.offset);
            append32(index, t.length);
            append32(index, 0); // data file 0
        }
    }
    const size_t nonhierTable = index.size();
    put32(index, nonhierRoot, static_cast<int32_t>(nonhierTable));
    for (int i = 0; i < 3; ++i)
        append32(index, 0);
    // Same head and page layout, but each page holds a single picture, and its entry has two zeros
    // where a tile entry has its index. Slot i must match NONHIER_0_VAL_i in the ini text.
    for (int i = 0; i < 3; ++i) {
        const size_t head = index.size();
        put32(index, nonhierTable + 4 * static_cast<size_t>(i), static_cast<int32_t>(head));
        append32(index, 0);
        append32(index, static_cast<int32_t>(head + 8));
        append32(index, 1);
        append32(index, 0);
        append32(index, 0);
        append32(index, 0);
        append32(index, pictures[i].offset);
        append32(index, pictures[i].length);
        append32(index, 0);
    }

    std::ostringstream ini;
    ini << "[GENERAL]\nSLIDE_VERSION=01.02\nSLIDE_ID=" << kSlideId << "\nIMAGENUMBER_X=" << plan.tilesAcross
        << "\nIMAGENUMBER_Y=" << plan.tilesDown << "\nOBJECTIVE_MAGNIFICATION=" << plan.magnification
        << "\nCameraImageDivisionsPerSide=1\n\n[HIERARCHICAL]\nHIER_COUNT=1\nNONHIER_COUNT=1\nINDEXFILE=Index.dat\n"
        << "HIER_0_NAME=Slide zoom level\nHIER_0_COUNT=" << plan.levels << "\n";
    // Each level names the section that describes it; the names must equal the LAYER_0 headings
    // written further down.
    for (int level = 0; level < plan.levels; ++level)
        ini << "HIER_0_VAL_" << level << "=ZoomLevel_" << level << "\nHIER_0_VAL_" << level
            << "_SECTION=LAYER_0_LEVEL_" << level << "_SECTION\n";
    ini << "NONHIER_0_NAME=Scan data layer\nNONHIER_0_COUNT=3\n"
        << "NONHIER_0_VAL_0=ScanDataLayer_SlideThumbnail\nNONHIER_0_VAL_0_SECTION=NONHIERLAYER_0_LEVEL_0_SECTION\n"
        << "NONHIER_0_VAL_1=ScanDataLayer_SlideBarcode\nNONHIER_0_VAL_1_SECTION=NONHIERLAYER_0_LEVEL_1_SECTION\n"
        << "NONHIER_0_VAL_2=ScanDataLayer_SlidePreview\nNONHIER_0_VAL_2_SECTION=NONHIERLAYER_0_LEVEL_2_SECTION\n\n"
        << "[DATAFILE]\nFILE_COUNT=1\nFILE_0=Data0000.dat\n";
    // The key differs per picture, and its position here must follow the order of the
    // NONHIER_0_VAL entries above.
    const char* pictureKeys[3] = {"THUMBNAIL_IMAGE_TYPE", "BARCODE_IMAGE_TYPE", "PREVIEW_IMAGE_TYPE"};
    for (int i = 0; i < 3; ++i)
        ini << "\n[NONHIERLAYER_0_LEVEL_" << i << "_SECTION]\n" << pictureKeys[i] << "=JPEG\n";
    for (int level = 0; level < plan.levels; ++level) {
        std::ostringstream mpp;
        // Keeps the decimal separator a point even when the program's global locale uses a comma.
        mpp.imbue(std::locale::classic());
        // Pixel size doubles per level: 0.25 at the base gives 0.5 and then 1.
        mpp << plan.micronsPerPixel * (1 << level);
        ini << "\n[LAYER_0_LEVEL_" << level << "_SECTION]\nIMAGE_CONCAT_FACTOR=" << (level == 0 ? 0 : 1)
            << "\nOVERLAP_X=0\nOVERLAP_Y=0\nMICROMETER_PER_PIXEL_X=" << mpp.str() << "\nMICROMETER_PER_PIXEL_Y="
            << mpp.str() << "\nIMAGE_FILL_COLOR_BGR=16777215\nDIGITIZER_WIDTH=" << kTile
            << "\nDIGITIZER_HEIGHT=" << kTile << "\nIMAGE_FORMAT=JPEG\nIMAGE_COMPRESSION_FACTOR="
            << plan.compressionFactor << "\n";
    }

    // Channel 0 gets MODIFIED_COLOR_B, 1 gets G and 2 gets R; a fourth channel starts again at B.
    for (int channel = 0; channel < plan.fluorescenceChannels; ++channel)
        ini << "\n[LAYER_1_LEVEL_" << channel << "_SECTION]\nBRIGHTNESS=0\nMODIFIED_COLOR_"
            << "BGR"[channel % 3] << "=255\n";
    // The chain stops at the first failure, so the ".mrxs" file appears only after the three files
    // it depends on. Files written before a failure stay on disk.
    if (!writeFile(folder / "Slidedat.ini", ini.str()) || !writeFile(folder / "Index.dat", index) ||
        !writeFile(folder / "Data0000.dat", data) || !writeFile(path, "[GENERAL]\nSLIDE_VERSION=01.02\n"))
        return fail(error, "cannot write the slide's files");
    return true;
}

} // namespace fixture
