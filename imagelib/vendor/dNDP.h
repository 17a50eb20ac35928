#pragma once
// One view of a NanoZoomer slide (".ndpi", or a ".vms"/".vmu" set): one downsampling factor and
// one focal plane, handing out 256 x 256 RGB tiles that the NanoZoomer library renders for a
// physical position. All views of one path share one description of the slide (size, map
// geometry, focal range, file size, description), made by the first view that opens it.
//
// Errors are kept as the reader's message text; an error while opening closes the reader, a
// tile that cannot be rendered leaves it open.
#include <cstdint>
#include <memory>
#include <string>

class NdpRead;

class dNDP {
public:
    static constexpr int kTileSide = 256;

    dNDP();
    ~dNDP();
    dNDP(const dNDP&) = delete;
    dNDP& operator=(const dNDP&) = delete;

    bool open(const char* path, int factor, int plane);
    void close();
    bool isOpen() const { return open_; }

    // A new 256 x 256 x 3 tile of this view (R, G, B, rows top first); its byte count, or -1.
    int getTile(int column, int row, std::unique_ptr<uint8_t[]>& pixels);
    void getTileSize(int& width, int& height) const;
    // The overview map; without load only its size.
    bool getMap(int& width, int& height, std::unique_ptr<uint8_t[]>& pixels, bool load);
    // The photograph of the whole slide.
    bool getSlideImage(int& width, int& height, std::unique_ptr<uint8_t[]>& pixels);
    // The file layer's names for the map and the photograph.
    bool getThumbnail(int& width, int& height, std::unique_ptr<uint8_t[]>& pixels, bool load)
    {
        return getMap(width, height, pixels, load);
    }
    bool getMacro(int& width, int& height, std::unique_ptr<uint8_t[]>& pixels)
    {
        return getSlideImage(width, height, pixels);
    }

    int getWidth() const;
    int getHeight() const;
    int getWidthInMicrons() const;
    int getZStep() const;
    int getFocalPlanes() const;
    int getDepth() const;
    double getFileSize() const;
    std::string getDescription() const;
    std::string getCodecName() const;
    float getMagnification() const { return magnification_; }
    int getFactor() const { return factor_; }
    int getFocalPosition() const { return focalPosition_; }
    const std::string& getErrorText() const { return message_; }

    // The slide description shared by the views of one path.
    struct Slide;

private:
    bool libraryError();
    // Rows bottom-up B, G, R with the given row stride into a new top-down R, G, B picture.
    static std::unique_ptr<uint8_t[]> turnRows(const uint8_t* source, int64_t stride, int width, int height);

    std::string message_;
    int factor_ = -1000;
    int focalPosition_ = -1000;
    float magnification_ = 0.0f;
    Slide* slide_ = nullptr;
    bool open_ = false;
    NdpRead* library_ = nullptr;
};
