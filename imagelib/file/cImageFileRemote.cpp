// Opening a remote slide: the information record from "XINFO" or from the older commands, the
// model built from it, reopening from another instance, and remote fused sets.
#include "file/cImageFileRemote.h"

#include "base/cBase64.h"
#include "codec/CompressionTypes.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "remote/cServerCommand.h"
#include "remote/cServerProtocol.h"

#include "platform/Numbers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Guards fusedServices alone. It is taken only to copy the set in or out, never while one of its
// functions runs.
std::mutex servicesMutex;
cImageFileRemote::FusedMemberServices fusedServices;

// Returns a copy, so callers run the services without holding the mutex. Opening a member that is
// itself a remote fused set comes back here through openFused, and std::mutex must not be locked
// twice by one thread.
cImageFileRemote::FusedMemberServices currentServices()
{
    std::lock_guard<std::mutex> lock(servicesMutex);
    return fusedServices;
}

// Members of a fused set whose shared cache could not be made get a cache of their own.
constexpr int64_t kOwnMemberCacheBytes = 1932735232;

// Owns a text that has to be released with free() rather than delete. Copying is disabled because
// two owners would free the same block twice; a null text is harmless, since free() ignores it.
struct MallocText {
    explicit MallocText(char* text) : text(text) {}
    ~MallocText() { std::free(text); }
    MallocText(const MallocText&) = delete;
    MallocText& operator=(const MallocText&) = delete;
    char* text;
};

// A deep copy of a record, made through its text.
bool copyRecord(const cXmlNode& from, cXmlNode& to)
{
    to.clear();
    // A record with no name, content or children has no text worth parsing, so the cleared target
    // already equals it and the copy counts as a success.
    if (!from.hasChildren() && from.isEmpty() && !*from.getName())
        return true;
    MallocText text(from.toString());
    return text.text && to.parse(text.text);
}

// The last error's text without the messenger's prefix, which reporting it again adds back.
std::string withoutPrefix(const cMessenger& messenger, const std::string& text)
{
    const std::string prefix = messenger.prefix();
    // rfind with start position 0 can match only at the very beginning, so this is a "starts with"
    // test. A prefix that occurs later in the text is left alone.
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

// The image server's refusal of the credentials (status 401).
constexpr int kErrorCredentialsRefused = 121;

} // namespace

// ---- Construction ----

cImageFileRemote::cImageFileRemote(cRemoteConnection* connection) : cImageFile(connection) {}

// close() runs before the shared cache is deleted, because member clients were opened with a
// pointer to that cache. The base class leaves the cache to the concrete destructors.
cImageFileRemote::~cImageFileRemote()
{
    close();
    closeFusedCache();
}

// Matches cImageFile::Constructor. The nothrow form turns an exhausted heap into a null result, as
// that contract asks, instead of an exception.
cImageFile* cImageFileRemote::construct(cRemoteConnection* connection)
{
    return new (std::nothrow) cImageFileRemote(connection);
}

// Installed explicitly by the image access client: an install at load time would change the
// factory of every program that merely links this library.
void cImageFileRemote::install()
{
    cImageFile::setRemoteConstructor(&cImageFileRemote::construct);
}

// Replaces the whole set at once under the mutex. An openFused already running keeps the copy it
// took at its start; later opens see the new set.
void cImageFileRemote::setFusedMemberServices(const FusedMemberServices& services)
{
    std::lock_guard<std::mutex> lock(servicesMutex);
    fusedServices = services;
}

cImageFileRemote::FusedMemberServices cImageFileRemote::fusedMemberServices()
{
    return currentServices();
}

// Deletes the cache through the installed service, since cImageFileCache is only declared here.
// The pointer is nulled afterwards, so a repeated call returns at once.
void cImageFileRemote::closeFusedCache()
{
    if (!memberCache)
        return;
    const FusedMemberServices services = currentServices();
    if (services.deleteCache)
        services.deleteCache(memberCache);
    memberCache = nullptr;
}

// The form of the path meant for log lines and error texts: the access token that a path can carry
// is masked. Without a connection it is empty, so it can be called before open has checked for
// one.
std::string cImageFileRemote::logPath() const
{
    return connection() ? maskAccessToken(connection()->path.str()) : std::string();
}

