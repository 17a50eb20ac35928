// Fused image files (".kzq"): an XML list of up to 12 member images, each opened by an image
// access client of its own on a cache the members share, shown together as one image.
#include "local/cImageFileLocal.h"

#include "base/cMessenger.h"
#include "base/cXmlNode.h"
#include "file/cImageFileRemote.h"
#include "local/LocalSupport.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// A list above 16 MiB (16,777,216 bytes) is refused with the same error 186 as one cut short while
// reading or one that does not parse.
constexpr int64_t kMaxFusedFileBytes = 16LL << 20;
// Members whose shared cache could not be made get a cache of their own of this size.
constexpr int64_t kOwnMemberCacheBytes = 1932735232;
// One of two codes from a member's opener that end the whole open; after other failures the member
// is left out and the rest go on.
constexpr int kAuthenticationNeeded = 121;

// The member's location and display name from its "Path" text; false when it is skipped.
bool memberLocation(const std::string& fusedPath, std::string text, std::string& location, std::string& name)
{
    if (text.compare(0, 2, "//") == 0 || text.compare(0, 2, "\\\\") == 0) {
        // An image-server location, taken whole.
        location = text;
        const size_t slash = text.find_last_of("/\\");
        name = text.substr(slash + 1);
        return true;
    }
    text = platform::paths::fromWindowsPath(text);
    if (!text.empty() && text[0] == '/') {
        location = text;
        name = text.substr(text.find_last_of('/') + 1);
        return true;
    }
    // What is left is relative to the folder of the fused file: "./b.tif" in "/data/set/a.kzq"
    // becomes "/data/set/b.tif" with the name "b.tif". A folder in the text stays in the name, as
    // in "sub/b.tif".
    const size_t slash = fusedPath.find_last_of('/');
    if (slash == std::string::npos)
        return false;
    if (text.compare(0, 2, "./") == 0)
        text.erase(0, 2);
    location = fusedPath.substr(0, slash + 1) + text;
    name = text;
    return true;
}

// Credentials go to a member only on the server they were given for.
const char* memberToken(cClientContext& context, const std::string& location)
{
    if (location.compare(0, 2, "//") != 0)
        return "";
    // The location is parsed into a scratch context, so the caller's own context, which holds the
    // credentials, is not touched by it.
    cClientContext probe;
    cRemoteConnection connection;
    if (!connection.parseUrl(probe, location.c_str()))
        return "";
    return context.credentialsBelongTo(connection.host.c_str(), connection.port) ? context.authorization.c_str() : "";
}

} // namespace

// Members that open are packed into fusedMembers in list order, and the set as a whole counts as
// one level entry. When this returns false, members opened so far stay counted in memberCount, and
// closeFusedMembers is what releases them.
bool cImageFileLocal::openFusedFile(cClientContext& context, const char* path)
{
    cMessenger& messenger = context.messenger;
    isFused = true;
    fusedChanged = true;
    // Checked before the file is read, so that a list naming itself cannot recurse without end;
    // the count is handed on to each member's opener below.
    if (context.fusedNesting >= kMaxFusedNesting)
        return reportTooDeep(context, path);
    std::string text;
    int error = 0;
    switch (local::readWholeFile(path, kMaxFusedFileBytes, text, error)) {
    case local::ReadResult::Ok:
        break;
    case local::ReadResult::OpenFailed:
        messenger.reportError(187, "Fused file %s open failed, errno=%d", path, error);
        return false;
    case local::ReadResult::TooLarge:
    case local::ReadResult::ShortRead:
        messenger.reportError(186, "Invalid KZQ file : %s", path);
        return false;
    }
    cXmlNode document;
    if (!document.parse(text.substr(0, text.find('\0')).c_str())) {
        messenger.reportError(186, "Invalid KZQ file : %s", path);
        return false;
    }
    const cImageFileRemote::FusedMemberServices services = cImageFileRemote::fusedMemberServices();
    if (!services.openMemberReporting || !services.deleteClient) {
        reportUnsupported(context, "openFusedFile");
        return false;
    }

    const int imageCount = document.getChildCount("Image");
    for (int i = 0; i < imageCount; ++i) {
        const cXmlNode* image = document.getChild("Image", i);
        const char* pathText = image ? image->getChildText("Path") : nullptr;
        if (!pathText)
            continue;
        std::string location, name;
        if (!*pathText || !memberLocation(path, pathText, location, name)) {
            if (messenger.logging())
                messenger.log("Fused image file %s could not open item #%d", path, i);
            continue;
        }
        // Made only once a member has a usable location. If creation fails the pointer stays null
        // and the next member tries again.
        if (!memberCache && services.createCache)
            memberCache = services.createCache(imageCount, memberCacheSize);
        // The caller's query travels to the member, but the credentials test and member.path use
        // the location without it.
        std::string opened = location;
        if (!context.query.isEmpty())
            opened += "?" + context.query.str();
        cString imagePath;
        int code = 0;
        cKov* client = services.openMemberReporting(memberCache, imageCount, kOwnMemberCacheBytes,
                                                    memberToken(context, location), context.userAgent.c_str(),
                                                    opened.c_str(), imagePath, context.fusedNesting, code);
        if (!client) {
            if (code == kAuthenticationNeeded) {
                messenger.reportError(kAuthenticationNeeded, "Cannot open %s", opened.c_str());
                return false;
            }
            // A set that (through its members) names itself: the whole set is refused.
            if (code == kFusedTooDeep)
                return reportTooDeep(context, path);
            if (messenger.logging())
                messenger.log("Fused image file %s could not open file %s", path, location.c_str());
            continue;
        }
        // Failed entries leave no gaps: if the second of three does not open, the third becomes
        // fusedMembers[1].
        cFusedMember& member = fusedMembers[memberCount];
        member.setClient(client, services.deleteClient);
        member.path = location.c_str();
        // A name such as "@1234" yields imageId 1234, and the shown name becomes the last part of
        // the path the opener returned, "slide.tif" for "/a/slide.tif". Without a slash in that
        // path the name stays as it was.
        if (const size_t at = name.find('@'); at != std::string::npos) {
            member.imageId = platform::cAtoi(name.c_str() + at + 1);
            const std::string image = imagePath.str();
            const size_t slash = image.find_last_of('/');
            if (slash != std::string::npos)
                name = image.substr(slash + 1);
        }
        member.name = name.c_str();
        // Stopping here keeps the index above inside the array; further entries are ignored, which
        // is not an error.
        if (++memberCount >= kMaxFusedMembers) {
            if (messenger.logging())
                messenger.log("Fused image file %s reached limit of %d files", path, kMaxFusedMembers);
            break;
        }
    }
    if (memberCount == 0) {
        messenger.reportError(186, "Invalid fused image file %s", path);
        return false;
    }
    if (messenger.logging())
        messenger.log("Fused image file %s processed: %d files", path, memberCount);
    if (services.compose && !services.compose(*this))
        return false;
    ++levelEntryCount;
    return true;
}

// A second call does nothing, since memberCount is then 0 and memberCache null; the null pointer
// also makes the next open create a new cache.
void cImageFileLocal::closeFusedMembers()
{
    const int inUse = std::min(memberCount, kMaxFusedMembers);
    for (int i = 0; i < inUse; ++i)
        fusedMembers[i].reset();
    memberCount = 0;
    if (memberCache) {
        // The members used the cache; it goes after them.
        if (auto deleteCache = cImageFileRemote::fusedMemberServices().deleteCache)
            deleteCache(memberCache);
        memberCache = nullptr;
    }
}
