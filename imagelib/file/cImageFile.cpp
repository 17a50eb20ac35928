#include "file/cImageFile.h"

#include "codec/cCodec.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

namespace {

// ICC profiles are a few kilobytes to a few megabytes; anything larger is no profile.
constexpr long kMaxProfileFileBytes = 64L * 1024 * 1024;

std::atomic<cImageFile::Constructor> localConstructor{nullptr};
std::atomic<cImageFile::Constructor> remoteConstructor{nullptr};

// Stands in for a class whose library has not installed its constructor: every operation
// fails with error 230, so a caller sees a clear error instead of a missing object.
class cImageFileUnsupported final : public cImageFile {
public:
    using cImageFile::cImageFile;
    ~cImageFileUnsupported() override { close(); }

    bool open(cClientContext& context, bool) override { return fail(context, "open"); }
    bool reopen(cClientContext& context, cImageFile&) override { return fail(context, "reopen"); }
    bool getInfo(cClientContext& context, int*, int*, int*, int*, int*, float*, int*, int*,
                 cString*, bool*, bool*, bool*, cString*, cString*) override
    {
        return fail(context, "getInfo");
    }
    bool getThumbnail(cClientContext& context, std::unique_ptr<uint8_t[]>&, int&, int&) override
    {
        return fail(context, "getThumbnail");
    }
    bool getMacro(cClientContext& context, std::unique_ptr<uint8_t[]>&, int&, int&) override
    {
        return fail(context, "getMacro");
    }
    bool getLabel(cClientContext& context, std::unique_ptr<uint8_t[]>&, int&, int&) override
    {
        return fail(context, "getLabel");
    }
    bool getBlock(cClientContext& context, int, int, int, std::unique_ptr<uint8_t[]>&, int&) override
    {
        return fail(context, "getBlock");
    }
    int getCompInfo(cClientContext& context, std::unique_ptr<uint8_t[]>&, int, int) override
    {
        return fail(context, "getCompInfo") ? 0 : -1;
    }
    int getPrescan(cClientContext& context, std::unique_ptr<uint8_t[]>&) override
    {
        return fail(context, "getPrescan") ? 0 : -1;
    }
    int getRawBlock(cClientContext& context, std::unique_ptr<uint8_t[]>&, int, int, int, int) override
    {
        return fail(context, "getRawBlock") ? 0 : -1;
    }

private:
    bool fail(cClientContext& context, const char* operation)
    {
        reportUnsupported(context, operation);
        return false;
    }
};

} // namespace

// ---- Records ----

void cAuxImage::reset(double defaultZoom)
{
    fileNumber = 0;
    present = 0;
    width = 0;
    height = 0;
    zoom = defaultZoom;
    pixels.reset();
}

cFusedMember::~cFusedMember()
{
    if (client && deleteClient)
        deleteClient(client);
}

void cFusedMember::setClient(cKov* newClient, ClientDeleter deleter)
{
    if (client && deleteClient && client != newClient)
        deleteClient(client);
    client = newClient;
    deleteClient = deleter;
}

void cFusedMember::reset()
{
    setClient(nullptr, nullptr);
    path = "";
    name = "";
    imageId = 0;
    dye = "";
    infoText = "";
    falseHue = -1;
    visible = true;
    brightness = 0;
    contrast = 0;
    gamma = 1.0;
    lowClip = 0;
    highClip = 256;
    offsetX = 0;
    offsetY = 0;
    isReference = false;
    reservedFlag = false;
    scale = 1.0;
}

cImageFileState::cImageFileState() = default;
cImageFileState::~cImageFileState() = default;

// ---- Factory ----

void cImageFile::setLocalConstructor(Constructor constructor)
{
    localConstructor.store(constructor);
}

void cImageFile::setRemoteConstructor(Constructor constructor)
{
    remoteConstructor.store(constructor);
}

std::unique_ptr<cImageFile> cImageFile::create(cRemoteConnection* connection)
{
    if (!connection)
        return nullptr;
    const Constructor constructor = connection->remote ? remoteConstructor.load() : localConstructor.load();
    if (constructor)
        return std::unique_ptr<cImageFile>(constructor(connection));
    return std::unique_ptr<cImageFile>(new (std::nothrow) cImageFileUnsupported(connection));
}

// ---- Lifecycle ----