// True when the slide may be described by loadWebInfo instead of the image server's commands:
// either the host is marked as a web server or the connection has a data path. loadInfo and
// getPath both branch on it.
bool cImageFileRemote::servesFiles() const
{
    const cRemoteConnection* c = connection();
    return c && (c->webServer || !c->dataPath.isEmpty());
}

// Reads the value the connection currently holds, without an exchange with the server; 0 when
// there is no connection.
int cImageFileRemote::getQuorvelPlus(cClientContext&)
{
    return connection() ? connection()->quorvelPlus.load() : 0;
}

// ---- Opening ----

bool cImageFileRemote::open(cClientContext& context, bool folderAllowed)
{
    cMessenger& messenger = context.messenger;
    // Resets the model left by an earlier open, so that parseInfo and openFused start from
    // defaults and an empty member list.
    close();
    // A record of an earlier open must not describe a slide that failed to open.
    info.clear();
    if (!connection()) {
        messenger.reportError(134, "Invalid local file path: %s", "");
        return false;
    }
    if (messenger.logging())
        messenger.log("--- Opening remote file %s", logPath().c_str());
    // Side images are asked for here, unlike in getInfo, because the model of an opened slide also
    // holds the thumbnail, macro and label pictures.
    if (!loadInfo(context, folderAllowed, true))
        return false;
    if (!parseInfo(context, info))
        return false;
    // Must follow parseInfo: openFused puts the image's left, top, width and height into every
    // member's location, and isFused itself is known only from the parsed record.
    if (isFused && !openFused(context))
        return false;
    if (messenger.logging())
        messenger.log("--- File opened, files=%d, layers=%d, levels=%d (thumb=%d, label=%d, macro=%d, profile=%d)",
                      levelEntryCount, layerCount, levelsPerLayer[0], thumbnail.isPresent() ? 1 : 0,
                      label.isPresent() ? 1 : 0, macro.isPresent() ? 1 : 0, iccProfileLength);
    return true;
}

// Builds the second handle without asking the server: it copies the other object's record and
// parses it again, which gives this object its own model and codecs. What the record does not
// hold, the resolved path and the tile maps, is copied separately.
bool cImageFileRemote::reopen(cClientContext& context, cImageFile& other)
{
    cMessenger& messenger = context.messenger;
    close();
    if (messenger.logging())
        messenger.log("--- Repening remote file %s", logPath().c_str());
    // Null when the other object is of another class. That case is reported together with a failed
    // record copy below, as error 135.
    auto* source = dynamic_cast<cImageFileRemote*>(&other);
    // Its users go on reading through it meanwhile; only a change of what is copied here is
    // waited for, and nothing here waits for the server.
    const std::unique_lock<cLock> still = other.holdDescription();
    if (!source || !copyRecord(source->info, info)) {
        messenger.reportError(135, "[re]open failed; XINFO not set");
        return false;
    }
    if (!parseInfo(context, info))
        return false;
    resolvedPath_ = source->resolvedPath_;
    // The tile maps of a web slide describe the same folder.
    const cImageLayer& base = layers[0];
    // Tile maps are indexed by level number, while the level entry is firstLevel + n. Both limits
    // are needed, since a layer may have more levels than there are tile map slots.
    for (int n = 0; n < base.levelCount && n < kMaxTileMaps; ++n) {
        const cImageLevel& level = levels[base.firstLevel + n];
        if (!source->tileMaps[n])
            continue;
        // Both factors are widened before multiplying, so that a large grid does not overflow int.
        // A level of 300 x 200 tiles has 60000 cells and copies 240000 bytes.
        const size_t cells = static_cast<size_t>(level.tilesAcross) * static_cast<size_t>(level.tilesDown);
        tileMaps[n].reset(new (std::nothrow) int32_t[cells]);
        // A map that could not be allocated stays null and the reopen still succeeds.
        if (tileMaps[n])
            std::memcpy(tileMaps[n].get(), source->tileMaps[n].get(), cells * sizeof(int32_t));
    }
    if (messenger.logging())
        messenger.log("--- File reopened, files=%d, layers=%d, levels=%d (thumb=%d, label=%d, macro=%d)",
                      levelEntryCount, layerCount, levelsPerLayer[0], thumbnail.isPresent() ? 1 : 0,
                      label.isPresent() ? 1 : 0, macro.isPresent() ? 1 : 0);
    return true;
}

