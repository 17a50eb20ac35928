/*
 * Builds an image information record and the tile maps of its levels from a parsed INI tree, and
 * later answers from those maps which frame file shows a tile and what outline the base level has.
 * ptmInfoFromIni picks one of three INI layouts and calls addLevel for each level, which appends
 * to file.info and file.tileMaps; the two functions that read the maps also need the layers and
 * levels of the model to be filled. The levels of one record share a Running: the first one added
 * fixes the common origin, so their order matters. Map cells hold the frame number plus one, with
 * zero for no frame. A separate helper deletes the plain files of a folder.
 */
#include "file/PtmFolder.h"

#include "base/cXmlDomNode.h"
#include "base/cXmlNode.h"
#include "codec/CompressionTypes.h"
#include "codec/cCodec.h"
#include "file/cImageFile.h"
#include "platform/Numbers.h"
#include "remote/cClientContext.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <strings.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Default camera frame size.
constexpr int kDefaultFrameWidth = 752;
constexpr int kDefaultFrameHeight = 480;
// Largest tile map of one level, in tiles.
constexpr long long kMaxTileMapCells = 1LL << 24;
// Quality of the frames when the header names none (the JPEG codec's default).
constexpr int kDefaultQuality = 75;
// Stage positions and steps beyond this are no stage's; they would overflow the pixel arithmetic.
constexpr long long kMaxStage = 1LL << 40;

// An absent value fails as well, so a true result allows the caller to dereference. With positions
// and steps within 2^40 and frames of at most 65535 pixels, a distance times a frame size stays
// well inside 64 bits.
bool stageValue(const std::optional<long long>& value)
{
    return value && *value >= -kMaxStage && *value <= kMaxStage;
}

// A null section gives null, which the two readers below turn into an empty optional, so callers
// may pass a section that was not found.
const char* keyText(const cXmlNode* section, const char* key)
{
    return section ? section->getChildText(key) : nullptr;
}

std::optional<long long> keyInteger(const cXmlNode* section, const char* key)
{
    const char* text = keyText(section, key);
    if (!text)
        return std::nullopt;
    // Text that is present counts as a value whatever it holds; range checks are left to the
    // caller.
    return platform::cAtoll(text);
}

std::optional<double> keyDecimal(const cXmlNode* section, const char* key)
{
    const char* text = keyText(section, key);
    if (!text)
        return std::nullopt;
    return platform::cAtof(text);
}

// The constant false result lets a caller either return the call directly or store it in a flag
// and go on, so that several missing keys are reported in one run.
bool invalid(cClientContext& context, const char* what)
{
    context.messenger.reportError(175, "Ptm INI file invalid: %s", what);
    return false;
}

// The frame number of a section named <prefix><digits>; nothing for any other section.
std::optional<long long> frameNumber(const char* sectionName, const char* prefix)
{
    const size_t prefixLength = std::strlen(prefix);
    if (std::strncmp(sectionName, prefix, prefixLength) != 0)
        return std::nullopt;
    const char* digits = sectionName + prefixLength;
    // At least one digit and nothing but digits, so with prefix "Da" the section "Da12" gives 12
    // and "Da12_u1" gives nothing. Nine digits at most keep the number plus one within the int32_t
    // cells of the tile map.
    if (!*digits || std::strspn(digits, "0123456789") != std::strlen(digits) || std::strlen(digits) > 9)
        return std::nullopt;
    return platform::cAtoll(digits);
}

// What the levels of one record share while they are added.
struct Running {
    // -1 stands for not set yet. The origin is in pixels of zoom 1 and comes from the first level
    // added.
    long long originX = -1;
    long long originY = -1;
    // The farthest right and bottom edges reached by the levels so far, measured from the origin
    // in pixels of zoom 1.
    long long extentX = 0;
    long long extentY = 0;
    // Raised to the largest "t" of the frame sections; checked against the model's limit only
    // after the last level.
    long long layers = 1;
    long long focalStep = 1;
    long long frames = 0;
};

// The input of one addLevel call. Reference and steps are in stage units, frame and level sizes in
// pixels of this level, and zoom is the number of base pixels per pixel of this level.
struct LevelPlan {
    // Borrowed, so the string behind it has to outlive the addLevel call.
    const char* prefix;
    int level;
    long long refX, refY;
    long long stepX, stepY;
    int frameWidth, frameHeight;
    long long width, height; // 0: derived from the frames
    double zoom;
};

