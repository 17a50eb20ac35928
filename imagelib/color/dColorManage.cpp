/*
 * Converts 8-bit RGB pixels in place from a client's own colour profile to one target profile
 * shared by the whole manager, using lcms2. Register ties a client's address to a source profile
 * and a transform, both reference counted and shared by clients whose profile bytes are equal;
 * UnRegister gives them back. Transform looks the client up under the locks, takes its own
 * references to the transform and lookup table, and converts with no lock held. setTgtProfile
 * rebuilds the transforms in use and drops their tables, which later conversions fill again.
 */
#include "color/dColorManage.h"

#include "base/cBlockIndex.h"
#include "base/cFile.h"
#include "base/cLock.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr const char* kNoEnhancement = "Enhancement won't be performed for this client.";
constexpr const char* kDefaultTargetName = "sRGB";

// The lookup table has one 32-bit word per 24-bit colour red + 256 green + 65536 blue: the
// converted bytes in bits 0-23 and a mark in bit 24 once the entry is computed. Whole words
// are stored and loaded atomically, so threads fill one table at once without tearing, and a
// colour that converts to black is kept like any other.
constexpr size_t kLutEntries = size_t(1) << 24;
constexpr uint32_t kLutComputed = uint32_t(1) << 24;
// Pixels looked up per pass; the misses of a pass are converted in one lcms2 call.
constexpr size_t kLutChunkPixels = 65536;
// Pixels per direct lcms2 call (its count is 32 bits).
constexpr size_t kDirectChunkPixels = size_t(1) << 24;

void ignoreLcmsError(cmsContext, cmsUInt32Number, const char*)
{
    // Failures are reported by the results of the calls.
}

// The manager's own lcms2 context, so its error handler is not process-wide.
class LcmsContext {
public:
    LcmsContext() : context_(cmsCreateContext(nullptr, nullptr))
    {
        // A null context stands for lcms2's global one, so setting the handler without this test
        // could change it for the whole process.
        if (context_)
            cmsSetLogErrorHandlerTHR(context_, &ignoreLcmsError);
    }
    ~LcmsContext()
    {
        if (context_)
            cmsDeleteContext(context_);
    }
    LcmsContext(const LcmsContext&) = delete;
    LcmsContext& operator=(const LcmsContext&) = delete;
    cmsContext get() const { return context_; }

private:
    cmsContext context_;
};