// Fills the record, trying the sources in order: the web folder if servesFiles() says so, then
// "XINFO", then the older commands. The model is left to parseInfo, apart from the fields
// loadOlderInfo sets on its way.
bool cImageFileRemote::loadInfo(cClientContext& context, bool folderAllowed, bool withSideImages)
{
    cMessenger& messenger = context.messenger;
    cRemoteConnection& remote = *connection();
    if (servesFiles()) {
        if (loadWebInfo(context, folderAllowed, withSideImages))
            return true;
        // A plain web server has no image commands to fall back on, so its failure is final. With
        // only a data path set, the image server is still asked.
        if (remote.webServer)
            return false;
    }

    std::string reply;
    const bool answered = cServerCommand::xinfo(withSideImages).send(remote, context, reply);
    // The flag was clear when tested above or the function would have returned, so it can be set
    // here only if it changed since then. The slide is then read as web files, whatever the XINFO
    // exchange answered.
    if (remote.webServer)
        return loadWebInfo(context, folderAllowed, withSideImages);
    if (answered) {
        info.clear();
        // Keeps the text up to the first zero byte. If there is none, find gives npos and substr
        // keeps the whole reply.
        const std::string text = reply.substr(0, reply.find('\0'));
        // A reply that parses but has no children describes nothing, so it is treated like a parse
        // failure. The record is cleared because getInfo takes a record with children as already
        // loaded.
        if (!info.parse(text.c_str()) || !info.hasChildren()) {
            info.clear();
            messenger.reportError(133, "XINFO parse failed for \"%s\"", logPath().c_str());
            return false;
        }
        if (messenger.logging())
            messenger.log("--- Remote XINFO: \"%s\"", logPath().c_str());
        return true;
    }
    // The older commands build a record without a "filexml" node, which openFused needs for its
    // member list, so they cannot describe a fused set.
    if (isFused)
        return false;
    // Any other failed XINFO may be an older server's: the older commands describe the slide,
    // and the first of them that fails ends the load with its own error. Two failures end it
    // here with the same outcome, sooner: a cancelled open, whose every later exchange fails at
    // once, and a server that could not be reached at all, which the older commands would only
    // wait for once more.
    const int xinfoCode = messenger.getLastErrorCode();
    if (xinfoCode == cRemoteConnection::kErrorCancelled || cRemoteConnection::isUnreachable(xinfoCode))
        return false;
    // Saved now because loadOlderInfo clears the messenger's error as its first step.
    const std::string xinfoText = withoutPrefix(messenger, messenger.getLastErrorText().str());
    if (loadOlderInfo(context, withSideImages))
        return true;
    // Credentials the server refused stay the reason of the failure, so that the host asks the
    // user for others, whatever an older command answered after them.
    if (xinfoCode == kErrorCredentialsRefused && messenger.getLastErrorCode() != kErrorCredentialsRefused)
        messenger.reportError(kErrorCredentialsRefused, "%s", xinfoText.c_str());
    return false;
}