// Goes over the frame sections three times with the same filter: for the extremes, for the pitch
// between neighbours, and to place the frames, since each pass needs the result of the one before.
// A failure is reported and may leave a partly filled level element in the record.
bool addLevel(cImageFile& file, cClientContext& context, const cXmlNode& tree, const LevelPlan& plan, Running& run)
{
    // The level number indexes file.tileMaps further down.
    if (plan.level < 0 || plan.level >= cImageFile::kMaxTileMaps)
        return invalid(context, "too many levels");
    // Written as a negated comparison so that a NaN zoom is refused too.
    if (plan.stepX <= 0 || plan.stepY <= 0 || !(plan.zoom > 0.0) || !std::isfinite(plan.zoom))
        return invalid(context, "level steps");
    // Stage units per pixel.
    const double ux = static_cast<double>(plan.stepX) / plan.frameWidth;
    const double uy = static_cast<double>(plan.stepY) / plan.frameHeight;

    // Needs the "levels" element in the record already; ptmInfoFromIni adds it before its first
    // call.
    cXmlNode* level = file.info.insertChildAfter("level", "levels");
    if (!level)
        return invalid(context, "no levels element");
    level->setAttributeInt("id", plan.level);

    // Extremes of the frames' distances from the reference and the pitch between neighbours.
    bool any = false;
    long long minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < tree.getChildCount(); ++i) {
        const cXmlNode* section = tree.getChildAt(i);
        const auto x = keyInteger(section, "x");
        const auto y = keyInteger(section, "y");
        if (!frameNumber(section->getName(), plan.prefix) || !stageValue(x) || !stageValue(y))
            continue;
        // The distance is reference minus position, so the frame with the largest stage x has the
        // smallest distance and lands in column 0. The same holds for y and row 0.
        const long long dx = plan.refX - *x;
        const long long dy = plan.refY - *y;
        minX = any ? std::min(minX, dx) : dx;
        maxX = any ? std::max(maxX, dx) : dx;
        minY = any ? std::min(minY, dy) : dy;
        maxY = any ? std::max(maxY, dy) : dy;
        any = true;
        // A focal step "s" counts only in a section that also has "t".
        if (const auto t = keyInteger(section, "t")) {
            run.layers = std::max(run.layers, *t);
            if (const auto s = keyInteger(section, "s"))
                run.focalStep = std::max(run.focalStep, *s);
        }
    }
    if (!any) {
        const std::string what = std::string("no frames ") + plan.prefix;
        return invalid(context, what.c_str());
    }
    // A level of one column or row of frames has no neighbour to measure: the pitch is a step.
    long long nextX = minX + plan.stepX;
    long long nextY = minY + plan.stepY;
    // Looks for the smallest distance above the minimum. Distances 0, 1400 and 2800 with a step of
    // 1504 give a pitch of 1400; a gap wider than the step leaves the step. The strict comparison
    // keeps the pitch at 1 or more, so it can serve as a divisor below.
    for (int i = 0; i < tree.getChildCount(); ++i) {
        const cXmlNode* section = tree.getChildAt(i);
        const auto x = keyInteger(section, "x");
        const auto y = keyInteger(section, "y");
        if (!frameNumber(section->getName(), plan.prefix) || !stageValue(x) || !stageValue(y))
            continue;
        const long long dx = plan.refX - *x;
        const long long dy = plan.refY - *y;
        if (dx > minX && dx < nextX)
            nextX = dx;
        if (dy > minY && dy < nextY)
            nextY = dy;
    }

    // Stage distances in pixels, cut to integers; computed exactly so that a distance of whole
    // frames gives whole frames.
    const auto pixelsX = [&](long long distance) { return double(distance * plan.frameWidth / plan.stepX); };
    const auto pixelsY = [&](long long distance) { return double(distance * plan.frameHeight / plan.stepY); };
    // The tile size is the pitch and not the frame size, so overlapping frames give smaller tiles.
    // With a step of 1504 over 752 pixels, a pitch of 1400 gives 1400 * 752 / 1504 = 700 pixels.
    const double tileW = pixelsX(nextX - minX);
    const double tileH = pixelsY(nextY - minY);
    double width = static_cast<double>(plan.width);
    double height = static_cast<double>(plan.height);
    // From the first frame to the last plus one pitch for the last frame itself: distances 0 to
    // 2800 with a pitch of 1400 make 4200 stage units, which is 2100 pixels or three tiles of 700.
    if (plan.width == 0)
        width = pixelsX(nextX - minX + maxX - minX);
    if (plan.height == 0)
        height = pixelsY(nextY - minY + maxY - minY);
    // These bounds make the casts to int below exact in range and keep the tile sizes from being
    // zero when the map is laid out.
    if (!(tileW >= 1 && tileW <= 65535 && tileH >= 1 && tileH <= 65535 && width >= 1 && width <= INT_MAX &&
          height >= 1 && height <= INT_MAX))
        return invalid(context, "level size");

    // Where the level starts, counted from its reference in pixels of this level; multiplying by
    // zoom gives base pixels.
    const double px = minX / ux;
    const double py = minY / uy;
    // Only the first level added sets the origin, and later ones are placed against it. A first
    // level with zoom 4 starting at pixel 40 sets 160; a later one with zoom 1 starting at 200
    // then gets an offset of 40.
    if (run.originX == -1)
        run.originX = static_cast<long long>(std::trunc(px * plan.zoom));
    if (run.originY == -1)
        run.originY = static_cast<long long>(std::trunc(py * plan.zoom));
    const long long xoff = static_cast<long long>(std::trunc(px - run.originX / plan.zoom));
    const long long yoff = static_cast<long long>(std::trunc(py - run.originY / plan.zoom));
    // Right edge in base pixels from the origin. Zoom 4 with width 500 and no offset reaches 2000,
    // zoom 1 with width 1900 and offset 40 reaches 1940, so the image is 2000 wide.
    const double reachX = plan.zoom * (width + xoff);
    const double reachY = plan.zoom * (height + yoff);
    if (reachX > run.extentX)
        run.extentX = static_cast<long long>(std::min(std::trunc(reachX), double(INT_MAX)));
    if (reachY > run.extentY)
        run.extentY = static_cast<long long>(std::min(std::trunc(reachY), double(INT_MAX)));

    const int tileWidth = static_cast<int>(tileW);
    const int tileHeight = static_cast<int>(tileH);
    const int levelWidth = static_cast<int>(width);
    const int levelHeight = static_cast<int>(height);
    level->addChildInt("width", levelWidth);
    level->addChildInt("height", levelHeight);
    level->addChildFormat("zoom", "%f", plan.zoom);
    level->addChildInt("tilewidth", tileWidth);
    level->addChildInt("tileheight", tileHeight);
    if (xoff != 0)
        level->addChildFormat("xoff", "%lld", xoff);
    if (yoff != 0)
        level->addChildFormat("yoff", "%lld", yoff);

    // Rounded up so that a partial last tile gets a column: 2101 pixels in tiles of 700 need 4.
    // The sum is done in 64 bits because a width near INT_MAX would overflow an int.
    const long long across = (static_cast<long long>(levelWidth) + tileWidth - 1) / tileWidth;
    const long long down = (static_cast<long long>(levelHeight) + tileHeight - 1) / tileHeight;
    if (across * down > kMaxTileMapCells)
        return invalid(context, "tile map size");
    // The trailing parentheses zero the cells, which marks them as empty. The nothrow form turns a
    // failed allocation into a null that is reported like an oversized map.
    std::unique_ptr<int32_t[]> map(new (std::nothrow) int32_t[across * down]());
    if (!map)
        return invalid(context, "tile map size");

    for (int i = 0; i < tree.getChildCount(); ++i) {
        const cXmlNode* section = tree.getChildAt(i);
        const auto frame = frameNumber(section->getName(), plan.prefix);
        const auto x = keyInteger(section, "x");
        const auto y = keyInteger(section, "y");
        if (!frame || !stageValue(x) || !stageValue(y))
            continue;
        // Distance from the first frame divided by the pitch, cut down: with a pitch of 1400 a
        // frame 1410 away goes to column 1.
        const long long column = (plan.refX - minX - *x) / (nextX - minX);
        const long long row = (plan.refY - minY - *y) / (nextY - minY);
        // Frames can fall outside when the level's size was given by the INI and not derived from
        // them; they are left out and not counted.
        if (column < 0 || column >= across || row < 0 || row >= down)
            continue;
        // Stored plus one so that frame 0 differs from an empty cell. When two sections fall on
        // the same cell the later one wins, though both are counted.
        map[row * across + column] = static_cast<int32_t>(*frame + 1);
        ++run.frames;
    }
    // Handed over only once it is complete, so a refused level does not replace the map at this
    // index.
    file.tileMaps[plan.level] = std::move(map);
    return true;
}

