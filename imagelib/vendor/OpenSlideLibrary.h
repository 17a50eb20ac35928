#pragma once
// The OpenSlide library, bound at run time: the NanoZoomer and Mirax readers render their
// slides through it, and the rest of the program must start and open every other kind of slide
// on a machine that does not have it. The binding is made once per process on first use and
// kept until the process ends; a failed binding is tried again on the next use.
#include <cstdint>
#include <memory>
#include <string>

struct OpenSlideHandle; // openslide_t

class OpenSlideLibrary {
public:
    // The entry points the readers call, with OpenSlide's own signatures.
    struct Api {
        OpenSlideHandle* (*open)(const char* filename) = nullptr;
        void (*close)(OpenSlideHandle* osr) = nullptr;
        const char* (*getError)(OpenSlideHandle* osr) = nullptr;
        int32_t (*getLevelCount)(OpenSlideHandle* osr) = nullptr;
        void (*getLevelDimensions)(OpenSlideHandle* osr, int32_t level, int64_t* w, int64_t* h) = nullptr;
        double (*getLevelDownsample)(OpenSlideHandle* osr, int32_t level) = nullptr;
        int32_t (*getBestLevelForDownsample)(OpenSlideHandle* osr, double downsample) = nullptr;
        void (*readRegion)(OpenSlideHandle* osr, uint32_t* dest, int64_t x, int64_t y, int32_t level, int64_t w,
                           int64_t h) = nullptr;
        const char* (*getPropertyValue)(OpenSlideHandle* osr, const char* name) = nullptr;
        const char* const* (*getAssociatedImageNames)(OpenSlideHandle* osr) = nullptr;
        void (*getAssociatedImageDimensions)(OpenSlideHandle* osr, const char* name, int64_t* w, int64_t* h) = nullptr;
        void (*readAssociatedImage)(OpenSlideHandle* osr, const char* name, uint32_t* dest) = nullptr;
    };

    // The process's binding, or null when the library or one of its entry points is missing.
    static const Api* api();

    // Binds the first of the given library names that loads and has every entry point; used by
    // api() with the system's names. The handle stays loaded for the life of the process.
    static bool bind(const char* const* names, Api& out, std::string& error);
};

// One open slide of OpenSlide, closed when the object goes.
class OpenSlideSlide {
public:
    // Opens `path`; on failure isOpen() is false and error() says why.
    OpenSlideSlide(const OpenSlideLibrary::Api& api, const char* path);
    ~OpenSlideSlide();
    OpenSlideSlide(const OpenSlideSlide&) = delete;
    OpenSlideSlide& operator=(const OpenSlideSlide&) = delete;

    bool isOpen() const { return osr_ != nullptr; }
    const std::string& error() const { return error_; }
    const OpenSlideLibrary::Api& api() const { return api_; }
    OpenSlideHandle* handle() const { return osr_; }

    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    // A property's text, empty when the slide has none.
    std::string property(const char* name) const;
    // A numeric property, `fallback` when it is missing or not a number.
    double numberProperty(const char* name, double fallback) const;
    bool hasAssociatedImage(const char* name) const;

    // w x h pixels of level `level` whose top left lies at base-level pixel (x, y), as 3-byte
    // R, G, B rows of `stride` bytes, bottom-up when asked. Transparent pixels (outside the
    // scanned area) are laid over the slide's background colour. False with error() set when
    // OpenSlide fails (the slide is then unusable).
    bool readRegion(int32_t level, int64_t x, int64_t y, int64_t w, int64_t h, uint8_t* out, int64_t stride,
                    bool bottomUp, bool bgr);
    // w x h pixels of the slide seen at `downsample` (base pixels per output pixel) whose top
    // left lies at base pixel (left, top): the finest level not finer than that, averaged down
    // when it lies between two levels. Same layout choices and failures as readRegion.
    bool readScaled(double left, double top, double downsample, int64_t w, int64_t h, uint8_t* out, int64_t stride,
                    bool bottomUp, bool bgr);
    // An associated picture ("macro", "label", "thumbnail") as tightly packed R, G, B rows.
    bool readAssociated(const char* name, int64_t& w, int64_t& h, std::unique_ptr<uint8_t[]>& pixels);

    // Largest side of any picture the readers accept, so sizes from a damaged file are refused
    // before a buffer is made.
    static constexpr int64_t kMaxReadSide = 1 << 16;

private:
    bool failed();
    void toRgb(const uint32_t* argb, int64_t count, uint8_t* out, bool bgr) const;

    const OpenSlideLibrary::Api& api_;
    OpenSlideHandle* osr_ = nullptr;
    std::string error_;
    int64_t width_ = 0;
    int64_t height_ = 0;
    uint8_t background_[3] = {255, 255, 255};
};
