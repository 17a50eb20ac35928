// label BASE LABELS: a painted or exported raster of class IDs becomes a training file of BASE.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "classifier/corrig/ImageFile.h"
#include "classifier/tamsk/STFInfo.h"
#include "tools/classifier/AtomicOutput.h"
#include "tools/classifier/Commands.h"
#include "tools/classifier/Interrupt.h"
#include "tools/classifier/ToolArguments.h"

namespace classifier_tool {
namespace {

// Pixels 255 are not marked; class IDs are 0 to 254.
constexpr int32_t kUnmarked = 255;
// IDs 0 to 254 make 255 classes; one more would need the ID 255, which stands for unmarked.
constexpr size_t kMaxClasses = 255;
// Labels are copied in strips of at most this many pixels, so that any size of raster is
// handled in bounded memory.
constexpr int64_t kStripPixels = int64_t(1) << 22;
// A row wider than this cannot be a label raster of a slide this program reads.
constexpr int32_t kMaxWidth = 1 << 22;

std::string defaultOutputName(const std::string& labels)
{
    std::filesystem::path path(labels);
    // Only the last extension is replaced: "marks.png" gives "marks.stf.tif".
    path.replace_extension(".stf.tif");
    return path.string();
}

std::string counted(size_t n, const std::string& one, const std::string& many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Used twice: against --classes before any image is opened, and again in classTable, where the
// number of classes is also known when they come from the raster.
void checkColourCount(size_t colours, size_t classes)
{
    if (colours != classes)
        throw UsageError("--colors gives " + counted(colours, "colour", "colours") + " for " +
                         counted(classes, "class", "classes"));
}

// "0xRRGGBB" or "#RRGGBB"; anything else is refused rather than read as black.
uint32_t colourValue(const std::string& text)
{
    // rfind with position 0 tests only the start of the text. The result is the length of the
    // prefix, and 0, for no prefix, is refused below.
    const size_t digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 2 : text.rfind('#', 0) == 0 ? 1 : 0;
    uint32_t value = 0;
    const char* first = text.data() + digits;
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(first, last, value, 16);
    // from_chars stops at the first character that is no hexadecimal digit without reporting an
    // error, so "0x12G456" is caught only by result.ptr != last.
    if (digits == 0 || last - first != 6 || result.ec != std::errc() || result.ptr != last)
        throw UsageError("a colour of --colors is 0xRRGGBB or #RRGGBB in hexadecimal, not \"" + text + "\"");
    return value;
}

// The colours of --colors, refused before anything is read when one is no colour or when
// --classes names another number of classes.
std::vector<uint32_t> givenColours(const ToolArguments& args)
{
    std::vector<uint32_t> colours;
    // An empty list means that --colors was not given; classTable then takes palette colours.
    if (!args.has("colors"))
        return colours;
    for (const std::string& text : splitList(args.value("colors")))
        colours.push_back(colourValue(text));
    if (args.has("classes"))
        checkColourCount(colours.size(), splitList(args.value("classes")).size());
    return colours;
}

// The class table of --classes and `colours`; without --classes one class per ID found.
Tamsk::ClassInfo classTable(const ToolArguments& args, const std::vector<uint32_t>& colours,
                            const std::set<int32_t>& idsFound)
{
    std::vector<std::string> names;
    if (args.has("classes")) {
        names = splitList(args.value("classes"));
    } else {
        for (const int32_t id : idsFound) {
            // The set is in ascending order, so the list only grows and ends with the highest ID.
            // IDs 0 and 3 give four entries, of which 1 and 2 stay empty.
            names.resize(size_t(id) + 1);
            names[size_t(id)] = id == 0 ? "Background" : "Feature " + std::to_string(id);
        }
    }
    if (names.empty())
        throw CommandError("The label raster marks no pixel, and no classes were given (--classes)");
    // Only --classes can get here: the IDs found end at 254, which makes 255 names at most.
    if (names.size() > kMaxClasses)
        throw UsageError("at most " + std::to_string(kMaxClasses) + " classes (IDs 0 to 254) may be given");
    // Colours are looked up by ID, so gaps count as well: with only IDs 0 and 3 found, four
    // colours are needed.
    if (args.has("colors"))
        checkColourCount(colours.size(), names.size());
    Tamsk::ClassInfo table;
    table.clear();
    for (size_t id = 0; id < names.size(); ++id) {
        // An empty name is a gap between the IDs found when the raster made the list, but a
        // mistake of the user when --classes did.
        if (names[id].empty() && !args.has("classes"))
            continue;
        if (names[id].empty())
            throw UsageError("class " + std::to_string(id) + " of --classes has no name");
        const Fenwar::Color colour = colours.empty() ? Tamsk::ClassInfo::paletteColor(int32_t(id))
                                                     : Fenwar::Color::fromPacked(colours[id], false);
        table.setClass(names[id], int32_t(id), colour);
    }
    // The table has at least one class here: names is not empty, and its last entry is never a
    // gap.
    table.setDefaultClass(table.getClassIds().front());
    return table;
}

// One strip of the label raster as class IDs, refused when a pixel is no class ID.
void readStrip(const Corrig::ImageFile& labels, const Corrig::Window& strip, Corrig::Image<uint8_t>& out,
               std::map<int32_t, int64_t>& counts)
{
    // Read as float so that the check below sees fractions, negative values and values above 255
    // before they are narrowed to a byte.
    Corrig::Image<float> values;
    labels.read(values, strip);
    out.initialize(strip.width, strip.height, 1);
    const float* in = values.getBand(0);
    uint8_t* ids = out.getBand(0);
    const size_t n = size_t(strip.width) * size_t(strip.height);
    for (size_t i = 0; i < n; ++i) {
        const float v = in[i];
        // Written as a negation so that NaN, for which both comparisons are false, is refused too.
        if (!(v >= 0.0f && v <= float(kUnmarked)) || v != std::floor(v)) {
            // i counts within the strip, so only the row needs the strip's offset. With width
            // 1000, strip.y 4194 and i 2500, the pixel is (500, 4196).
            const size_t x = i % size_t(strip.width);
            const size_t y = size_t(strip.y) + i / size_t(strip.width);
            throw CommandError("The label raster holds the value " + std::to_string(v) + " at (" +
                               std::to_string(x) + ", " + std::to_string(y) +
                               "): pixels are class IDs 0 to 254, or 255 where nothing is marked");
        }
        ids[i] = uint8_t(v);
        // The caller's map adds up over the strips. Unmarked pixels never enter it, so its keys
        // are exactly the class IDs seen.
        if (ids[i] != kUnmarked)
            ++counts[ids[i]];
    }
}

std::vector<Corrig::Window> strips(int32_t width, int32_t height)
{
    // A width of 10000 gives 4194304 / 10000 = 419 rows. The inner max avoids a division by zero,
    // the outer one keeps the loop below advancing.
    const int32_t rows = int32_t(std::max<int64_t>(1, kStripPixels / std::max(width, 1)));
    std::vector<Corrig::Window> list;
    // The last strip takes what is left: 1000 rows in steps of 419 give 419, 419 and 162.
    for (int32_t y = 0; y < height; y += rows)
        list.push_back(Corrig::Window{0, y, 0, width, std::min(rows, height - y), 0});
    return list;
}

// The strips of one pass over the labels, with a line at each tenth of the rows and a stop
// between strips once the user pressed Ctrl-C.
class StripPass {
public:
    StripPass(const char* what, int32_t width, int32_t height) : what(what), list(strips(width, height)), height(height)
    {
    }
    const std::vector<Corrig::Window>& windows() const { return list; }
    // False when the user asked to stop.
    bool done(const Corrig::Window& strip)
    {
        const int32_t rows = strip.y + strip.height;
        // Multiplied in 64 bits, as rows * 10 can exceed 32 bits. A strip that crosses several
        // tenths prints one line: 419 of 1000 rows goes straight to tenth 4.
        const int tenth = int(int64_t(rows) * 10 / std::max(height, 1));
        if (tenth > shownTenth) {
            shownTenth = tenth;
            std::fprintf(stderr, "%s: %d of %d rows\n", what, rows, height);
            std::fflush(stderr);
        }
        // Asked after the last strip as well, so an interrupt during that strip still makes the
        // pass count as stopped.
        return !interruptRequested();
    }

private:
    // Kept as a pointer, so the text must outlive the pass; both callers give a string literal.
    const char* what;
    std::vector<Corrig::Window> list;
    int32_t height;
    int shownTenth = 0;
};

// False when the user stopped the pass.
bool countLabels(const Corrig::ImageFile& labels, std::map<int32_t, int64_t>& counts)
{
    // The first of two passes: it validates every pixel and fills counts, so that a bad raster is
    // refused before an output file is created.
    Corrig::Image<uint8_t> ids;
    StripPass pass("Checking the label raster", labels.getWidth(), labels.getHeight());
    for (const Corrig::Window& strip : pass.windows()) {
        readStrip(labels, strip, ids, counts);
        if (!pass.done(strip))
            return false;
    }
    return true;
}

bool copyLabels(const Corrig::ImageFile& labels, Corrig::ImageFile& out)
{
    // Needed by readStrip but dropped afterwards: runLabel already has the totals from
    // countLabels, and adding to them here would double them.
    std::map<int32_t, int64_t> counts;
    Corrig::Image<uint8_t> ids;
    StripPass pass("Writing the training file", labels.getWidth(), labels.getHeight());
    for (const Corrig::Window& strip : pass.windows()) {
        readStrip(labels, strip, ids, counts);
        out.write(ids, strip);
        if (!pass.done(strip))
            return false;
    }
    return true;
}

int stopped(const std::string& outPath)
{
    std::printf("Stopped by the user: %s was not written\n", outPath.c_str());
    return kInterruptedStatus;
}

std::string sizeText(const Corrig::ImageFile& file)
{
    return std::to_string(file.getWidth()) + " x " + std::to_string(file.getHeight()) + " pixels";
}

std::string classesText(const ToolArguments& args, const Tamsk::ClassInfo& classes)
{
    const int32_t n = classes.getNumClasses();
    // Names the source of the classes, so that the error points at what the user can change.
    const std::string given = args.has("classes") ? "--classes \"" + args.value("classes") + "\"" : "the classes found";
    return given + " names " + counted(size_t(n), "class", "classes") + ", for the values 0 to " +
           std::to_string(n - 1);
}

// Training needs marks of every class; a class without any would only fail there.
void checkEveryClassMarked(const Tamsk::ClassInfo& classes, const std::map<int32_t, int64_t>& counts)
{
    std::string missing;
    // counts has an entry only for IDs seen at least once, so a missing key means no marked pixel.
    // All missing classes are gathered into one message.
    for (const int32_t id : classes.getClassIds())
        if (!counts.count(id))
            missing += (missing.empty() ? "" : ", ") + classes.getLabel(id) + " (value " + std::to_string(id) + ")";
    if (!missing.empty())
        throw CommandError("No pixel of the label raster is marked as " + missing +
                           ": training needs marks of every class. Mark some, or leave the class out of --classes.");
}

} // namespace

int runLabel(const std::vector<std::string>& argList, const ToolContext&)
{
    const ToolArguments args(argList, {"classes", "colors", "window", "out"}, {});
    if (args.positional().size() != 2)
        throw UsageError("label takes the base image and the label raster");
    const std::string basePath = absolutePath(args.positional()[0]);
    const std::string labelPath = args.positional()[1];
    const std::string outPath = args.value("out", defaultOutputName(labelPath));
    // The training file is a GeoTIFF: a name of another format would mislead what opens it.
    if (!hasExtension(outPath, {".tif", ".tiff"}))
        throw UsageError("label writes a GeoTIFF training file: name the --out file .tif, not \"" + outPath + "\"");
    // Parsed before the images are opened, so that a mistyped colour fails at once and not after a
    // pass over the raster.
    const std::vector<uint32_t> colours = givenColours(args);

    const Corrig::ImageFile base(basePath, Corrig::ImageFile::ReadOnly);
    const Corrig::ImageFile labels(labelPath, Corrig::ImageFile::ReadOnly);
    if (labels.getNumBands() != 1)
        throw CommandError("The label raster " + labelPath + " has " + std::to_string(labels.getNumBands()) +
                           " bands; it must have one band of class IDs");
    // Each label pixel marks the slide pixel at the same position, so no scaling is attempted.
    if (labels.getWidth() != base.getWidth() || labels.getHeight() != base.getHeight())
        throw CommandError("The label raster " + labelPath + " is " + sizeText(labels) + ", the slide " +
                               args.positional()[0] + " " + sizeText(base) +
                               ": paint or export the labels at the slide's full size.",
                           "STF image and base image have different dimensions!");
    // With this limit a strip never exceeds kStripPixels: one row of the widest raster is exactly
    // 1 << 22 pixels.
    if (labels.getWidth() > kMaxWidth)
        throw CommandError("The label raster is wider than " + std::to_string(kMaxWidth) + " pixels");

    Tamsk::STFInfo info;
    info.setDefaultsFromImage("STF", base);
    info.truthWindows = parseWindows(args, base.getWidth(), base.getHeight());
    std::map<int32_t, int64_t> counts;
    // Nothing has been created yet, so a stop here leaves no file to clear away.
    if (!countLabels(labels, counts))
        return stopped(outPath);
    std::set<int32_t> ids;
    for (const auto& [id, count] : counts)
        ids.insert(id);
    // Has to follow the counting pass, as without --classes the table is built from the IDs it
    // found.
    info.setClassInfo(classTable(args, colours, ids));
    // Can fail only with --classes, since otherwise the table comes from these same IDs. With two
    // classes given, a pixel of value 2 is refused.
    for (const int32_t id : ids)
        if (!info.classInfo.hasClass(id))
            throw CommandError("The label raster " + labelPath + " holds the class value " + std::to_string(id) +
                               ", but " + classesText(args, info.classInfo) +
                               ": name a class for every value the labels use, or mark those pixels 255.");
    // The reverse of the loop above: that one wants a class for every value, this one a value for
    // every class.
    checkEveryClassMarked(info.classInfo, counts);

    AtomicOutput output(outPath);
    {
        // The inner scope ends the life of the image object before the commit below.
        Corrig::ImageFile out;
        out.create(output.path(), labels.getWidth(), labels.getHeight(), 1, "GTiff", Corrig::ImageFile::Byte,
                   "TILED=YES,COMPRESS=DEFLATE");
        // The result is kept rather than acted on at once, so that the file is closed on both
        // paths before the function goes on.
        const bool complete = copyLabels(labels, out);
        info.writeInfo(out);
        out.close();
        if (!complete)
            return stopped(outPath);
    }
    // Reached only after a complete copy and a closed file; a stopped run returns before it.
    output.commit();

    std::printf("Wrote training file %s for %s\n", outPath.c_str(), basePath.c_str());
    for (const int32_t id : info.classInfo.getClassIds()) {
        const auto it = counts.find(id);
        // The cast matches %lld, whichever type int64_t is on the platform.
        std::printf("  %3d %-24s %lld marked pixels\n", id, info.classInfo.getLabel(id).c_str(),
                    static_cast<long long>(it == counts.end() ? 0 : it->second));
    }
    return 0;
}

} // namespace classifier_tool
