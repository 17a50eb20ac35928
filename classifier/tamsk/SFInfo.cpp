/*
 * Reads and writes the metadata record of a classifier image: the base image it belongs to, its
 * class table, display channels, projection and geotransform, stored as text items of an image
 * file. Reading resolves the base image's path first, because a missing band count is taken from
 * that image, then fills the class table and the channels through the helpers above. It works on a
 * copy that replaces the record only at the end. Classes are stored as parallel comma-separated
 * lists matched by position, so the reader compares their lengths before building the table.
 */
#include "classifier/tamsk/SFInfo.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Msg.h"
#include "classifier/fenwar/Path.h"
#include "classifier/fenwar/Text.h"
#include "platform/Numbers.h"

namespace Tamsk {
namespace {

Fenwar::Msg& metadataTrace()
{
    static Fenwar::Msg stream;
    return stream;
}

std::string itemOr(const Corrig::ImageFile& file, const char* key, const std::string& fallback)
{
    // Relies on getInfo leaving the value alone when the item is absent, so the fallback comes
    // back unchanged.
    std::string value = fallback;
    file.getInfo(key, value);
    return value;
}

// A colour as a 32-bit strtol with base 0 reads it: clamped to the signed 32-bit range.
uint32_t colourValue(const std::string& text)
{
    // Clamping differs from cutting to 32 bits: "0xFFFFFFFF" becomes 0x7FFFFFFF here.
    const long long value = std::clamp<long long>(platform::cStrtol(text, nullptr, 0), INT32_MIN, INT32_MAX);
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

std::vector<double> readContrast(const Corrig::ImageFile& file)
{
    std::vector<double> limits = {0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0};
    std::string text;
    if (!file.getInfo("CONTRAST", text))
        return limits;
    const std::vector<std::string> pairs = Fenwar::split(text, ", ");
    for (size_t k = 0; k < 4 && k < pairs.size(); ++k) {
        const std::vector<std::string> parts = Fenwar::split(pairs[k], ":");
        // A malformed pair ends the reading, and the channels from there on keep 0 to 1:
        // "0.1:0.9,x" sets the first channel only.
        if (parts.size() != 2)
            break;
        limits[2 * k] = Fenwar::decimalPrefixValue(parts[0]);
        limits[2 * k + 1] = Fenwar::decimalPrefixValue(parts[1]);
    }
    return limits;
}

std::vector<int32_t> readBands(const Corrig::ImageFile& file, int32_t version)
{
    std::vector<int32_t> bands(4, 0);
    // From version 4 on the four bands are one list; before that each channel has an item of its
    // own, with the band in the second colon-separated piece, so "a:2" gives band 2. Missing
    // pieces leave band 0.
    if (version >= 4) {
        const std::vector<std::string> pieces = Fenwar::split(itemOr(file, "CHANNELS", "0,0,0,0"), ", ");
        for (size_t i = 0; i < 4 && i < pieces.size(); ++i)
            bands[i] = platform::cAtoi(pieces[i]);
        return bands;
    }
    static const char* const keys[4] = {"REDBAND", "GRNBAND", "BLUBAND", "GRYBAND"};
    for (size_t i = 0; i < 4; ++i) {
        const std::vector<std::string> pieces = Fenwar::split(itemOr(file, keys[i], ""), ":");
        bands[i] = pieces.size() >= 2 ? platform::cAtoi(pieces[1]) : 0;
    }
    return bands;
}

// NBANDS, read leniently like every number of the record, or the band count of the base image
// (1 when it cannot be opened). The count only describes the display channels: nothing is sized
// by it, so an odd value is kept as it stands.
uint32_t readBandCount(const Corrig::ImageFile& file, const std::string& baseImage)
{
    std::string text;
    if (file.getInfo("NBANDS", text))
        return static_cast<uint32_t>(platform::cAtoi(text));
    try {
        Corrig::ImageFile base(baseImage, Corrig::ImageFile::ReadOnly);
        return static_cast<uint32_t>(base.getNumBands());
    } catch (const Fenwar::IOException&) {
        return 1;
    }
}

// The pieces a comma-separated list splits into: its maximal runs without a comma.
size_t pieceCount(const std::string& text)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A piece is counted at its first character, so "a,,b," counts two and an empty text none.
        if (text[i] != ',' && (i == 0 || text[i - 1] == ','))
            ++count;
    }
    return count;
}

// The items of one of the record's class lists, refused when it names more than a record may
// before it is split.
std::vector<std::string> classList(const Corrig::ImageFile& file, const char* key, const std::string& text)
{
    if (pieceCount(text) > SFInfo::kMaxClasses)
        throw Fenwar::IOException() << "The class list " << key << " of " << file.getFileName()
                                    << " names more than " << SFInfo::kMaxClasses << " classes";
    return Fenwar::split(text, ",");
}

void readClasses(const Corrig::ImageFile& file, ClassInfo& classInfo)
{
    const std::vector<std::string> labels = classList(file, "CLASSES", itemOr(file, "CLASSES", ""));
    std::vector<uint32_t> colours;
    for (const std::string& piece : classList(file, "COLORS", itemOr(file, "COLORS", "")))
        colours.push_back(colourValue(piece));
    if (colours.size() != labels.size())
        throw Fenwar::IOException("SFInfo::readInfo() class colors/labels don't match");
    std::vector<int32_t> ids;
    std::string idText;
    if (file.getInfo("CLASSIDS", idText)) {
        for (const std::string& piece : classList(file, "CLASSIDS", idText))
            ids.push_back(platform::cAtoi(piece));
    } else {
        // Without stored IDs the labels are numbered by position: 0, 1, 2 and so on.
        for (size_t i = 0; i < labels.size(); ++i)
            ids.push_back(static_cast<int32_t>(i));
    }
    // Every label needs an ID, and the first ID is the default class.
    if (ids.empty() || ids.size() < labels.size())
        throw Fenwar::IOException("SFInfo::readInfo() class IDs/labels don't match");
    int32_t defaultClass = ids.front();
    // Replaces the first ID only if the file has the item.
    file.getInfo("DEFCLASS", defaultClass);
    classInfo.clear();
    for (size_t i = 0; i < labels.size(); ++i)
        classInfo.setClass(labels[i], ids[i], Fenwar::Color::fromPacked(colours[i], false));
    // Has to follow the loop, because the first setClass into the cleared table makes its own ID
    // the default.
    classInfo.setDefaultClass(defaultClass);
}

std::string joined(const std::vector<std::string>& pieces)
{
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i)
            text += ",";
        text += pieces[i];
    }
    return text;
}

