/*
 * Builds ICC profiles as byte vectors, converts pixels with lcms2 directly to get expected
 * results, and records callback messages so that assertions can look them up. The profile builders
 * end in finish, which serializes the lcms2 handle and closes it, so tests hold plain bytes and
 * own no handles. The two hooks receive a Sink through their void pointer argument, and they lock
 * the same mutex as the Sink's methods, so messages may arrive from several threads. The vectors
 * in Sink are public; a direct read takes no lock and has to wait until no other thread can
 * report.
 */
#pragma once
// ICC profiles made in memory with lcms2, reference conversions and a log/error sink for the
// colour manager tests.
#include <lcms2.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace colorfixture {

using Bytes = std::vector<uint8_t>;

inline Bytes saveProfile(cmsHPROFILE profile)
{
    // The first call has no buffer and just yields the needed size; the second one writes. A null
    // profile or a failed call gives an empty vector.
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile, nullptr, &size))
        return {};
    Bytes bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
        return {};
    bytes.resize(size);
    return bytes;
}

inline void setDescription(cmsHPROFILE profile, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

// Takes over the handle and closes it, so the caller must not use the profile afterwards.
inline Bytes finish(cmsHPROFILE profile, const char* description)
{
    if (description)
        setDescription(profile, description);
    Bytes bytes = saveProfile(profile);
    cmsCloseProfile(profile);
    return bytes;
}

inline Bytes srgbProfile(const char* description = nullptr)
{
    return finish(cmsCreate_sRGBProfile(), description);
}

// An RGB profile with wide-gamut primaries and a plain gamma curve; redX moves the red
// primary so profiles with equal gamma still differ.
inline Bytes rgbProfile(double gamma, const char* description, double redX = 0.64)
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{redX, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // lcms2 copies tag data when it is written, so the curve can go before the profile is saved.
    // The three array slots hold the same pointer, hence a single free.
    cmsFreeToneCurve(curve);
    return finish(profile, description);
}

inline Bytes grayProfile(const char* description = "Gray")
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return finish(profile, description);
}

// What lcms2 makes of the pixels with a transform of its own (target: sRGB when to is null).
inline Bytes referenceConvert(const Bytes& from, const Bytes* to, Bytes pixels)
{
    cmsHPROFILE source = cmsOpenProfileFromMem(from.data(), static_cast<cmsUInt32Number>(from.size()));
    cmsHPROFILE target = to ? cmsOpenProfileFromMem(to->data(), static_cast<cmsUInt32Number>(to->size()))
                            : cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_RGB_8, target, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (transform) {
        // Input and output are both 8-bit RGB, so converting in place is possible; 6000 bytes are
        // 2000 pixels.
        cmsDoTransform(transform, pixels.data(), pixels.data(), static_cast<cmsUInt32Number>(pixels.size() / 3));
        cmsDeleteTransform(transform);
    } else {
        // An empty result marks failure, so a comparison with converted pixels fails instead of
        // matching unconverted input.
        pixels.clear();
    }
    cmsCloseProfile(source);
    cmsCloseProfile(target);
    return pixels;
}

// n random pixels from a seeded source, starting with black, white and a mid grey.
inline Bytes randomPixels(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    // The standard does not allow uint8_t as the distribution's type, so it draws int and the
    // value is narrowed.
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes pixels(3 * n);
    for (auto& b : pixels)
        b = static_cast<uint8_t>(byte(random));
    const uint8_t fixed[] = {0, 0, 0, 255, 255, 255, 128, 128, 128};
    // The second bound covers small buffers: n = 2 gives 6 bytes, so black and white fit and the
    // grey is left out.
    for (size_t i = 0; i < sizeof fixed && i < pixels.size(); ++i)
        pixels[i] = fixed[i];
    return pixels;
}

// What the colour manager's callbacks received.
struct Sink {
    std::mutex mutex;
    std::vector<std::string> logs;
    std::vector<std::pair<int, std::string>> errors;

    bool logged(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(mutex);
        for (const auto& l : logs)
            if (l == line)
                return true;
        return false;
    }
    int countLogsStartingWith(const std::string& start)
    {
        std::lock_guard<std::mutex> hold(mutex);
        int n = 0;
        // rfind with position 0 can match just at the start of the line; the comparison adds 1 or
        // 0.
        for (const auto& l : logs)
            n += l.rfind(start, 0) == 0;
        return n;
    }
    bool reported(int code, const std::string& text)
    {
        std::lock_guard<std::mutex> hold(mutex);
        for (const auto& e : errors)
            if (e.first == code && e.second == text)
                return true;
        return false;
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(mutex);
        logs.clear();
        errors.clear();
    }
};

inline std::string formatArgs(const char* format, va_list args)
{
    // Longer messages are cut to 4095 characters plus the terminator.
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

inline void logHook(void* argument, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    auto* sink = static_cast<Sink*>(argument);
    std::string text = formatArgs(format, args);
    va_end(args);
    // The text is formatted before locking, so the mutex is held for the append alone.
    std::lock_guard<std::mutex> hold(sink->mutex);
    sink->logs.push_back(std::move(text));
}

inline int errorHook(void* argument, int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    auto* sink = static_cast<Sink*>(argument);
    std::string text = formatArgs(format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(sink->mutex);
    sink->errors.emplace_back(code, std::move(text));
    return 0;
}

} // namespace colorfixture
