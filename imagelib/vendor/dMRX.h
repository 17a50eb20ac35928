#pragma once
// One level of a Mirax slide (a ".mrxs" file beside its data folder), handing out 256 x 256
// RGB tiles of that level and the slide's thumbnail (cut to the scanned region), macro and
// label. All levels of one path share one record holding the slide object, its properties,
// its channel mapping and the scanned region.
//
// Every reported error closes the reader and stays in its message text.
#include "vendor/MrxSlideAC.h"

#include <cstdint>
#include <memory>
#include <string>

class dMRX {
public:
    static constexpr int kTileSide = 256;

    // A reader over the program's Mirax slide objects, or over the given factory's.
    explicit dMRX(mrx::SlideFactory factory = &mrx::createMrxSlide);
    ~dMRX();
    dMRX(const dMRX&) = delete;
    dMRX& operator=(const dMRX&) = delete;

    bool open(const char* path, int level);
    void close();
    bool isOpen() const { return open_; }

    // A new tile of this level (height x width x 3 bytes, R, G, B); its byte count, or -1.
    int getTile(int column, int row, std::unique_ptr<uint8_t[]>& pixels);
    // The picture of a type, R, G, B rows top first; without load only its size.
    bool getSubImage(int& width, int& height, std::unique_ptr<uint8_t[]>& pixels, int type, const char* name,
                     bool load);
    // The thumbnail cut to the scanned region.
    bool getThumbnail(int& width, int& height, std::unique_ptr<uint8_t[]>& pixels, bool load);
    bool getMacro(int& width, int& height, std::unique_ptr<uint8_t[]>& pixels, bool load = true)
    {
        return getSubImage(width, height, pixels, mrx::kMacro, "macro", load);
    }
    bool getLabel(int& width, int& height, std::unique_ptr<uint8_t[]>& pixels, bool load = true)
    {
        return getSubImage(width, height, pixels, mrx::kLabel, "label", load);
    }
    void getTileSize(int& width, int& height) const;

    int getLevel() const { return level_; }
    int getFactor() const { return factor_; }
    int getWidth() const;
    int getHeight() const;
    int getWidthInMicrons() const;
    float getMicronsPerPixel() const;
    float getMagnification() const;
    int getQuality() const;
    float getFileSize() const;
    std::string getDescription() const;
    std::string getCodecName() const;
    int getComponents() const;
    bool isFluorescence() const;
    const std::string& getErrorText() const { return message_; }
    // The channels passed to the slide object for red, green and blue (255 = none).
    void getChannels(int& red, int& green, int& blue) const;
    // The scanned region in scan-map cells.
    void getScannedRegion(int& left, int& top, int& right, int& bottom) const;

    // The data folder a path names: "" when the path names none.
    static std::string folderName(const std::string& path);

    struct Slide;

private:
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool readSlide();
    void mapChannels(int channelCount);
    void findScannedRegion();

    mrx::SlideFactory factory_;
    int level_ = -1000;
    int factor_ = -1000;
    Slide* slide_ = nullptr;
    std::string message_;
    bool open_ = false;
};