// Lets a unique_ptr own an lcms2 profile, whose handle is a plain void pointer, so early returns
// and replaced records close it.
struct ProfileCloser {
    void operator()(void* profile) const
    {
        if (profile)
            cmsCloseProfile(profile);
    }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

// A transform handle shared by the table entry and the conversions running on it.
class TransformHandle {
public:
    explicit TransformHandle(cmsHTRANSFORM handle) : handle_(handle) {}
    // Runs when the last holder lets go, which may be a conversion that outlives the table entry.
    // createTransform wraps no null handle.
    ~TransformHandle() { cmsDeleteTransform(handle_); }
    TransformHandle(const TransformHandle&) = delete;
    TransformHandle& operator=(const TransformHandle&) = delete;
    cmsHTRANSFORM get() const { return handle_; }

private:
    cmsHTRANSFORM handle_;
};

// Owns one lookup table and is shared like TransformHandle: dropping an entry's table while a
// conversion uses it frees the memory when that conversion ends.
class LutTable {
public:
    explicit LutTable(uint32_t* words) : words_(words) {}
    // The words come from calloc in allocateLut, so free is the matching release.
    ~LutTable() { std::free(words_); }
    LutTable(const LutTable&) = delete;
    LutTable& operator=(const LutTable&) = delete;
    uint32_t* words() const { return words_; }

private:
    uint32_t* words_;
};

// A table of zeros (untouched pages stay unmapped until written), or null.
std::shared_ptr<LutTable> allocateLut()
{
    // 2^24 words of 4 bytes make 64 MiB per table. A zero word lacks kLutComputed, so a new table
    // reads as having no colour computed yet.
    auto* words = static_cast<uint32_t*>(std::calloc(kLutEntries, sizeof(uint32_t)));
    if (!words)
        return nullptr;
    try {
        return std::make_shared<LutTable>(words);
    } catch (const std::bad_alloc&) {
        // When make_shared throws, no LutTable owns the words yet, so they are released here.
        std::free(words);
        return nullptr;
    }
}

// A quick first test for ProfileContent::same; equal hashes are still confirmed byte by byte.
uint64_t hashBytes(const uint8_t* bytes, size_t count)
{
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Profiles are told apart by their bytes: a description is shared by many profiles.
struct ProfileContent {
    std::vector<uint8_t> bytes;
    uint64_t hash = 0;

    bool same(const uint8_t* data, size_t count, uint64_t dataHash) const
    {
        // The length test must precede memcmp, which reads count bytes from both sides.
        return hash == dataHash && bytes.size() == count && std::memcmp(bytes.data(), data, count) == 0;
    }
    void assign(const uint8_t* data, size_t count, uint64_t dataHash)
    {
        bytes.assign(data, data + count);
        hash = dataHash;
    }
    void clear()
    {
        bytes.clear();
        // Clearing alone would keep the capacity, so a freed slot would go on holding the memory
        // of its old profile.
        bytes.shrink_to_fit();
        hash = 0;
    }
};

// The buffer starts as zeros, so a profile without a readable description gives an empty name;
// longer descriptions are cut to 511 characters. Names serve display and logging, not comparison.
cString profileName(cmsHPROFILE profile)
{
    char text[512] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    text[sizeof text - 1] = '\0';
    return cString(text);
}

// Splits a client's address into the two 32-bit halves the index is keyed by: 0x7f0012345678 gives
// low 0x12345678 and high 0x7f00. With 32-bit pointers high is 0. The address is not dereferenced.
void clientKey(const void* client, uint32_t& low, uint32_t& high)
{
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(client));
    low = static_cast<uint32_t>(value);
    high = static_cast<uint32_t>(value >> 32);
}

// Converts in place, three bytes per pixel. 20000000 pixels take two calls, one of 16777216 and
// one of 3222784; a count of 0 makes none.
void convertDirect(cmsHTRANSFORM transform, uint8_t* pixels, size_t count)
{
    while (count > 0) {
        const size_t n = std::min(count, kDirectChunkPixels);
        cmsDoTransform(transform, pixels, pixels, static_cast<cmsUInt32Number>(n));
        pixels += 3 * n;
        count -= n;
    }
}

// Packs a pixel into its table index, and a converted pixel into the low bits of a table word:
// (16, 32, 48) gives 0x302010. The result stays below 2^24, so it is always inside the table.
uint32_t colourKey(const uint8_t* pixel)
{
    return uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16;
}

// Works in passes: known colours are replaced at once, and unknown ones are gathered, converted
// together and written to both the table and the image. 200000 pixels take three passes of 65536
// and one of 3392. A colour missed twice in one pass is converted twice, which stores the same
// word again.
void convertWithLut(cmsHTRANSFORM transform, uint32_t* table, uint8_t* pixels, size_t count)
{
    const size_t chunk = std::min(count, kLutChunkPixels);
    // The two lists run in parallel: missAt[k] is a pixel's position within the pass, and its
    // colour starts at missPixels[3 * k]. Reserving a whole pass up front avoids regrowth in the
    // loop.
    std::vector<uint32_t> missAt;
    std::vector<uint8_t> missPixels;
    missAt.reserve(chunk);
    missPixels.reserve(3 * chunk);

    for (size_t start = 0; start < count; start += kLutChunkPixels) {
        const size_t n = std::min(kLutChunkPixels, count - start);
        uint8_t* base = pixels + 3 * start;
        missAt.clear();
        missPixels.clear();
        for (size_t i = 0; i < n; ++i) {
            uint8_t* pixel = base + 3 * i;
            // Relaxed order is enough because a word carries both its mark and its colour and no
            // other data depends on it. A thread that misses another's fresh entry just computes
            // it again.
            const uint32_t word = std::atomic_ref<uint32_t>(table[colourKey(pixel)]).load(std::memory_order_relaxed);
            if (word & kLutComputed) {
                // The narrowing casts drop the mark in bit 24 along with the other colour bytes.
                pixel[0] = static_cast<uint8_t>(word);
                pixel[1] = static_cast<uint8_t>(word >> 8);
                pixel[2] = static_cast<uint8_t>(word >> 16);
            } else {
                missAt.push_back(static_cast<uint32_t>(i));
                missPixels.insert(missPixels.end(), pixel, pixel + 3);
            }
        }
        if (missAt.empty())
            continue;
        cmsDoTransform(transform, missPixels.data(), missPixels.data(), static_cast<cmsUInt32Number>(missAt.size()));
        for (size_t k = 0; k < missAt.size(); ++k) {
            uint8_t* pixel = base + 3 * size_t(missAt[k]);
            const uint8_t* converted = &missPixels[3 * k];
            // The key has to be taken while the pixel still holds its source colour; after the
            // memcpy below it would name the converted colour's entry.
            const uint32_t key = colourKey(pixel);
            std::atomic_ref<uint32_t>(table[key]).store(colourKey(converted) | kLutComputed, std::memory_order_relaxed);
            std::memcpy(pixel, converted, 3);
        }
    }
}

// One registered client. references counts its Register calls and 0 marks the slot free; source
// and transform index the tables below, and the client holds one reference on each however often
// it registers.
struct ClientSlot {
    const void* client = nullptr;
    int source = -1;
    int transform = -1;
    int32_t references = 0;
};

// An opened profile shared by clients that registered the same bytes. references counts those
// clients, and 0 marks the slot free.
struct SourceProfile {
    ProfilePtr profile;
    cString name;
    ProfileContent content;
    int32_t references = 0;
};

// The profile that transforms convert to. isDefault with a null profile means the sRGB profile has
// yet to be made, which targetProfile does on demand.
struct TargetProfile {
    ProfilePtr profile;
    cString name; // empty for the built-in profile
    bool isDefault = false;
    ProfileContent content; // empty for the built-in profile
};

// A conversion from one source profile to the current target. The target is not recorded here
// because setTgtProfile rebuilds the entries in use together. lut stays null until a conversion
// with tables switched on needs it.
struct TransformEntry {
    std::shared_ptr<TransformHandle> transform;
    cString name;
    std::shared_ptr<LutTable> lut;
    int source = -1; // the one source profile this transform serves
    int32_t references = 0;
};

} // namespace