// "|" followed by the name anywhere in the description.
bool hasField(const cString& description, const char* name)
{
    // The equals sign is not part of the pattern, so a field such as "|Username=" also counts as
    // "User".
    return description.matches((std::string("*\\|") + name + "*").c_str());
}

} // namespace

// Checks the header, writes the fixed elements, adds the levels by the layout found, and then
// fills in the totals that only the levels reveal. On false the reason has been reported and
// file.info holds an unfinished record.
bool ptmInfoFromIni(cImageFile& file, cClientContext& context, const cXmlNode& ini)
{
    // A reference into the file, so the levels that addLevel inserts through file.info land in
    // this same record.
    cXmlNode& info = file.info;
    info.clear();
    info.setName("xinfo");
    const cXmlNode* header = ini.getChild("Header");
    if (!header)
        return invalid(context, "no Header");

    // The writer's version, computed in single precision as the writers compare it.
    float version = 0.0f;
    const char* dorn = keyText(header, "DORN");
    if (dorn) {
        size_t used = 0;
        std::string_view rest(dorn);
        const long long a = platform::cStrtol(rest, &used);
        // Skips the number and one separator; the minimum is needed because removing more than the
        // view holds is undefined.
        rest.remove_prefix(std::min(rest.size(), used + 1));
        const long long b = platform::cStrtol(rest, &used);
        rest.remove_prefix(std::min(rest.size(), used + 1));
        const long long c = platform::cStrtol(rest, &used);
        // "8.0.3" becomes 8 + 0 / 100 + 3 / 10000, about 8.0003.
        version = static_cast<float>(a) + static_cast<float>(b) / 100.0f + static_cast<float>(c) / 10000.0f;
        info.addChild("version", dorn);
    }

    // The alternative is used only when the first key is absent, not when its value is out of
    // range.
    auto reference = [&](const char* key, const char* alternative) {
        auto value = keyInteger(header, key);
        return value ? value : keyInteger(header, alternative);
    };
    const auto refX = reference("lXStageRef", "x");
    const auto refY = reference("lYStageRef", "y");
    const auto stepX = keyInteger(header, "lXStepSize");
    const auto stepY = keyInteger(header, "lYStepSize");
    // Collects the result so that all missing keys are reported before giving up.
    bool complete = true;
    if (!refX)
        complete = invalid(context, "lXStageRef");
    if (!refY)
        complete = invalid(context, "lYStageRef");
    if (!stepX)
        complete = invalid(context, "lXStepSize");
    if (!stepY)
        complete = invalid(context, "lYStepSize");
    if (!complete)
        return false;
    if (!stageValue(refX) || !stageValue(refY))
        return invalid(context, "lXStageRef");
    if (!stageValue(stepX) || *stepX <= 0)
        return invalid(context, "lXStepSize");
    if (!stageValue(stepY) || *stepY <= 0)
        return invalid(context, "lYStepSize");
    const long long frameW = keyInteger(header, "iImageWidth").value_or(kDefaultFrameWidth);
    const long long frameH = keyInteger(header, "iImageHeight").value_or(kDefaultFrameHeight);
    // Checked as long long before the cast to int; addLevel divides by the steps and the frame
    // sizes, so zero must not get through.
    if (frameW < 1 || frameW > 65535)
        return invalid(context, "iImageWidth");
    if (frameH < 1 || frameH > 65535)
        return invalid(context, "iImageHeight");

    // Added empty to hold their place in the record; the values follow after the levels are known.
    info.addChild("width");
    info.addChild("height");
    info.addChild("depth");
    info.addChildInt("bitsPerSampl", 8);
    info.addChildInt("acqBitsPerSampl", 8);
    info.addChildInt("samplPerPix", 3);
    info.addChildInt("tilewidth", static_cast<int>(frameW));
    info.addChildInt("tileheight", static_cast<int>(frameH));
    if (const char* title = keyText(header, "tOndrelTitle"))
        info.addChild("title", title);

    // Description: the header's fields that the text does not carry yet.
    const char* baseDescription = keyText(header, "tDescription");
    cString description(baseDescription ? baseDescription : "");
    // A field already in the description text wins over the header key of the same meaning.
    const auto addTextField = [&](const char* key, const char* name) {
        const char* value = keyText(header, key);
        if (value && !hasField(description, name))
            description.format("%%+|%s=%s", name, value);
    };
    addTextField("tPatientID", "Patient");
    addTextField("tAccession", "Accession");
    addTextField("tOperatorID", "User");
    if (const char* time = keyText(header, "tTimeOfScan"); time && !hasField(description, "Date")) {
        // Split at the first blank: "A B" gives "|Date=A|Time=B". Text without a blank adds
        // neither field.
        if (const char* blank = std::strchr(time, ' '))
            description.format("%%+|Date=%.*s|Time=%s", static_cast<int>(blank - time), time, blank + 1);
    }
    addTextField("tCopyright", "Copyright");
    if (const auto magnification = keyDecimal(header, "dMagnification"); magnification && !hasField(description, "AppMag")) {
        // The fraction is dropped, so a magnification of 20.7 is written as AppMag=20.
        const double cut = std::trunc(*magnification);
        description.format("%%+|AppMag=%ld", static_cast<long>(std::clamp(cut, double(LONG_MIN), double(LONG_MAX))));
    }
    if (const auto mpp = keyDecimal(header, "tMPP"); mpp && !hasField(description, "MPP"))
        description.format("%%+|MPP=%f", *mpp);
    // Its text is set at the very end, because the number of placed frames still has to be
    // appended.
    cXmlNode* descriptionElement = info.addChild("description");

    const char* totalSize = keyText(header, "tTotalFileSize");
    info.addChild("filesize", totalSize ? totalSize : "0");
    cXmlNode* imageSize = info.addChild("imagesize");
    info.addChildInt("comptype", kov_c_ptm_jpg);
    // The final image quality is preferred, then the slide image quality, then the default of 75.
    auto quality = keyInteger(header, "iFinalImageQuality");
    if (!quality)
        quality = keyInteger(header, "iSlideImageQuality");
    info.addChildFormat("compquality", "%lld", quality.value_or(kDefaultQuality));
    {
        // The codec is created only to ask for its name and is released at the end of this block,
        // after the name has been passed on. "JPEG" stands in when there is no codec or no name.
        std::unique_ptr<cCodec> jpeg(createCodec(kov_c_jpeg));
        info.addChild("compcodec", jpeg && jpeg->name ? jpeg->name : "JPEG");
    }
    // Has to exist before the first addLevel call; its number is set once the levels have been
    // added.
    cXmlNode* levelsElement = info.addChild("levels");

    Running run;
    int levelCount = 0;
    const int fw = static_cast<int>(frameW);
    const int fh = static_cast<int>(frameH);
    // An overview scan on its own makes a record with a single level at zoom 1, its size derived
    // from the frames.
    if (std::strcmp(ini.getName(), "SlideScan.ini") == 0) {
        if (!addLevel(file, context, ini, {"Ss", 0, *refX, *refY, *stepX, *stepY, fw, fh, 0, 0, 1.0}, run))
            return false;
        levelCount = 1;
    } else if (!dorn) {
        // Older full scan: the base level, and the overview scan when its tree is given.
        long long overviewX = 16 * *stepX;
        // Without an overview tree its step is taken as 16 base steps, which is still needed for
        // the reference shift of the base level below.
        long long overviewY = 16 * *stepY;
        if (const cXmlNode* overview = ini.getChild("SlideScan.ini")) {
            const cXmlNode* overviewHeader = overview->getChild("Header");
            if (!overviewHeader)
                return invalid(context, "no low res Header");
            const auto ovX = keyInteger(overviewHeader, "lXStepSize");
            const auto ovY = keyInteger(overviewHeader, "lYStepSize");
            bool found = true;
            if (!ovX)
                found = invalid(context, "low res lXStepSize");
            if (!ovY)
                found = invalid(context, "low res lYStepSize");
            if (!found)
                return false;
            if (!stageValue(ovX) || *ovX <= 0)
                return invalid(context, "low res lXStepSize");
            if (!stageValue(ovY) || *ovY <= 0)
                return invalid(context, "low res lYStepSize");
            overviewX = *ovX;
            overviewY = *ovY;
            // Both scans are planned with the same frame size, so the ratio of the steps is the
            // ratio of the pixel sizes: 4000 over 250 gives 16.
            const double zoom = static_cast<double>(overviewX) / static_cast<double>(*stepX);
            // Added before the base level although its number is 1, so the overview fixes the
            // origin and the base level gets the offset.
            if (!addLevel(file, context, *overview, {"Ss", 1, *refX, *refY, overviewX, overviewY, fw, fh, 0, 0, zoom}, run))
                return false;
            levelCount = 2;
        } else {
            levelCount = 1;
        }
        // The reference is moved by half the difference of the steps, 1875 for steps of 250 and
        // 4000. Where positions mark frame centres, this lines up the left and top edges of small
        // and large frames instead of their centres.
        if (!addLevel(file, context, ini,
                      {"Da", 0, *refX - *stepX / 2 + overviewX / 2, *refY - *stepY / 2 + overviewY / 2, *stepX, *stepY,
                       fw, fh, 0, 0, 1.0},
                      run))
            return false;
        const auto zStack = keyInteger(header, "bChkEnableZStack");
        // Replaces whatever count the "t" keys gave: this layout has nine layers or one.
        run.layers = (zStack && *zStack != 0) ? 9 : 1;
    } else {
        const auto levels = keyInteger(header, "iLevels");
        if (!levels)
            return invalid(context, "iLevels");
        if (*levels < 1 || *levels > cImageFile::kMaxTileMaps)
            return invalid(context, "iLevels");
        levelCount = static_cast<int>(*levels);
        long long ref[2] = {*refX, *refY};
        long long top[2] = {0, 0};
        // Runs from the coarsest level down, because that one fixes the origin, corrects the
        // reference and supplies the step the finer levels are shifted by.
        for (int n = levelCount - 1; n >= 0; --n) {
            const std::string sectionName = "Level" + std::to_string(n);
            const cXmlNode* section = ini.getChild(sectionName.c_str());
            if (!section)
                return invalid(context, sectionName.c_str());
            const auto w = keyInteger(section, "iWidth");
            const auto h = keyInteger(section, "iHeight");
            const auto zoom = keyDecimal(section, "iZoom");
            bool found = true;
            if (!w)
                found = invalid(context, "iWidth");
            if (!h)
                found = invalid(context, "iHeight");
            if (!zoom)
                found = invalid(context, "iZoom");
            if (!found)
                return false;
            if (*w < 1 || *h < 1 || *w > INT_MAX || *h > INT_MAX)
                return invalid(context, "level size");
            // The negated comparisons also refuse NaN, and the upper limit keeps the scaled steps
            // small enough for the casts to long long.
            if (!(*zoom > 0.0) || !(*zoom * double(std::max(*stepX, *stepY)) <= double(kMaxStage)))
                return invalid(context, "iZoom");
            // The frame width cancels out, leaving step times zoom: 250 at zoom 4 gives 1000. A
            // zoom so small that this is cut to 0 is refused by addLevel.
            const long long sx = static_cast<long long>(std::trunc(double(fw) * *zoom * double(*stepX) / double(fw)));
            const long long sy = static_cast<long long>(std::trunc(double(fh) * *zoom * double(*stepY) / double(fh)));
            std::string prefix;
            // Tested before n == 0, so a record with one level reads its "Ss" sections and not
            // "Da".
            if (n == levelCount - 1) {
                // Writers before 8.0.3 stored the reference at half scale.
                if (static_cast<double>(version) <= 8.0003) {
                    // As a float 8.0.3 comes out near 8.0003004, just above the double 8.0003, so
                    // it is not corrected here while 8.0.2 is. The corrected reference stays in
                    // ref for the finer levels too.
                    ref[0] = ref[0] / 2 - sx / 2;
                    ref[1] = ref[1] / 2 - sy / 2;
                }
                top[0] = sx;
                top[1] = sy;
                prefix = "Ss";
            } else if (n == 0) {
                prefix = "Da";
            } else {
                // The frame digits follow the level directly: "Dx15" is frame 5 of level 1, the
                // same scheme getPtmTileName writes.
                prefix = "Dx" + std::to_string(n);
            }
            // For the coarsest level the two halves cancel and the reference stays as it is; finer
            // levels are shifted by half the difference of the steps, as the "Da" level above.
            if (!addLevel(file, context, ini,
                          {prefix.c_str(), n, ref[0] - sx / 2 + top[0] / 2, ref[1] - sy / 2 + top[1] / 2, sx, sy, fw,
                           fh, *w, *h, *zoom},
                          run))
                return false;
        }
    }

    // "t" may hold any number, so the count is checked before it drives the products and the loop
    // below.
    if (run.layers < 1 || run.layers > cImageFile::kMaxLayers)
        return invalid(context, "layers");
    // Each layer's offset and the image's depth are whole focal-plane steps: they must stay
    // within the model's int offsets.
    if (run.focalStep > (INT_MAX - 1) / std::max(1LL, run.layers))
        return invalid(context, "s");
    levelsElement->setIntText(levelCount);
    info.addChildFormat("layers", "%lld", run.layers);
    // Layers lie one focal step apart: three layers with a step of 2 get the offsets 0, 2 and 4,
    // and the image a depth of (3 - 1) * 2 + 1 = 5.
    for (long long i = 0; i < run.layers; ++i) {
        cXmlNode* layer = info.addChild("layer");
        layer->setAttributeInt("id", static_cast<int>(i));
        layer->addChildFormat("zoff", "%lld", i * run.focalStep);
        layer->addChildInt("depth", 1);
    }

    info.getChild("width")->formatText("%lld", run.extentX);
    info.getChild("height")->formatText("%lld", run.extentY);
    info.getChild("depth")->formatText("%lld", (run.layers - 1) * run.focalStep + 1);
    // Multiplied as doubles because the product of two extents, layers and step can exceed 64
    // bits.
    imageSize->formatText("%f", double(run.extentX) * double(run.extentY) * double(run.layers) * double(run.focalStep));

    // Counts the frames placed on all levels, so it must come after the last addLevel call.
    description.format("%%+|Ondrel Files=%lld", run.frames);
    descriptionElement->setText(description.c_str());

    const auto hasThumb = keyInteger(header, "bHasThumb");
    const auto hasMacro = keyInteger(header, "bHasMacro");
    const auto hasLabel = keyInteger(header, "bHasLabel");
    const char* hardware = keyText(header, "tScanHardware");
    const bool nanoZoomer = hardware && std::strstr(hardware, "NanoZoomer");
    // A thumbnail is assumed unless the header denies it, while macro and label need a non-zero
    // key. The hardware text tested above forces thumbnail and macro but not the label. The
    // elements are left empty here.
    if (!(hasThumb && *hasThumb == 0) || nanoZoomer)
        info.addChild("thumb");
    if ((hasMacro && *hasMacro != 0) || nanoZoomer)
        info.addChild("macro");
    if (hasLabel && *hasLabel != 0)
        info.addChild("label");
    return true;
}