cImageFile::cImageFile(cRemoteConnection* connection)
    : state(std::make_unique<cImageFileState>())
{
    state->connection = connection;
    resetProperties();
    memberCacheSize = 0;
    memberCache = nullptr;
}

cImageFile::~cImageFile() = default;

void cImageFile::resetProperties()
{
    left = 0;
    top = 0;
    width = 0;
    height = 0;
    depth = 1;
    bitsPerSample = 8;
    acqBitsPerSample = 8;
    samplesPerPixel = 3;
    rgb24 = true;
    colourTable = false;
    isComposite = false;
    isFused = false;
    isPtmFolder = false;
    readerFlagA = true;
    readerFlagB = false;
    compCodec = "";
    compQuality = 0;
    compType = 0;
    captureType = 0;
    appMag = 0;
    mpp = 0.0f;
    imageSize = 0.0f;
    fileSize = 0.0f;
    title = "";
    description = "";
    iccProfile.reset();
    iccProfileLength = 0;
    layerCount = 1;
    layers.fill(cImageLayer{});
    levelsPerLayer.fill(0);
    levelEntryCount = 0;
    levelOrigin = 0;
    levelStride = 1;
    for (auto& map : tileMaps)
        map.reset();
    levels.fill(cImageLevel{});
    seamCount = 0;
    seamX.fill(0);
    seamY.fill(0);
    fusedChanged = true;
    sameGeometry = false;
    referenceMember = 0;
    memberCount = 0;
    fuseProgress = 100;
    thumbnail.reset(1.0);
    macro.reset(0.0);
    label.reset(0.0);
}

void cImageFile::close()
{
    // Members first: their clients read through the member cache, which the concrete
    // destructors delete after closing.
    if (isFused) {
        const int inUse = std::min(memberCount, kMaxFusedMembers);
        for (int i = inUse - 1; i >= 0; --i)
            fusedMembers[i].reset();
        memberCount = 0;
    }
    const std::unique_lock<cLock> still = holdDescription();
    for (auto& codec : state->codecs)
        codec.reset();
    for (auto& map : tileMaps)
        map.reset();
    thumbnail.pixels.reset();
    macro.pixels.reset();
    label.pixels.reset();
    iccProfile.reset();
    iccProfileLength = 0;
    resetProperties();
}

// ---- Base behaviour of the virtual operations ----

void cImageFile::reserved(intptr_t) {}

bool cImageFile::rename(cClientContext&, const char*) { return false; }

bool cImageFile::move(cClientContext&, const char*, intptr_t, ProgressCallback) { return false; }

bool cImageFile::copy(cClientContext&, const char*, intptr_t, ProgressCallback) { return false; }

bool cImageFile::remove(cClientContext&)
{
    close();
    return false;
}

const char* cImageFile::getPath(cClientContext&)
{
    return state->connection ? state->connection->path.c_str() : "";
}

bool cImageFile::setTitle(cClientContext&, const char*) { return false; }

bool cImageFile::readsBlockRanges(int) const { return false; }

bool cImageFile::getBlockRange(cClientContext& context, int, int, int, int, int, int, const BlockSink&)
{
    reportUnsupported(context, "getBlockRange");
    return false;
}

void cImageFile::setBlockCallback(void* object, void* data, BlockCallback function)
{
    state->callbackObject = object;
    state->callbackData = data;
    state->blockCallback = function;
}

std::unique_lock<cLock> cImageFile::holdDescription() const
{
    return std::unique_lock<cLock>(state->descriptionLock);
}

void cImageFile::reportUnsupported(cClientContext& context, const char* operation)
{
    context.messenger.reportError(kUnsupported, "unsupported %s", operation);
}

bool cImageFile::reportTooDeep(cClientContext& context, const char* path)
{
    context.messenger.reportError(kFusedTooDeep, "Fused image file %s nests fused images more than %d deep",
                                  path, kMaxFusedNesting);
    return false;
}

std::optional<std::string> cImageFile::getAnnotations(cClientContext& context)
{
    reportUnsupported(context, "getAnnotations");
    return std::nullopt;
}

std::optional<std::string> cImageFile::getAnnotations2(cClientContext& context)
{
    reportUnsupported(context, "getAnnotations2");
    return std::nullopt;
}

bool cImageFile::putAnnotations(cClientContext& context, const char*)
{
    reportUnsupported(context, "putAnnotations");
    return false;
}

