#pragma once
// The calls the NanoZoomer reader makes of a NanoZoomer slide library, answered from OpenSlide:
// sizes, the overview map, and fields of view rendered at a physical position (nanometres from
// the slide's reference point), a focal position and a magnification, in the size of the
// "camera" set last. Pixels come as B, G, R rows, bottom row first, each row padded to four
// bytes, in the two-call manner of the original library: a call without a buffer reports the
// size the buffer needs.
//
// One object serves the process (see instance()); every call is serialised inside it, and the
// slides it opened stay open until CleanUp.
#include "vendor/OpenSlideLibrary.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class NdpRead {
public:
    // The process's reader, or null when OpenSlide is not available (the NanoZoomer kinds are
    // then not supported).
    static NdpRead* instance();

    explicit NdpRead(const OpenSlideLibrary::Api& api);

    int GetImageBitDepth(const char* path);
    int GetNoChannels(const char* path);
    double GetSourceLens(const char* path);
    bool GetSourcePixelSize(const char* path, int64_t& width, int64_t& height);
    // OpenSlide reads the focal plane at 0 only: the range is 0..0 with step 0 (one plane).
    bool GetZRange(const char* path, int64_t& minimum, int64_t& maximum, int64_t& step);
    void CleanUp();
    // Closes the one slide at `path`; the other open slides stay open.
    void Release(const char* path);
    // True while the reader holds the slide at `path` open.
    bool IsHeld(const char* path);
    bool GetMap(const char* path, int64_t& centreX, int64_t& centreY, int64_t& physicalWidth,
                int64_t& physicalHeight, uint8_t* buffer, int64_t& bufferSize, int64_t& pixelWidth,
                int64_t& pixelHeight);
    bool GetImageData(const char* path, int64_t x, int64_t y, int64_t z, double magnification, int64_t& width,
                      int64_t& height, uint8_t* buffer, int64_t& bufferSize);
    bool SetCameraResolution(int64_t width, int64_t height);
    std::string GetLastErrorMessage();
    bool GetSlideImage(const char* path, uint8_t* buffer, int64_t& bufferSize, int64_t& width, int64_t& height);

    // Largest camera the reader renders, each side.
    static constexpr int64_t kMaxCamera = 8192;

private:
    struct Slide {
        std::unique_ptr<OpenSlideSlide> slide;
        double nmPerPixelX = 0;
        double nmPerPixelY = 0;
        int64_t centreX = 0; // nanometres
        int64_t centreY = 0;
        int32_t mapLevel = 0;
        int64_t mapWidth = 0;
        int64_t mapHeight = 0;
    };
    Slide* slide(const char* path);
    bool fail(const std::string& text);
    bool renderField(Slide& s, double left, double top, double downsample, int64_t w, int64_t h, uint8_t* out,
                     int64_t stride);

    const OpenSlideLibrary::Api& api_;
    std::mutex mutex_;
    std::map<std::string, Slide> slides_;
    int64_t cameraWidth_ = 1024;
    int64_t cameraHeight_ = 768;
    std::string lastError_;
};