// Locking: every change of the client, source or transform tables holds both locks, the
// transform lock first. The client lock alone suffices to read clients and source profiles;
// the transform lock guards the transforms, their lookup tables, the target and the table
// switch. Conversions run without either lock.
struct dColorManage::Body {
    explicit Body(bool luts) : messenger("dColorManage"), index(kClientIndexCapacity), useLuts(luts) {}
    ~Body();

    void log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void report(int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    int findClient(const void* client) const;
    int addSourceProfile(const uint8_t* bytes, size_t count);
    int addTransform(int source);
    void delSourceProfile(int index);
    void delTransform(int index);
    cString transformName(int source, const TargetProfile& to) const;
    std::shared_ptr<TransformHandle> createTransform(cmsHPROFILE from, cmsHPROFILE to) const;
    bool defaultProfile(TargetProfile& record);
    cmsHPROFILE targetProfile();
    void freeLuts();
    bool readProfileFile(const char* path, TargetProfile& record);

    // Declaration order matters: the tables go before the lcms2 context they were made in,
    // and the messenger goes last.
    cMessenger messenger;
    LcmsContext context;
    mutable cLock transformLock;
    mutable cLock clientLock;
    // Maps a client's address to its slot in clients. Register and UnRegister change both
    // together, and findClient checks one against the other.
    cBlockIndex index;
    ClientSlot clients[kMaxClients];
    // Counts distinct clients, not Register calls.
    int clientCount = 0;
    SourceProfile sources[kMaxSourceProfiles];
    int sourceCount = 0;
    TargetProfile target;
    TransformEntry transforms[kMaxTransforms];
    int transformCount = 0;
    // Guarded by transformLock. A failed table allocation also turns it off, until setUseLuts
    // turns it on again.
    bool useLuts;
};

// Reports slots that clients never gave back; the members then release the profiles and transforms
// themselves. Both guards end with this body, before the locks they hold are destroyed.
dColorManage::Body::~Body()
{
    std::lock_guard<cLock> holdTransforms(transformLock);
    std::lock_guard<cLock> holdClients(clientLock);
    for (const ClientSlot& slot : clients) {
        if (slot.references != 0)
            report(kErrorNotClean, "Destruct: Client not clean.");
    }
    for (const SourceProfile& source : sources) {
        if (source.references != 0)
            report(kErrorNotClean, "Destruct: Source profile not clean.");
    }
    for (const TransformEntry& entry : transforms) {
        if (entry.references != 0)
            report(kErrorNotClean, "Destruct: Transform not clean.");
    }
}

void dColorManage::Body::log(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    messenger.vlog(fmt, args);
    va_end(args);
}

void dColorManage::Body::report(int code, const char* fmt, ...)
{
    // Leaves before any formatting when the messenger is not logging. The callers' return values
    // carry the failure in either case.
    if (!messenger.logging())
        return;
    va_list args;
    va_start(args, fmt);
    messenger.vreportError(code, fmt, args);
    va_end(args);
}

// Returns the client's slot, or -1 for null and unknown clients. The caller must hold clientLock.
// The slot's own address and count are compared too, so an index answer that does not match the
// table is not used.
int dColorManage::Body::findClient(const void* client) const
{
    if (!client)
        return -1;
    uint32_t low, high, slot;
    clientKey(client, low, high);
    if (!index.findByBytes(low, high, slot) || slot >= uint32_t(kMaxClients))
        return -1;
    return clients[slot].client == client && clients[slot].references > 0 ? int(slot) : -1;
}

// Returns the slot of a profile with these bytes and adds a reference to it, or -1. Two clients
// with identical bytes get the same slot, with references at 2. Both locks must be held.
int dColorManage::Body::addSourceProfile(const uint8_t* bytes, size_t count)
{
    // lcms2 takes the length as 32 bits, so a longer block would be cut by the cast below.
    if (count > std::numeric_limits<cmsUInt32Number>::max()) {
        report(kErrorSourceProfile, "AddSourceProfile: LCMS open profile from memory failed.");
        return -1;
    }
    const uint64_t hash = hashBytes(bytes, count);
    for (int i = 0; i < kMaxSourceProfiles; ++i) {
        if (sources[i].references != 0 && sources[i].content.same(bytes, count, hash)) {
            ++sources[i].references;
            return i;
        }
    }

    // Opened into a local owner first: if parsing fails or the table is full, the profile closes
    // itself and no slot has changed.
    ProfilePtr profile(cmsOpenProfileFromMemTHR(context.get(), bytes, static_cast<cmsUInt32Number>(count)));
    if (!profile) {
        report(kErrorSourceProfile, "AddSourceProfile: LCMS open profile from memory failed.");
        return -1;
    }
    int freeSlot = -1;
    for (int i = 0; i < kMaxSourceProfiles && freeSlot < 0; ++i) {
        if (sources[i].references == 0)
            freeSlot = i;
    }
    if (freeSlot < 0) {
        report(kErrorSourceProfile, "AddSourceProfile: Max number of allowed source profiles reached.");
        return -1;
    }
    SourceProfile& source = sources[freeSlot];
    source.name = profileName(profile.get());
    source.profile = std::move(profile);
    source.content.assign(bytes, count, hash);
    source.references = 1;
    ++sourceCount;
    log("AddSourceProfile: Source profile '%s' added. Source profile count=%d", source.name.c_str(), sourceCount);
    return freeSlot;
}

// Gives names such as "Camera ** to ** sRGB". The default target's own name is empty, hence the
// fixed text for it. The target is a parameter so that setTgtProfile can name transforms before it
// replaces the current one.
cString dColorManage::Body::transformName(int source, const TargetProfile& to) const
{
    cString name(sources[source].name);
    name.append(" ** to ** ");
    name.append(to.isDefault ? cString(kDefaultTargetName) : to.name);
    return name;
}

// Builds an 8-bit RGB to 8-bit RGB transform, so conversion can run in place with three bytes on
// each side. Null profiles and lcms2 failures both give null.
std::shared_ptr<TransformHandle> dColorManage::Body::createTransform(cmsHPROFILE from, cmsHPROFILE to) const
{
    if (!from || !to)
        return nullptr;
    cmsHTRANSFORM handle = cmsCreateTransformTHR(context.get(), from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (!handle)
        return nullptr;
    return std::make_shared<TransformHandle>(handle);
}

// Returns the transform that serves this source, adding a reference, or builds one in a free slot.
// Matching by source alone is enough because all entries share the current target. Both locks must
// be held, and source must be a slot in use.
int dColorManage::Body::addTransform(int source)
{
    for (int i = 0; i < kMaxTransforms; ++i) {
        if (transforms[i].references != 0 && transforms[i].source == source) {
            ++transforms[i].references;
            return i;
        }
    }
    int freeSlot = -1;
    for (int i = 0; i < kMaxTransforms && freeSlot < 0; ++i) {
        if (transforms[i].references == 0)
            freeSlot = i;
    }
    if (freeSlot < 0) {
        report(kErrorTransform, "AddTransform: Max number of allowed transforms reached.");
        return -1;
    }
    // The first transform of a manager may create the default sRGB profile here.
    const cmsHPROFILE to = targetProfile();
    std::shared_ptr<TransformHandle> handle = to ? createTransform(sources[source].profile.get(), to) : nullptr;
    if (!handle) {
        report(kErrorTransform, "AddTransform: LCMS create transform failed.");
        return -1;
    }
    TransformEntry& entry = transforms[freeSlot];
    entry.transform = std::move(handle);
    entry.name = transformName(source, target);
    entry.lut.reset();
    entry.source = source;
    entry.references = 1;
    ++transformCount;
    log("AddTransform: Transform '%s' added. Transform count=%d", entry.name.c_str(), transformCount);
    return freeSlot;
}

// Gives back one reference and empties the slot when none is left. An index out of range or a free
// slot is ignored.
void dColorManage::Body::delSourceProfile(int index)
{
    if (index < 0 || index >= kMaxSourceProfiles || sources[index].references <= 0)
        return;
    SourceProfile& source = sources[index];
    if (--source.references > 0)
        return;
    // Logged before the slot is emptied, while the name is still there; hence the count minus one.
    log("DelSourceProfile: Source profile '%s' deleted. Source profile count=%d", source.name.c_str(), sourceCount - 1);
    source.profile.reset();
    source.name = "";
    source.content.clear();
    --sourceCount;
}

// Works like delSourceProfile. Resetting source to -1 goes with references 0, so addTransform sees
// a free slot and not a match.
void dColorManage::Body::delTransform(int index)
{
    if (index < 0 || index >= kMaxTransforms || transforms[index].references <= 0)
        return;
    TransformEntry& entry = transforms[index];
    if (--entry.references > 0)
        return;
    log("DelTransform: Transform '%s' deleted. Transform count=%d", entry.name.c_str(), transformCount - 1);
    // Conversions still running keep their own references to handle and table.
    entry.transform.reset();
    entry.lut.reset();
    entry.name = "";
    entry.source = -1;
    --transformCount;
}

// Makes the built-in sRGB profile in record, which is either the live target or the candidate of
// setTgtProfile. The content is cleared because this profile has no file bytes to compare.
bool dColorManage::Body::defaultProfile(TargetProfile& record)
{
    record.profile.reset(cmsCreate_sRGBProfileTHR(context.get()));
    record.name = "";
    record.content.clear();
    if (!record.profile) {
        record.isDefault = false;
        report(kErrorDefaultProfile, "DefaultProfile: LCMS create profile failed.");
        return false;
    }
    record.isDefault = true;
    log("DefaultProfile: Profile defaulted.");
    return true;
}

// The target's profile. The default one is made when a transform first needs it: most clients
// convert no picture, and making it took a good part of a client's construction.
cmsHPROFILE dColorManage::Body::targetProfile()
{
    if (!target.profile && target.isDefault && !defaultProfile(target))
        return nullptr;
    return target.profile.get();
}

// Drops the table of every entry. The caller must hold transformLock; later conversions allocate
// new tables if the switch is on.
void dColorManage::Body::freeLuts()
{
    for (TransformEntry& entry : transforms)
        entry.lut.reset();
    log("FreeLuts: All transforms luts are deleted.");
}

// Reads and opens a profile file; false (record untouched) when it cannot be read or parsed.
bool dColorManage::Body::readProfileFile(const char* path, TargetProfile& record)
{
    cFile file;
    if (!file.open(path))
        return false;
    const double size = file.size();
    // Bounds the allocation below and turns away empty files before anything is read.
    if (size <= 0 || size > double(kMaxProfileFileBytes))
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t done = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the buffer is full. A
    // file that ends early fails instead of being parsed in part.
    while (done < bytes.size()) {
        const int64_t n = file.read(bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    ProfilePtr profile(cmsOpenProfileFromMemTHR(context.get(), bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!profile)
        return false;
    record.name = profileName(profile.get());
    record.profile = std::move(profile);
    record.isDefault = false;
    // The hash must be taken before the next statement moves the bytes away.
    record.content.hash = hashBytes(bytes.data(), bytes.size());
    record.content.bytes = std::move(bytes);
    return true;
}

// ---------------------------------------------------------------------------------------

dColorManage::dColorManage(bool useLuts) : body_(std::make_unique<Body>(useLuts))
{
    body_->target.isDefault = true; // its profile is made when first needed
}

dColorManage::~dColorManage() = default;

std::unique_ptr<dColorManage> dColorManage::createColorManager(bool useLuts)
{
    return std::make_unique<dColorManage>(useLuts);
}

// Takes a slot and index entry for the client, then a source profile, then a transform, and undoes
// the earlier steps when a later one fails. A missing client or empty profile counts as success
// with nothing registered.
bool dColorManage::Register(const void* client, const void* bytes, size_t count)
{
    if (!client || !bytes || count == 0)
        return true;
    Body& b = *body_;
    std::lock_guard<cLock> holdTransforms(b.transformLock);
    std::lock_guard<cLock> holdClients(b.clientLock);

    const int known = b.findClient(client);
    // A client that is already known just gains a reference. Its new bytes are not looked at, so
    // it keeps the profile of its first registration until UnRegister has been called as often as
    // Register.
    if (known >= 0) {
        ++b.clients[known].references;
        return true;
    }

    int slot = -1;
    for (int i = 0; i < kMaxClients && slot < 0; ++i) {
        if (b.clients[i].references == 0)
            slot = i;
    }
    uint32_t low, high;
    clientKey(client, low, high);
    // The slot test comes first so that nothing enters the index without a slot. A refused
    // insertion is reported in the same way as a full table.
    if (slot < 0 || !b.index.insertByBytes(low, high, uint32_t(slot))) {
        b.report(kErrorMaxClients, "Register: Max number of allowed clients reached. %s", kNoEnhancement);
        return false;
    }

    ClientSlot& entry = b.clients[slot];
    entry.client = client;
    entry.references = 1;
    entry.source = b.addSourceProfile(static_cast<const uint8_t*>(bytes), count);
    if (entry.source < 0) {
        entry = ClientSlot{};
        b.index.removeByBytes(low, high);
        b.report(kErrorSourceProfile, "Register: Cannot add source profile. %s", kNoEnhancement);
        return false;
    }
    entry.transform = b.addTransform(entry.source);
    if (entry.transform < 0) {
        b.report(kErrorTransform, "Register: Cannot add transform.  %s", kNoEnhancement);
        // The source reference is given back before the entry is reset, since the reset overwrites
        // the slot number it needs.
        b.delSourceProfile(entry.source);
        entry = ClientSlot{};
        b.index.removeByBytes(low, high);
        return false;
    }
    ++b.clientCount;
    b.log("Register: New client added: Total client count=%d", b.clientCount);
    return true;
}

// Undoes one Register call. Null and unknown clients succeed without any change, and the client
// count falls when the last reference goes.
bool dColorManage::UnRegister(const void* client)
{
    Body& b = *body_;
    std::lock_guard<cLock> holdTransforms(b.transformLock);
    std::lock_guard<cLock> holdClients(b.clientLock);
    const int slot = b.findClient(client);
    if (slot < 0)
        return true;
    ClientSlot& entry = b.clients[slot];
    // The transform and source slots are read from the entry here, so it is cleared after both
    // have been released.
    if (--entry.references == 0) {
        b.delTransform(entry.transform);
        b.delSourceProfile(entry.source);
        uint32_t low, high;
        clientKey(client, low, high);
        b.index.removeByBytes(low, high);
        entry = ClientSlot{};
        --b.clientCount;
    }
    b.log("UnRegister: Client removed: Total client count=%d", b.clientCount);
    return true;
}

// Converts width x height contiguous RGB pixels in place. It returns true without touching them
// for null arguments or an unregistered client, and false when a negative size or a failed
// transform prevents the conversion.
bool dColorManage::Transform(const void* client, uint8_t* pixels, int width, int height, bool toDefault)
{
    if (!client || !pixels)
        return true;
    Body& b = *body_;
    // The transform lock is taken first so the client's entries cannot be released and
    // reused between finding the client and taking its transform.
    std::unique_lock<cLock> holdTransforms(b.transformLock);
    int source, transform;
    {
        std::lock_guard<cLock> holdClients(b.clientLock);
        const int slot = b.findClient(client);
        if (slot < 0)
            return true;
        source = b.clients[slot].source;
        transform = b.clients[slot].transform;
    }
    if (width < 0 || height < 0)
        return false;
    // Multiplied as size_t because large images exceed an int: 50000 x 50000 is 2500000000 pixels.
    const size_t count = size_t(width) * size_t(height);

    // The stored transform serves when the caller accepts the current target, or when that target
    // is sRGB already.
    if (!toDefault || b.target.isDefault) {
        if (transform < 0 || transform >= kMaxTransforms || !b.transforms[transform].transform) {
            b.report(kErrorTransform, "Transform: No transform created. No transform performed.");
            return false;
        }
        TransformEntry& entry = b.transforms[transform];
        std::shared_ptr<TransformHandle> handle = entry.transform;
        std::shared_ptr<LutTable> lut;
        // The count test spares an empty image the 64 MiB allocation.
        if (b.useLuts && count > 0) {
            if (!entry.lut)
                entry.lut = allocateLut();
            if (!entry.lut) {
                // One failed allocation switches tables off for the whole manager and frees the
                // others. lut then stays null, so this call still converts, directly through
                // lcms2.
                b.report(kErrorTransform, "Transform: Lut memory allocation error. Any further use of luts will be disabled");
                b.useLuts = false;
                b.freeLuts();
            }
            lut = entry.lut;
        }
        // handle and lut are local references, so UnRegister or setTgtProfile may replace the
        // entry while the pixels are being converted.
        holdTransforms.unlock();
        if (lut)
            convertWithLut(handle->get(), lut->words(), pixels, count);
        else
            convertDirect(handle->get(), pixels, count);
        return true;
    }

    // To sRGB whatever the target: a transform of its own for this call.
    ProfilePtr srgb(cmsCreate_sRGBProfileTHR(b.context.get()));
    if (!srgb) {
        b.report(kErrorTransform, "Transform: Could not create default target profile");
        return false;
    }
    std::shared_ptr<TransformHandle> handle;
    // Reading sources without clientLock works here because changing them takes both locks, and
    // the transform lock is still held.
    if (source >= 0 && source < kMaxSourceProfiles)
        handle = b.createTransform(b.sources[source].profile.get(), srgb.get());
    if (!handle) {
        b.report(kErrorTransform, "Transform: LCMS create transform failed.");
        return false;
    }
    // This handle belongs to the call alone, so the conversion no longer depends on any table. No
    // lookup table is used, since those hold colours of the current target.
    holdTransforms.unlock();
    convertDirect(handle->get(), pixels, count);
    return true;
}

// Switches every transform to the profile in the file, or to sRGB for a null or empty path. The
// new target is prepared in next and moved in at the end, so on failure the old one stays in
// force.
bool dColorManage::setTgtProfile(const char* path)
{
    Body& b = *body_;
    std::lock_guard<cLock> holdTransforms(b.transformLock);

    TargetProfile next;
    if (path && *path) {
        if (!b.readProfileFile(path, next)) {
            b.report(kErrorTargetProfile,
                     "setTgtProfile: LCMS open profile file '%s' failed. No change made to target profile.", path);
            return false;
        }
        // The bytes decide whether the target is the same; another path to an identical file
        // changes nothing and keeps the filled tables.
        if (!b.target.isDefault && b.target.profile &&
            b.target.content.same(next.content.bytes.data(), next.content.bytes.size(), next.content.hash))
            return true;
    } else {
        if (b.target.isDefault)
            return true;
        if (!b.defaultProfile(next)) {
            b.report(kErrorTargetProfile, "setTgtProfile: Could not create default target profile");
            return false;
        }
    }

    // Taken after the file has been read, so source name queries need not wait for the disk. The
    // order, transform lock first, still holds.
    std::lock_guard<cLock> holdClients(b.clientLock);
    // Every transform is built for the new target before anything changes, so a target that
    // cannot serve one source leaves the old target and all transforms in place.
    std::vector<std::shared_ptr<TransformHandle>> rebuilt(kMaxTransforms);
    for (int i = 0; i < kMaxTransforms; ++i) {
        const TransformEntry& entry = b.transforms[i];
        if (entry.references == 0)
            continue;
        // Slots that are not in use stay null in rebuilt, which is how the second loop knows to
        // skip them.
        rebuilt[i] = b.createTransform(b.sources[entry.source].profile.get(), next.profile.get());
        if (!rebuilt[i]) {
            b.report(kErrorTransform, "ReCreateTransform: LCMS create transform failed. Current transform will be restored.");
            b.report(kErrorTransform, "setTgtProfile: Target profile NOT changed.");
            return false;
        }
    }

    for (int i = 0; i < kMaxTransforms; ++i) {
        if (!rebuilt[i])
            continue;
        TransformEntry& entry = b.transforms[i];
        const cString oldName = entry.name;
        entry.name = b.transformName(entry.source, next);
        // Replacing the shared pointer leaves conversions that are already running on the old
        // transform to finish with it.
        entry.transform = std::move(rebuilt[i]);
        entry.lut.reset(); // a new table is made on the next conversion
        b.log("ReCreateTransform: Transform '%s' replaced by '%s'. Lut cleared.", oldName.c_str(), entry.name.c_str());
    }
    b.target = std::move(next);
    b.log("setTgtProfile: Target profile changed to %s", b.target.name.c_str());
    return true;
}

// Returns a copy made under the lock, so it stays valid after the client is unregistered. Unknown
// clients give no value, while a profile without a description gives an empty name.
std::optional<cString> dColorManage::getSourceProfileName(const void* client) const
{
    const Body& b = *body_;
    std::lock_guard<cLock> holdClients(b.clientLock);
    const int slot = b.findClient(client);
    if (slot < 0 || b.clients[slot].source < 0)
        return std::nullopt;
    return b.sources[b.clients[slot].source].name;
}

// Needs both locks, in the usual order: the client table for the slot and the transform table for
// the name, which setTgtProfile may rewrite.
std::optional<cString> dColorManage::getTransformName(const void* client) const
{
    const Body& b = *body_;
    std::lock_guard<cLock> holdTransforms(b.transformLock);
    std::lock_guard<cLock> holdClients(b.clientLock);
    const int slot = b.findClient(client);
    if (slot < 0 || b.clients[slot].transform < 0)
        return std::nullopt;
    return b.transforms[b.clients[slot].transform].name;
}

void dColorManage::setLogCallback(void* argument, cMessenger::LogCallback function)
{
    body_->messenger.setLogCallback(argument, function);
}

void dColorManage::setErrorCallback(void* argument, cMessenger::ErrorCallback function)
{
    body_->messenger.setErrorCallback(argument, function);
}

// Turning tables off frees them at once, apart from those that running conversions still hold.
// Turning them on allocates nothing until the next conversion.
void dColorManage::setUseLuts(bool useLuts)
{
    Body& b = *body_;
    std::lock_guard<cLock> holdTransforms(b.transformLock);
    const bool wasOn = b.useLuts;
    b.useLuts = useLuts;
    if (wasOn && !useLuts)
        b.freeLuts();
}

bool dColorManage::useLuts() const
{
    std::lock_guard<cLock> holdTransforms(body_->transformLock);
    return body_->useLuts;
}

// Frees memory without changing the switch, so with tables on, the next conversion starts a new
// one.
void dColorManage::FreeLuts()
{
    std::lock_guard<cLock> holdTransforms(body_->transformLock);
    body_->freeLuts();
}

int dColorManage::clientCount() const
{
    std::lock_guard<cLock> holdClients(body_->clientLock);
    return body_->clientCount;
}

// The client lock is enough to read the count, since it changes with both locks held. Profiles
// shared by several clients count once.
int dColorManage::sourceProfileCount() const
{
    std::lock_guard<cLock> holdClients(body_->clientLock);
    return body_->sourceCount;
}

// Reads under the transform lock, so it waits while setTgtProfile rebuilds the transforms.
int dColorManage::transformCount() const
{
    std::lock_guard<cLock> holdTransforms(body_->transformLock);
    return body_->transformCount;
}

bool dColorManage::targetIsDefault() const
{
    std::lock_guard<cLock> holdTransforms(body_->transformLock);
    return body_->target.isDefault;
}

// Empty for the built-in sRGB target; targetIsDefault tells that case from a file profile without
// a description.
cString dColorManage::targetName() const
{
    std::lock_guard<cLock> holdTransforms(body_->transformLock);
    return body_->target.name;
}

// Tells whether the client's transform has a table at the moment, not how far it is filled.
// Clients that share a transform get the same answer.
bool dColorManage::hasLut(const void* client) const
{
    const Body& b = *body_;
    std::lock_guard<cLock> holdTransforms(b.transformLock);
    std::lock_guard<cLock> holdClients(b.clientLock);
    const int slot = b.findClient(client);
    return slot >= 0 && b.clients[slot].transform >= 0 && b.transforms[b.clients[slot].transform].lut != nullptr;
}

// The reference is valid as long as the manager exists.
cMessenger& dColorManage::messenger()
{
    return body_->messenger;
}