// Rebuilds from several older commands a record in the form of an XINFO reply, so that parseInfo
// serves both kinds of server. File, image, layer and level information are required, and so are
// the pictures when asked for; compression tables and the ICC profile are optional.
bool cImageFileRemote::loadOlderInfo(cClientContext& context, bool withSideImages)
{
    cMessenger& messenger = context.messenger;
    cRemoteConnection& remote = *connection();
    const std::string path = logPath();
    const bool layered = remote.versionMajor >= cServerCommand::kLayeredVersion;

    // The failed XINFO is no error of a server that answers the older way.
    messenger.clearError();
    info.clear();
    info.setName("xinfo");

    cFileInfoReply fileInfo;
    if (!cServerProtocol::getFileInfo(remote, context, fileInfo))
        return false;
    info.addChild("filesize", fileInfo.fileSize.c_str());
    info.addChild("comptype", fileInfo.compressionType.c_str());
    info.addChild("compquality", fileInfo.compressionQuality.c_str());
    info.addChild("compcodec", fileInfo.compressionCodec.c_str());
    // Needed before parseInfo runs: it decides further down whether compression tables are
    // requested.
    compType = platform::cAtoi(fileInfo.compressionType);
    if (messenger.logging())
        messenger.log("--- Remote FINFO: \"%s\"", path.c_str());

    cImageInfoReply imageInfo;
    if (!cServerProtocol::getImageInfo(remote, context, imageInfo))
        return false;
    info.addChild("width", imageInfo.width.c_str());
    info.addChild("height", imageInfo.height.c_str());
    info.addChild("depth", imageInfo.depth.c_str());
    // The sample format is written from the model's current values, not from the reply.
    info.addChildInt("bitsPerSampl", bitsPerSample);
    info.addChildInt("acqBitsPerSampl", acqBitsPerSample);
    info.addChildInt("samplPerPix", samplesPerPixel);
    info.addChild("tilewidth", imageInfo.tileWidth.c_str());
    info.addChild("tileheight", imageInfo.tileHeight.c_str());
    info.addChild("title", imageInfo.title.c_str());
    info.addChild("description", imageInfo.description.c_str());
    if (messenger.logging())
        messenger.log("--- Remote INFO: \"%s\"", path.c_str());

    if (layered) {
        cLayerInfoReply layerInfo;
        if (!cServerProtocol::getLayerInfo(remote, context, layerInfo))
            return false;
        layerCount = static_cast<int>(layerInfo.layers.size());
        for (int u = 0; u < layerCount; ++u) {
            layers[u].zoff = platform::cAtoi(layerInfo.layers[u].zOffset);
            layers[u].depth = platform::cAtoi(layerInfo.layers[u].depth);
        }
        if (messenger.logging())
            messenger.log("--- Remote LINFO: %d layers for \"%s\"", layerCount, path.c_str());
    } else {
        // A server below kLayeredVersion is not asked for layers; its slide is described as one
        // plane at offset 0 with depth 1.
        layerCount = 1;
        layers[0].zoff = 0;
        layers[0].depth = 1;
    }
    info.addChildInt("layers", layerCount);

    const bool jpegTables = compType == kov_c_jpg_kvd || compType == kov_c_jpeg;
    for (int u = 0; u < layerCount; ++u) {
        cXmlNode* layer = info.addChild("layer");
        layer->setAttributeInt("id", u);
        layer->addChildInt("zoff", layers[u].zoff);
        layer->addChildInt("depth", layers[u].depth);
        // Added empty, ahead of the level elements. Its number is set after the loop, once the
        // pictures and the thumbnail level have been taken out.
        cXmlNode* levelsText = layer->addChild("levels");

        cLevelInfoReply levelInfo;
        if (!cServerProtocol::getLevelInfo(remote, context, u, levelInfo))
            return false;
        int count = 0;
        for (const auto& entry : levelInfo.levels) {
            // The level list also carries the macro and label pictures. They go to the top of the
            // record and do not advance count, so level ids stay consecutive.
            if (entry.kind != cLevelInfoReply::kLevel) {
                cAuxImage& picture = entry.kind == cLevelInfoReply::kMacro ? macro : label;
                picture.width = platform::cAtoi(entry.width);
                picture.height = platform::cAtoi(entry.height);
                cXmlNode* element = info.addChild(entry.kind == cLevelInfoReply::kMacro ? "macro" : "label");
                element->addChild("width", entry.width.c_str());
                element->addChild("height", entry.height.c_str());
                continue;
            }
            cXmlNode* level = layer->addChild("level");
            level->setAttributeInt("id", count);
            level->addChild("width", entry.width.c_str());
            level->addChild("height", entry.height.c_str());
            level->addChildFormat("zoom", "%f", entry.zoom);
            ++count;
        }
        // The smallest level of a pyramid is its thumbnail, not a level of its own.
        if (count > 1) {
            cXmlNode* last = layer->getChild("level", count - 1);
            // Only the first layer that gets here supplies the thumbnail. Later layers still lose
            // their smallest level, but add no second "thumb".
            if (!info.getChild("thumb")) {
                // A copy is added to the record, so removing the original from the layer below
                // leaves the thumbnail's size intact.
                cXmlNode* thumb = info.addChild(*last);
                thumb->setName("thumb");
                thumb->removeAttribute("id");
                thumbnail.width = platform::cAtoi(thumb->getChildText("width") ? thumb->getChildText("width") : "0");
                thumbnail.height =
                    platform::cAtoi(thumb->getChildText("height") ? thumb->getChildText("height") : "0");
            }
            layer->removeChild(last);
            --count;
        }
        levelsPerLayer[u] = count;
        levelsText->setIntText(count);
        if (messenger.logging())
            messenger.log("--- Remote PINFO: %d levels at layer %d for \"%s\"", count, u, path.c_str());

        if (jpegTables) {
            for (int n = 0; n < count; ++n) {
                std::string tables;
                // A level whose tables cannot be had simply gets no "cdata"; the load goes on.
                if (!cServerProtocol::getCompressionTables(remote, context, n, u, tables))
                    continue;
                // The tables are binary, so they are stored as base64 text inside the XML record.
                cBase64 base64;
                layer->getChild("level", n)->addChild("cdata", base64.encode(tables.data(), tables.size()));
                if (messenger.logging())
                    messenger.log("--- Remote CINFO; level %d layer %d of \"%s\"", n, u, path.c_str());
            }
        }
    }

    if (withSideImages) {
        struct Picture {
            const char* element;
            int code;
        };
        for (const Picture picture : {Picture{"thumb", cServerCommand::kThumbnailImage},
                                      Picture{"macro", cServerCommand::kMacroImage},
                                      Picture{"label", cServerCommand::kLabelImage}}) {
            // Only pictures found in the level lists are requested. For those a failed request
            // ends the whole load, unlike missing tables or a missing profile.
            cXmlNode* element = info.getChild(picture.element);
            if (!element)
                continue;
            const char* w = element->getChildText("width");
            const char* h = element->getChildText("height");
            std::string jpeg;
            if (!cServerCommand::picture(platform::cAtoi(w ? w : "0"), platform::cAtoi(h ? h : "0"), picture.code)
                     .send(remote, context, jpeg))
                return false;
            cBase64 base64;
            element->addChild("image", base64.encode(jpeg.data(), jpeg.size()));
        }
    }

    // The profile goes straight to the model; a slide without one still opens.
    std::string profile;
    // The size is checked against INT32_MAX because iccProfileLength is an int.
    if (cServerProtocol::getProfile(remote, context, profile) && !profile.empty() &&
        profile.size() <= static_cast<size_t>(INT32_MAX)) {
        iccProfile.reset(new (std::nothrow) uint8_t[profile.size()]);
        if (iccProfile) {
            std::memcpy(iccProfile.get(), profile.data(), profile.size());
            iccProfileLength = static_cast<int>(profile.size());
        }
    } else {
        // The failed profile request must not remain as the last error of a load that succeeds.
        context.messenger.clearError();
        if (messenger.logging())
            messenger.log("--- No ICC Profile");
    }
    return true;
}