// Finds the frame in the level's map, which all layers share, and lets the layer affect only the
// file name. False for a tile outside the level or without a frame; name is then left untouched.
bool getPtmTileName(const cImageFile& file, int layer, int level, int column, int row, cString& name)
{
    if (layer < 0 || layer >= file.layerCount || layer >= cImageFile::kMaxLayers || level < 0 ||
        level >= cImageFile::kMaxTileMaps || !file.tileMaps[level])
        return false;
    // The maps have the shape of layer 0's levels.
    const cImageLayer& base = file.layers[0];
    if (level >= base.levelCount)
        return false;
    const int entry = base.firstLevel + level;
    if (entry < 0 || entry >= cImageFile::kMaxLevelEntries)
        return false;
    const cImageLevel& shape = file.levels[entry];
    if (column < 0 || row < 0 || column >= shape.tilesAcross || row >= shape.tilesDown)
        return false;
    // tilesAcross is the row stride, so it has to equal the column count addLevel laid the map out
    // with.
    const int32_t cell = file.tileMaps[level][static_cast<size_t>(row) * shape.tilesAcross + column];
    if (cell <= 0)
        return false;
    const int frame = cell - 1;
    // The middle layer has the plain name and the others count away from it: with nine layers the
    // middle is 4, so frame 7 is "Da7_u2.jpg" in layer 2 and "Da7_d2.jpg" in layer 6. Only level 0
    // has such names; the other levels use one file for all layers.
    const int middle = file.layerCount / 2;
    if (level + 1 == file.levelsPerLayer[layer])
        name.format("Ss%d.jpg", frame);
    else if (level == 0 && layer == middle)
        name.format("Da%d.jpg", frame);
    else if (level == 0 && layer < middle)
        name.format("Da%d_u%d.jpg", frame, middle - layer);
    else if (level == 0)
        name.format("Da%d_d%d.jpg", frame, layer - middle);
    else
        name.format("Dx%d%d.jpg", level, frame);
    return true;
}

