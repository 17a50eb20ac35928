// Opening one file of a slide by its kind, and the Ktc composite: a text list of other image
// files with their positions, opened member by member through the same dispatch.
#include "local/cImageFileLocal.h"

#include "base/cMessenger.h"
#include "file/DescriptionFields.h"
#include "local/LocalSupport.h"
#include "platform/Numbers.h"
#include "remote/cClientContext.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <strings.h>

namespace {

bool endsWithNoCase(const char* text, const char* suffix)
{
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(suffix);
    return n >= m && strcasecmp(text + n - m, suffix) == 0;
}

// Member extensions of a composite line, in the order they are searched and in exactly these
// cases, with the side-image kinds each marks.
struct MemberExtension {
    const char* text;
    bool tiff, jpeg, jp2;
};
constexpr MemberExtension kMemberExtensions[] = {
    {".tif", true, false, false},  {".TIF", true, false, false},  {".tiff", true, false, false},
    {".TIFF", true, false, false}, {".kvd", true, false, false},  {".KVD", true, false, false},
    {".jpg", false, true, false},  {".JPG", false, true, false},  {".jpeg", false, true, false},
    {".JPEG", false, true, false}, {".jp2", false, false, true},  {".JP2", false, false, true},
    {".ktc", true, true, true},    {".KTC", true, true, true},    {".ppm", true, true, true},
    {".PPM", true, true, true},
};

// Where a composite may place a member: a slide's coordinates are ints, and a member's
// position plus its size (itself at most INT32_MAX) must not wrap around.
constexpr int64_t kMaxMemberOffset = INT32_MAX / 2;
constexpr int64_t kMinMemberOffset = INT32_MIN / 2;

// Reads two whole numbers separated by blanks; false when fewer than two are there.
bool readTwoNumbers(const char* text, long& first, long& second)
{
    size_t used = 0;
    const std::string_view view(text);
    auto skipBlanks = [&](size_t at) {
        while (at < view.size() && (view[at] == ' ' || view[at] == '\t' || view[at] == '\r' || view[at] == '\n' ||
                                    view[at] == '\v' || view[at] == '\f'))
            ++at;
        return at;
    };
    size_t at = skipBlanks(0);
    const long long a = platform::cStrtol(view.substr(at), &used);
    if (used == 0)
        return false;
    at = skipBlanks(at + used);
    const long long b = platform::cStrtol(view.substr(at), &used);
    if (used == 0)
        return false;
    auto clampLong = [](long long v) { return static_cast<long>(std::clamp<long long>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    first = clampLong(a);
    second = clampLong(b);
    return true;
}

} // namespace

bool cImageFileLocal::openFileByKind(cClientContext& context, const char* path, int x, int y, int z,
                                     bool folderAllowed, bool loadImages)
{
    // The name says the kind: a JPEG picture under a TIFF name fails in the TIFF reader, whose
    // error says what the file holds.
    if (endsWithNoCase(path, ".kvd") || endsWithNoCase(path, ".tif") || endsWithNoCase(path, ".tiff"))
        return openTiffPyramid(context, path, x, y, z, loadImages);
    if (endsWithNoCase(path, ".jpg") || endsWithNoCase(path, ".jpeg"))
        return openJPEG(context, path, x, y, z, loadImages);
    if (endsWithNoCase(path, ".jp2"))
        return openJp2File(context, path, x, y, z, loadImages);
    if (endsWithNoCase(path, ".ppm"))
        return openPPM(context, path, x, y, z, loadImages);
    if (endsWithNoCase(path, ".ktc"))
        return openComposite(context, path, x, y, z, folderAllowed, loadImages);
    if (endsWithNoCase(path, ".kzq"))
        return openFusedFile(context, path);
    if (endsWithNoCase(path, ".ndpi") || endsWithNoCase(path, ".vms") || endsWithNoCase(path, ".vmu"))
        return openNdpSet(context, path, x, y, z, loadImages);
    if (endsWithNoCase(path, ".mrxs") || endsWithNoCase(path, "MRXIniFile"))
        return openMirax(context, path, x, y, z, loadImages);
    if (endsWithNoCase(path, "/slidedat.ini")) {
        // The description file inside a Mirax slide's folder: the slide is the ".mrxs" file
        // beside that folder.
        const std::string folder(path, std::strlen(path) - std::strlen("/slidedat.ini"));
        const std::string slide = folder + ".mrxs";
        if (const auto found = folder.empty() ? std::nullopt : local::findSideFile(slide))
            return openMirax(context, found->c_str(), x, y, z, loadImages);
        context.messenger.reportError(170, "File not found: %s", slide.c_str());
        return false;
    }
    if (folderAllowed) {
        cString folder(path);
        if (!checkPtmFolder(folder, &context))
            return false;
        return openPtmFolder(context, folder.c_str(), loadImages);
    }
    context.messenger.reportError(170, "File not found: %s", path);
    return false;
}

bool cImageFileLocal::openComposite(cClientContext& context, const char* path, int x, int y, int z,
                                    bool folderAllowed, bool loadImages)
{
    cMessenger& messenger = context.messenger;
    auto invalid = [&](int line) {
        messenger.reportError(132, "Invalid composite file (line %d): %s", line, path);
        return false;
    };
    if (compositeDepth_ >= kMaxCompositeDepth)
        return invalid(0);

    std::FILE* file = std::fopen(path, "r");
    if (!file) {
        messenger.reportError(104, "Composite file %s open failed, errno=%d", path, errno);
        return false;
    }
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};

    // The member's folder: the composite path up to and including its last separator.
    const std::string compositePath(path);
    const size_t slash = compositePath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : compositePath.substr(0, slash + 1);

    ++compositeDepth_;
    struct DepthGuard {
        int& depth;
        ~DepthGuard() { --depth; }
    } depthGuard{compositeDepth_};

    bool tiffSeen = false, jpegSeen = false, jp2Seen = false;
    std::string metadata;
    int lineNumber = 0;
    int layer = 0;
    char line[1000];
    while (std::fgets(line, sizeof line, file)) {
        ++lineNumber;
        if (line[0] == '#' || line[0] == '\'')
            continue;
        if (std::strchr(line, '=')) {
            if (levelEntryCount == 0)
                return invalid(lineNumber);
            // The whole line, line end included; a Windows line end becomes a plain one.
            std::string text(line);
            const bool lineEnd = !text.empty() && text.back() == '\n';
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            metadata += "|" + text + (lineEnd ? "\n" : "");
            continue;
        }
        if (std::strncmp(line, "layer", 5) == 0) {
            layer = static_cast<int>(std::clamp<long>(local::parseLong(line + 5), 0, kMaxLayers));
            continue;
        }
        const MemberExtension* extension = nullptr;
        const char* at = nullptr;
        for (const MemberExtension& candidate : kMemberExtensions) {
            at = std::strstr(line, candidate.text);
            if (at) {
                extension = &candidate;
                break;
            }
        }
        if (!extension)
            return invalid(lineNumber);
        const char* end = at;
        while (*end && static_cast<unsigned char>(*end) > 32 && static_cast<unsigned char>(*end) < 128)
            ++end;
        // The numbers are read from the character after the one that ends the name.
        long first = 0, second = 0;
        if (!readTwoNumbers(*end ? end + 1 : end, first, second))
            return invalid(lineNumber);
        // Names written on Windows may use backslashes.
        std::string name(line, static_cast<size_t>(end - line));
        for (char& c : name)
            if (c == '\\')
                c = '/';
        const std::string member = folder + name;
        tiffSeen |= extension->tiff;
        jpegSeen |= extension->jpeg;
        jp2Seen |= extension->jp2;
        // Nested composites add their offsets up: the sum must stay where a slide's
        // coordinates can hold it.
        const int64_t memberX = static_cast<int64_t>(x) + second;
        const int64_t memberY = static_cast<int64_t>(y) + first;
        if (memberX < kMinMemberOffset || memberX > kMaxMemberOffset || memberY < kMinMemberOffset ||
            memberY > kMaxMemberOffset)
            return invalid(lineNumber);
        if (!openFileByKind(context, member.c_str(), static_cast<int>(memberX), static_cast<int>(memberY),
                            z + layer, folderAllowed, loadImages))
            return false;
    }
    if (levelEntryCount == 0)
        return invalid(lineNumber);

    if (messenger.logging())
        messenger.log("Composite file %s processed: %d files", path, levelEntryCount);
    isComposite = true;
    thumbnail.present = 0;
    readSideImages(context, path, x, y, z, tiffSeen, jpegSeen, jp2Seen, false, loadImages);
    if (!description.isEmpty())
        description.append("\n");
    cString summary;
    summary.format("{composite image: %d files}", levelEntryCount);
    description.append(summary);
    description.append(metadata.c_str());
    if (auto edgeTrim = getDescriptionField(description.c_str(), "EdgeTrim")) {
        std::string value = *edgeTrim;
        while (!value.empty() && value.back() == '\r')
            value.pop_back();
        if (strcasecmp(value.c_str(), "no") == 0)
            readerFlagA = false;
    }
    return true;
}