// ---- Information ----

bool cImageFileRemote::getInfo(cClientContext& context, int* outWidth, int* outHeight, int* outDepth,
                               int* tileWidth, int* tileHeight, float* outFileSize, int* outCompType,
                               int* outCompQuality, cString* codec, bool* hasThumbnail, bool* hasMacro,
                               bool* hasLabel, cString* outTitle, cString* outDescription)
{
    // The record is fetched only when the object has none yet, and without side images, since only
    // their presence is reported. A later call answers from the record already held.
    if (!info.hasChildren() && !loadInfo(context, true, false))
        return false;
    // Taken after loadInfo, because the lock must not be held while waiting for a server, and
    // before parseInfo, which rewrites the model that a reopen may be copying.
    const std::unique_lock<cLock> still = holdDescription();
    if (!parseInfo(context, info))
        return false;
    // Tile sizes come from the base level of the first layer; they are given as 0 when the model
    // has no level entries.
    const cImageLevel* base = levelEntryCount > 0 ? &levels[layers[0].firstLevel] : nullptr;
    if (outWidth)
        *outWidth = width;
    if (outHeight)
        *outHeight = height;
    if (outDepth)
        *outDepth = depth;
    if (tileWidth)
        *tileWidth = base ? base->tileWidth : 0;
    if (tileHeight)
        *tileHeight = base ? base->tileHeight : 0;
    if (outFileSize)
        *outFileSize = fileSize;
    if (outCompType)
        *outCompType = compType;
    if (outCompQuality)
        *outCompQuality = compQuality;
    if (codec)
        *codec = compCodec;
    if (hasThumbnail)
        *hasThumbnail = thumbnail.width != 0;
    if (hasMacro)
        *hasMacro = macro.width != 0;
    if (hasLabel)
        *hasLabel = label.width != 0;
    if (outTitle)
        *outTitle = title;
    if (outDescription)
        *outDescription = description;
    return true;
}