namespace {

void addVertex(cXmlDomNode& vertices, double x, double y)
{
    cXmlDomNode vertex = vertices.addChild("Vertex");
    vertex.addAttribute("X", platform::cFormat("%f", x).c_str());
    vertex.addAttribute("Y", platform::cFormat("%f", y).c_str());
}

void addHeader(cXmlDomNode& headers, const char* id, const char* name, const char* width)
{
    cXmlDomNode header = headers.addChild("AttributeHeader");
    header.addAttribute("Id", id);
    header.addAttribute("Name", name);
    header.addAttribute("ColumnWidth", width);
}

// The outline of the occupied tiles of the base map, walked along tile corners. False when the
// walk does not close within its bound (shapes the walk cannot follow).
bool traceOutline(const int32_t* map, int across, int down, std::vector<std::pair<int, int>>& corners)
{
    // Positions outside the map count as empty, so the walk may stand on its outer border.
    const auto occupied = [&](int r, int c) {
        return r >= 0 && r < down && c >= 0 && c < across && map[static_cast<size_t>(r) * across + c] != 0;
    };
    int start = -1;
    // The first hit in row order has no tile above it or to its left in its row, so its upper left
    // corner lies on the outline and a start heading east is valid.
    for (int i = 0; i < across * down; ++i) {
        if (map[i] != 0) {
            start = i;
            break;
        }
    }
    if (start < 0)
        return false;
    const int startC = start % across;
    const int startR = start / across;
    enum Heading { East, South, West, North };
    Heading heading = East;
    // From here on c and r name a tile corner, from 0 up to across and down inclusive. Corner (c,
    // r) is the upper left one of the tile in column c and row r.
    int c = startC;
    int r = startR;
    // Four headings for each corner of the grid; a walk longer than that is repeating itself.
    const long long bound = 4LL * (across + 1) * (down + 1);
    // One step per round, clockwise with the occupied tiles on the right. A single tile gives
    // (0,0), (1,0), (1,1), (0,1) and again (0,0).
    for (long long moves = 0; moves <= bound; ++moves) {
        corners.emplace_back(c, r);
        bool west = false;
        const auto goNorth = [&] { --r; heading = North; };
        const auto goEast = [&] { ++c; heading = East; };
        const auto goSouth = [&] { ++r; heading = South; };
        const auto goWest = [&] { --c; heading = West; west = true; };
        // For a corner on the left border, where no tile lies to the left and only north and east
        // remain.
        const auto edge = [&] {
            if (c < across && r > 0 && occupied(r - 1, c))
                goNorth();
            else
                goEast();
        };
        const auto upLeft = [&] {
            if (r > 0 && occupied(r - 1, c - 1))
                goWest();
            else if (r > 0 && c < across && occupied(r - 1, c))
                goNorth();
            else
                goEast();
        };
        // Tries south along the tile at the lower left, then west below the one at the upper left,
        // then north beside the one at the upper right, and east when none of these is there.
        const auto turn = [&] {
            if (c > 0 && occupied(r, c - 1))
                goSouth();
            else if (c > 0)
                upLeft();
            else
                edge();
        };
        switch (heading) {
        case East:
            // A tile above the path ahead is an inner corner, so it is tested before going
            // straight on.
            if (c < across && r >= 1 && occupied(r - 1, c))
                goNorth();
            else if (c < across && occupied(r, c))
                goEast();
            else
                turn();
            break;
        case South:
            if (c < across && occupied(r, c))
                goEast();
            else
                turn();
            break;
        case West:
            turn();
            break;
        case North:
            if (c >= 1)
                upLeft();
            else
                edge();
            break;
        }
        // The westward step of an inner corner is the one move not tested for the end.
        if (!west && c == startC && r == startR) {
            // The start is repeated so that the list describes a closed line.
            corners.emplace_back(startC, startR);
            return true;
        }
    }
    return false;
}

} // namespace