bool cImageFile::runAlgorithm(cClientContext& context, const char*, int, int, int&, const char*, int, int)
{
    reportUnsupported(context, "runAlgorithm");
    return false;
}

bool cImageFile::getAlgorithmStatus(cClientContext& context, int, int16_t&, int16_t&, int&)
{
    reportUnsupported(context, "getAlgorithmStatus");
    return false;
}

std::optional<std::string> cImageFile::getMacroInfo(cClientContext& context, const char*)
{
    reportUnsupported(context, "getMacroInfo");
    return std::nullopt;
}

std::optional<std::string> cImageFile::doDBCall(cClientContext& context, const char*, const char*)
{
    reportUnsupported(context, "doDBCall");
    return std::nullopt;
}

std::optional<std::string> cImageFile::resetMacroList(cClientContext& context)
{
    reportUnsupported(context, "resetMacroList");
    return std::nullopt;
}

std::optional<std::string> cImageFile::getAccessLevel(cClientContext& context)
{
    reportUnsupported(context, "getAccessLevel");
    return std::nullopt;
}

std::optional<std::string> cImageFile::getUserRights(cClientContext& context)
{
    reportUnsupported(context, "getUserRights");
    return std::nullopt;
}

int cImageFile::getQuorvelPlus(cClientContext& context)
{
    reportUnsupported(context, "getQuorvelPlus");
    return 0;
}

std::optional<std::string> cImageFile::getViewSettings(cClientContext& context)
{
    reportUnsupported(context, "getViewSettings");
    return std::nullopt;
}

bool cImageFile::putViewSettings(cClientContext& context, const char*)
{
    reportUnsupported(context, "putViewSettings");
    return false;
}

bool cImageFile::makeKzq(cClientContext& context, const char*, cString&)
{
    reportUnsupported(context, "makeKzq");
    return false;
}

// ---- Model helpers ----

int cImageFile::levelEntry(int layer, int level) const
{
    if (layer < 0 || layer >= kMaxLayers || level < 0)
        return -1;
    const cImageLayer& own = layers[layer];
    const cImageLayer& source = level < own.levelCount ? own : layers[0];
    const long long entry = static_cast<long long>(level) * levelStride + source.firstLevel;
    const long long ring = entry % kMaxLevelEntries;
    return static_cast<int>(ring < 0 ? ring + kMaxLevelEntries : ring);
}

bool cImageFile::isLevelEntryInUse(int entry) const
{
    if (entry < 0 || entry >= kMaxLevelEntries)
        return false;
    const int relative = ((entry - levelOrigin) % kMaxLevelEntries + kMaxLevelEntries) % kMaxLevelEntries;
    return relative < levelEntryCount;
}

cCodec* cImageFile::codec(int entry) const
{
    if (entry < 0 || entry >= kMaxLevelEntries)
        return nullptr;
    return state->codecs[entry].get();
}

bool cImageFile::passBlockToCallback(int entry, int column, int row,
                                     std::unique_ptr<uint8_t[]>& pixels, int size)
{
    if (!state->blockCallback || !pixels)
        return false;
    if (!state->blockCallback(state->callbackObject, state->callbackData, entry, column, row,
                              pixels.get(), size))
        return false;
    (void)pixels.release(); // the callback owns the buffer now
    return true;
}

// ---- ICC profile from a file ----

namespace {
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
} // namespace

bool cImageFile::readProfileFile(cClientContext& context, const char* path)
{
    iccProfile.reset();
    iccProfileLength = 0;
    cMessenger& messenger = context.messenger;

    std::unique_ptr<std::FILE, FileCloser> file(path ? std::fopen(path, "rb") : nullptr);
    if (!file) {
        if (messenger.logging())
            messenger.log("ICC profile file \"%s\" open failed", path ? path : "");
        return false;
    }
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        size = std::ftell(file.get());
    if (size < 0 || size > kMaxProfileFileBytes || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        if (messenger.logging())
            messenger.log("ICC profile file \"%s\" read failed", path);
        return false;
    }
    auto buffer = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    if (!buffer || std::fread(buffer.get(), 1, static_cast<size_t>(size), file.get()) != static_cast<size_t>(size)) {
        if (messenger.logging())
            messenger.log("ICC profile file \"%s\" read failed", path);
        return false;
    }
    iccProfile = std::move(buffer);
    iccProfileLength = static_cast<int>(size);
    return true;
}