// Gives the connection's path, with an image number such as "/@123" replaced by the path the
// server names for it. If that exchange fails, the path is returned as it stands. The pointer
// refers to resolvedPath_, so it holds only until that field is next changed.
const char* cImageFileRemote::getPath(cClientContext& context)
{
    cRemoteConnection* remote = connection();
    if (!remote)
        return "";
    if (servesFiles())
        fixWebPath();
    const std::string path = remote->path.str();
    cString resolvedPath(path.c_str());
    const size_t slash = path.find('/');
    // Only the first slash is examined, and the size test keeps the index inside the text when the
    // path ends with that slash.
    if (slash != std::string::npos && slash + 1 < path.size() && path[slash + 1] == '@') {
        std::string reply;
        if (cServerCommand::getUri().send(*remote, context, reply)) {
            reply = reply.substr(0, reply.find('\0'));
            // Only the first line of the reply is the path; a line end left on it would become
            // part of the name.
            reply = reply.substr(0, reply.find_first_of("\r\n"));
            if (context.messenger.logging())
                context.messenger.log("--- Remote GETURI: \"%s\": %s", logPath().c_str(), reply.c_str());
            std::string resolved = path.substr(0, slash);
            // Joins the two parts with a slash when the reply brings none: for "/@123", both
            // "images/a" and "/images/a" give "/images/a".
            if (reply.empty() || reply[0] != '/')
                resolved += '/';
            resolved += reply;
            resolvedPath = resolved.c_str();
        }
    }
    // Set after the exchange: a reader taking the slide over copies it meanwhile.
    const std::unique_lock<cLock> still = holdDescription();
    resolvedPath_ = resolvedPath;
    return resolvedPath_.c_str();
}

// ---- Remote fused sets ----