std::string lowered(std::string text)
{
    // tolower is undefined for negative values other than EOF, which a plain char beyond ASCII can
    // be; hence the cast to unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The entry of the folder whose name equals `name` but for case (the first in name order), or
// the empty text.
std::string caseInsensitiveMatch(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return "";
    std::vector<std::string> matches;
    const std::string wanted = lowered(name);
    while (const dirent* entry = ::readdir(dir)) {
        if (lowered(entry->d_name) == wanted)
            matches.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    if (matches.empty())
        return "";
    // readdir returns entries in no particular order; sorting makes the choice between names such
    // as "A.tif" and "a.tif" repeatable.
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

} // namespace

std::string resolveImagePath(const std::string& value, const std::string& metadataFile)
{
    if (value.empty())
        return value;
    std::string path = value;
    std::replace(path.begin(), path.end(), '\\', '/');
    // A leading '+' stands for the folder of the metadata file: "+img.tif" named by "/data/a.stf"
    // becomes "/data/img.tif".
    if (path.front() == '+')
        path = Fenwar::dirName(metadataFile) + Fenwar::pathSeparator() + path.substr(1);
    if (Fenwar::fileExists(path))
        return path;
    // Only the last component is matched without regard to case; the folders before it must be
    // spelled exactly.
    const std::string match = caseInsensitiveMatch(Fenwar::dirName(path), Fenwar::baseName(path));
    // With no match the path is returned as it is, so a missing image is not reported here but
    // left to whoever opens it.
    if (match.empty())
        return path;
    const size_t slash = path.find_last_of('/');
    // Keeps the folder part with its slash and swaps in the name as the disk spells it; a path
    // without a slash becomes the bare name.
    return slash == std::string::npos ? match : path.substr(0, slash + 1) + match;
}

SFInfo::SFInfo() = default;

SFInfo::~SFInfo() = default;

void SFInfo::reset(const std::string& kind)
{
    fileKind = kind;
    imageFiles.clear();
    version = kCurrentVersion;
    classInfo.reset();
    channelInfo.setDefaults(1);
    projection.clear();
    geoTransform.clear();
}

void SFInfo::setDefaultsFromImage(const std::string& kind, const Corrig::ImageFile& image)
{
    // Comes first because it clears every field set below; an image without projection or
    // geotransform then leaves those empty instead of keeping old ones.
    reset(kind);
    metadataTrace().withKind() << "Setting SFInfo defaults based on image file" << "\n";
    imageFiles = image.getFileName();
    const std::string imageProjection = image.getProjection();
    if (!imageProjection.empty())
        projection = imageProjection;
    if (image.hasGeoTransform())
        geoTransform = image.getGeoTransform();
    channelInfo.setDefaults(image.getNumBands());
}

void SFInfo::readInfo(const Corrig::ImageFile& file)
{
    // readCommonKeys changes members as it goes and may throw at many points, so it runs on a copy
    // and this record changes only after it has succeeded.
    SFInfo read(*this);
    read.readCommonKeys(file);
    SFInfo::operator=(read);
}

void SFInfo::readCommonKeys(const Corrig::ImageFile& file)
{
    if (!file.getInfo("TAMSKFILE", fileKind))
        throw Fenwar::IOException("SFInfo::readInfo() called with non sorvik file");
    std::string images;
    if (!file.getInfo("IMGFILES", images))
        throw Fenwar::IOException("Sorvik file contained no IMGFILES metadata");
    // The base image is named by a path; a raster library open text here would let the file
    // choose the memory the image is read from.
    if (Corrig::ImageFile::isMemoryOpenText(images))
        throw Fenwar::IOException() << "Sorvik file names " << images << " in IMGFILES: not the path of an image file";
    imageFiles = resolveImagePath(images, file.getFileName());
    metadataTrace().withKind() << "Input file is sorvik file, associated with " << imageFiles << "\n";

    // Set before the lookup so that a file without the item counts as version 1 and is refused,
    // rather than keeping the version this record had.
    version = 1;
    file.getInfo("VERSION", version);
    if (version < 3)
        throw Fenwar::IOException("Sorry, STF files before version 3 are not currently supported.");

    readClasses(file, classInfo);
    channelInfo.setContrast(readContrast(file));
    channelInfo.setChannels(readBands(file, version));
    // Needs imageFiles already resolved, since a file without NBANDS has its count taken from that
    // image.
    const uint32_t bandCount = readBandCount(file, imageFiles);
    channelInfo.bandCount = bandCount;
    // Derived from the count, not stored in the file: 0 or 1 band shows gray, 2 or more show
    // colour.
    channelInfo.grayscale = bandCount <= 1 ? 1 : 0;

    // A file without a projection or geotransform leaves the values the record held before the
    // read.
    const std::string fileProjection = file.getProjection();
    if (!fileProjection.empty())
        setProjection(fileProjection);
    if (file.hasGeoTransform())
        setGeoTransform(file.getGeoTransform());
}

void SFInfo::readInfo(const std::string& path)
{
    Corrig::ImageFile file;
    try {
        file.open(path, Corrig::ImageFile::ReadOnly, "");
    } catch (const Fenwar::IOException& e) {
        // Adds the context to failures to open the file; errors in its contents are thrown by the
        // call below without this prefix.
        throw Fenwar::IOException() << "Error in SFInfo::readInfo()\n" << e.message();
    }
    readInfo(file);
}

void SFInfo::writeInfo(Corrig::ImageFile& file) const
{
    file.setInfo("IMGFILES", imageFiles);
    file.setInfo("VERSION", static_cast<double>(version));
    file.setInfo("TAMSKFILE", fileKind);
    // The reader does not use this item; it takes the number of classes from the label list.
    file.setInfo("NCLASSES", static_cast<double>(classInfo.getNumClasses()));
    std::vector<std::string> ids;
    std::vector<std::string> labels;
    std::vector<std::string> colours;
    // One pass fills all three lists, so position i means the same class in each, as readClasses
    // expects.
    for (int32_t id : classInfo.getClassIds()) {
        ids.push_back(std::to_string(id));
        labels.push_back(classInfo.getLabel(id));
        colours.push_back(colorToHexString(classInfo.getColor(id).packed()));
    }
    file.setInfo("CLASSIDS", joined(ids));
    file.setInfo("CLASSES", joined(labels));
    file.setInfo("COLORS", joined(colours));
    file.setInfo("DEFCLASS", static_cast<double>(classInfo.getDefaultClass()));
    std::vector<std::string> bands;
    for (int32_t band : channelInfo.getChannels())
        bands.push_back(std::to_string(band));
    file.setInfo("CHANNELS", joined(bands));
    std::vector<std::string> ranges;
    const std::vector<double> limits = channelInfo.getContrast();
    // Limits are joined in low and high pairs, 0.01 and 0.99 as "0.01:0.99"; %g keeps six
    // significant digits, so finer values come back rounded.
    for (size_t i = 0; i + 1 < limits.size(); i += 2)
        ranges.push_back(platform::cFormat("%g:%g", limits[i], limits[i + 1]));
    file.setInfo("CONTRAST", joined(ranges));
    file.setInfo("NBANDS", static_cast<double>(channelInfo.bandCount));
    // The projection is passed on even when empty, and a refusal matters only if there was one to
    // store. The text items above have already been set when this or the next step throws.
    if (!file.setProjection(projection) && !projection.empty())
        throw Corrig::ImageFileException("Unable to set the projection of %s", file.getFileName().c_str());
    // An empty geotransform is not passed on at all, so whatever the file already has stays.
    if (!geoTransform.empty() && !file.setGeoTransform(geoTransform))
        throw Corrig::ImageFileException("Unable to set the geotransform of %s", file.getFileName().c_str());
}

} // namespace Tamsk
