#pragma once
// The ICC colour manager of the image library: converts the RGB pixels of slides from the
// profile embedded in the slide to a target profile (the display's, or the built-in sRGB
// profile) over lcms2. One manager serves every image client of the process.
//
// Clients (the image clients, known only by address) register with their profile bytes.
// Clients whose profile bytes are the same share one source profile and one transform; two
// different profiles are never merged, even when they carry the same description. A
// transform can keep a lookup table over all 2^24 colours, filled as pixels are converted,
// so repeated views cost one table read per pixel.
//
// Thread safety: every method may be called from any thread. Conversions run outside the
// manager's locks on a shared reference to their transform and table, so several threads
// convert at once; a transform replaced or released meanwhile lives until they finish.
// The manager must outlive every call into it.
#include "base/cMessenger.h"
#include "base/cString.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class dColorManage {
public:
    static constexpr int kMaxClients = 1050;
    static constexpr int kMaxSourceProfiles = 10;
    static constexpr int kMaxTransforms = 10;
    // Capacity asked of the client index (three times the client table).
    static constexpr uint32_t kClientIndexCapacity = 3150;
    // Largest target profile file read.
    static constexpr int64_t kMaxProfileFileBytes = 64 * 1024 * 1024;

    // Codes of the reported errors.
    static constexpr int kErrorNotClean = 2000;
    static constexpr int kErrorMaxClients = 2001;
    static constexpr int kErrorDefaultProfile = 2002;
    static constexpr int kErrorTargetProfile = 2003;
    static constexpr int kErrorSourceProfile = 2004;
    static constexpr int kErrorTransform = 2005;

    // Builds the manager with the built-in sRGB profile as target; useLuts switches the
    // lookup tables on.
    explicit dColorManage(bool useLuts = true);
    // Reports every client, source profile and transform still in use (code 2000), then
    // frees them all; the messenger goes last.
    ~dColorManage();
    dColorManage(const dColorManage&) = delete;
    dColorManage& operator=(const dColorManage&) = delete;

    static std::unique_ptr<dColorManage> createColorManager(bool useLuts);

    // Registers a client with its ICC profile bytes (copied as needed). A client already
    // registered gains a reference. A null client, null bytes or 0 bytes do nothing (true).
    // False when the client cannot be converted: too many clients, a profile that does not
    // open, too many profiles or a transform that cannot be built; such a client stays
    // unknown and Transform leaves its pixels alone.
    bool Register(const void* client, const void* bytes, size_t count);
    // Drops one reference of a registered client; the last releases its transform and source
    // profile. Always true.
    bool UnRegister(const void* client);
    // Converts width x height RGB pixels (3 bytes, rows packed) in place. An unknown client
    // or null pixels leave them as they are (true). With toDefault, converts to sRGB whatever
    // the target is. False when no conversion could be made (pixels unchanged) or for a
    // negative size.
    bool Transform(const void* client, uint8_t* pixels, int width, int height, bool toDefault);
    // Makes the profile file at path the target of every transform; empty (or null) selects
    // the built-in sRGB profile. A file with the same content as the target changes nothing.
    // The change is all or nothing: when a transform cannot be built for the new target, the
    // old target and transforms stay and the result is false.
    bool setTgtProfile(const char* path);

    // The description of a registered client's source profile, and its transform's name
    // ("<source> ** to ** <target>", the target being "sRGB" for the built-in profile);
    // nothing for a client that is not registered.
    std::optional<cString> getSourceProfileName(const void* client) const;
    std::optional<cString> getTransformName(const void* client) const;

    // Set on the manager's messenger. Messages are logged and errors reported only while a
    // log callback is set.
    void setLogCallback(void* argument, cMessenger::LogCallback function);
    void setErrorCallback(void* argument, cMessenger::ErrorCallback function);

    // Switching the tables off frees them all.
    void setUseLuts(bool useLuts);
    bool useLuts() const;
    // Frees every transform's lookup table.
    void FreeLuts();

    // Figures for the host and tests.
    int clientCount() const;
    int sourceProfileCount() const;
    int transformCount() const;
    bool targetIsDefault() const;
    cString targetName() const;
    // Whether the client's transform holds a lookup table now.
    bool hasLut(const void* client) const;

    cMessenger& messenger();

private:
    struct Body;
    std::unique_ptr<Body> body_;
};