bool cImageFileRemote::openFused(cClientContext& context)
{
    cMessenger& messenger = context.messenger;
    cRemoteConnection& remote = *connection();
    isFused = true;
    fusedChanged = true;
    const FusedMemberServices services = currentServices();
    // Opening and deleting members are the two services this function cannot do without. The
    // cache, the reporting opener and the composing step are each tested where they are used.
    if (!services.openMember || !services.deleteClient) {
        reportUnsupported(context, "openFused");
        return false;
    }
    // Stops sets that list one another from opening without end. The context's depth is handed to
    // the member opener below; at 8 the set is refused with error 193.
    if (context.fusedNesting >= kMaxFusedNesting)
        return reportTooDeep(context, maskAccessToken(remote.path.str()).c_str());

    // The set is reached through an access token in its path ("/@@token/..."), which then
    // serves as the authorization of every member on this server.
    const std::string path = remote.path.str();
    // Credentials the caller already has take precedence; the token in the path is used only when
    // there are none.
    if (context.authorization.isEmpty()) {
        const size_t at = path.find("/@@");
        // For "/@@abc/@12", at is 0 and the search from 3 finds the slash at 6, so the token is
        // the 3 characters "abc". An empty token ("/@@/") or one without a closing slash is
        // refused.
        const size_t end = at == std::string::npos ? std::string::npos : path.find('/', at + 3);
        if (end == std::string::npos || end == at + 3) {
            messenger.reportError(186, "Invalid remote fused image file token");
            return false;
        }
        context.authorization = path.substr(at + 3, end - at - 3).c_str();
        context.bindCredentials(remote.host.c_str(), remote.port);
    }

    const cXmlNode* fileXml = info.getChild("filexml");
    if (!fileXml) {
        messenger.reportError(191, "Xinfo missing filexml node");
        return false;
    }
    const cXmlNode* list = fileXml->getChild("ImageList");
    if (!list) {
        messenger.reportError(192, "Xinfo KZQ contents absent");
        return false;
    }

    const int imageCount = list->getChildCount("Image");
    // The last "/@" marks the set's own image number. What stands before it, including a token, is
    // kept for the members.
    const size_t memberSlash = path.rfind("/@");
    // memberCount advances only for members that opened, so entries that fail do not use up any of
    // the 12 places, and the filled part of fusedMembers has no gaps.
    for (int i = 0; i < imageCount && memberCount < kMaxFusedMembers; ++i) {
        const cXmlNode* image = list->getChild("Image", i);
        const char* idText = image ? image->getChildText("ID") : nullptr;
        const char* atSign = idText ? std::strchr(idText, '@') : nullptr;
        if (!atSign) {
            if (messenger.logging())
                messenger.log("Fused image xml: could not open url #%d", i);
            continue;
        }
        // Made at the first usable entry and shared by all later members. If it stays null, the
        // opener is still given kOwnMemberCacheBytes for a cache of the member's own.
        if (!memberCache && services.createCache)
            memberCache = services.createCache(imageCount, memberCacheSize);

        // With the set at "/@@abc/@12" and a member ID ending in "@45", the location becomes
        // "//host:port/@@abc/@45", followed by the region.
        std::string location = "//" + remote.host.str() + ":" + std::to_string(remote.port);
        if (memberSlash != std::string::npos)
            location += path.substr(0, memberSlash + 1) + atSign;
        else
            location += std::string("/") + atSign;
        // Appends the set's own region as left, top, width and height, for example
        // "?0+0+1000+800".
        location += platform::cFormat("?%d+%d+%d+%d", left, top, width, height);

        cString imagePath;
        int code = 0;
        // The reporting opener is preferred because its code tells a set nested too deeply from an
        // ordinary failure. With the plain opener code stays 0, and such a member is merely
        // skipped.
        cKov* client = services.openMemberReporting
                           ? services.openMemberReporting(memberCache, imageCount, kOwnMemberCacheBytes,
                                                          context.authorization.c_str(), context.userAgent.c_str(),
                                                          location.c_str(), imagePath, context.fusedNesting, code)
                           : services.openMember(memberCache, imageCount, kOwnMemberCacheBytes,
                                                 context.authorization.c_str(), context.userAgent.c_str(),
                                                 location.c_str(), imagePath, context.fusedNesting);
        // Excessive nesting fails the whole set, whereas any other member that does not open is
        // logged and left out.
        if (!client && code == kFusedTooDeep)
            return reportTooDeep(context, maskAccessToken(remote.path.str()).c_str());
        if (!client) {
            if (messenger.logging())
                messenger.log("Fused image failed to open file %s", maskAccessToken(location).c_str());
            continue;
        }
        cFusedMember& member = fusedMembers[memberCount];
        // From here on the member owns the client and deletes it through the service stored beside
        // it.
        member.setClient(client, services.deleteClient);
        member.imageId = platform::cAtoi(atSign + 1);
        member.path = location.substr(location.rfind('/') + 1).c_str();
        std::string name = imagePath.str();
        // Keeps what follows the last slash; the next step cuts the region off, so
        // "/images/a?0+0+1000+800" is shown as "a".
        name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
        member.name = name.substr(0, name.find('?')).c_str();
        ++memberCount;
        if (memberCount == kMaxFusedMembers && messenger.logging())
            messenger.log("Fused image xml reached limit of %d files", kMaxFusedMembers);
    }

    // A set opens with whatever members could be reached, but not with none.
    if (memberCount == 0) {
        messenger.reportError(186, "Invalid remote fused image file");
        return false;
    }
    if (messenger.logging())
        messenger.log("Fused image file processed: %d files", memberCount);
    // Composing needs the complete member list, so it comes after the loop. Without that service
    // the set still opens, but with nothing composed from its members.
    if (services.compose && !services.compose(*this))
        return false;
    // Counts the level entry of the fused image itself, and only after composing has not failed.
    ++levelEntryCount;
    return true;
}