// Replaces earlier outlines in the document by a new one for the base level. False, with the
// document unchanged, when there are no levels or the base level starts less than one pixel from
// the image origin in both directions.
bool addPtmOutline(const cImageFile& file, cXmlDomNode& document)
{
    if (file.levelEntryCount < 1)
        return false;
    const int baseEntry = file.layers[0].firstLevel;
    if (baseEntry < 0 || baseEntry >= cImageFile::kMaxLevelEntries)
        return false;
    const cImageLevel& base = file.levels[baseEntry];
    if (base.xoff < 1 && base.yoff < 1)
        return false;

    if (document.isEmpty() || !document.getName())
        document = cXmlDomNode::createTopNode("Annotations");
    // Goes from the last child to the first so that a removal cannot shift those still to be
    // visited. Removing the old outlines keeps repeated calls from piling them up.
    for (int32_t i = document.childCount() - 1; i >= 0; --i) {
        cXmlDomNode child = document.getChildNode(i);
        const char* name = child.getName();
        const char* type = child.getAttribute("Type");
        if (name && strcasecmp(name, "Annotation") == 0 && type && std::strcmp(type, "6") == 0)
            child.deleteContent();
    }

    // The outline is of the base level: its own size, not the image's extent over all levels.
    double zoom = 1.0;
    // Chooses the zoom at which the level fits into 500 x 500, and 1 for smaller ones. A level of
    // 2000 x 8000 first gets 0.25, is then still 2000 high, and ends at 0.0625.
    if (base.width > 500)
        zoom = 500.0 / base.width;
    if (base.height * zoom > 500)
        zoom = 500.0 / base.height;

    cXmlDomNode annotation = document.addChild("Annotation");
    annotation.addAttribute("Id", "0");
    annotation.addAttribute("Type", "6");
    annotation.addAttribute("ReadOnly", "1");
    // The grey is written in decimal, as 8421504.
    annotation.addAttribute("LineColor", platform::cFormat("%ld", 0x808080L).c_str());
    annotation.addAttribute("Visible", "1");
    cXmlDomNode attribute = annotation.addChild("Attributes").addChild("Attribute");
    attribute.addAttribute("Name", "Description");
    attribute.addAttribute("Value", "(auto-generated for Ptm base level)");
    cXmlDomNode regions = annotation.addChild("Regions");
    cXmlDomNode headers = regions.addChild("RegionAttributeHeaders");
    addHeader(headers, "9997", "Length", "70");
    addHeader(headers, "9996", "Area", "70");
    addHeader(headers, "9998", "Text", "70");
    addHeader(headers, "1", "Description", "-1");
    cXmlDomNode region = regions.addChild("Region");
    region.addAttribute("Type", "0");
    region.addAttribute("Zoom", platform::cFormat("%f", zoom).c_str());
    cXmlDomNode vertices = region.addChild("Vertices");

    const double x0 = base.xoff;
    const double y0 = base.yoff;
    std::vector<std::pair<int, int>> corners;
    const int32_t* map = file.tileMaps[0].get();
    // Without a map, or when the walk does not close, the plain rectangle of the level is drawn
    // and corners collected so far are ignored.
    if (map && base.tilesAcross > 0 && base.tilesDown > 0 &&
        traceOutline(map, base.tilesAcross, base.tilesDown, corners)) {
        // Tile corners become image pixels: corner (2, 1) with tiles of 700 x 450 and offsets 40
        // and 10 is the vertex 1440, 460.
        for (const auto& [c, r] : corners)
            addVertex(vertices, x0 + double(c) * base.tileWidth, y0 + double(r) * base.tileHeight);
    } else {
        const double w = base.width;
        const double h = base.height;
        addVertex(vertices, x0, y0);
        addVertex(vertices, x0 + w, y0);
        addVertex(vertices, x0 + w, y0 + h);
        addVertex(vertices, x0, y0 + h);
        addVertex(vertices, x0, y0);
    }
    return true;
}

// Deletes the entries directly inside the folder and keeps subfolders and names starting with a
// dot. A failed deletion makes the result false but does not stop the rest; a null or unreadable
// folder is false at once.
bool emptyFolder(const char* folder)
{
    DIR* listing = folder ? opendir(folder) : nullptr;
    if (!listing)
        return false;
    bool ok = true;
    while (const dirent* item = readdir(listing)) {
        if (item->d_name[0] == '.')
            continue;
        const std::string path = std::string(folder) + "/" + item->d_name;
        struct stat st {};
        // lstat does not follow links, so a link to a folder is removed itself and its target
        // stays. An entry that cannot be examined is skipped without affecting the result.
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (::unlink(path.c_str()) != 0)
            ok = false;
    }
    closedir(listing);
    return ok;
}
