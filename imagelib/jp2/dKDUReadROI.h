#pragma once
// The region reader of the JPEG 2000 file layer. A large image stored as one single tile is
// read in region mode: the reader maps the JP2 file once, keeps its code stream at hand, and
// decodes any rectangle of the image (a virtual tile) at any resolution level on demand.
// The coding library's types stay inside the implementation.
#include <cstdint>
#include <memory>

class dKDUReadROI {
public:
    // printf-style handler, called as handler(context, format, arguments...).
    using Handler = void (*)(void* context, const char* format, ...);

    static constexpr int kMaxLevel = 17;

    dKDUReadROI();
    ~dKDUReadROI();
    dKDUReadROI(const dKDUReadROI&) = delete;
    dKDUReadROI& operator=(const dKDUReadROI&) = delete;

    void setMessageHook(void* context, Handler handler);
    void setErrorHook(void* context, Handler handler);

    // Opens the JP2 file and its first code stream. False, without a message, for a file that
    // is not a JP2 file the reader accepts (more than four components, samples deeper than
    // 16 bits, subsampled first component).
    bool open(const char* path);

    // Makes resolution level n current: 0 is full resolution, each level halves both
    // dimensions (rounded down). Levels outside 0 to 17 are ignored.
    void setLevel(int n);

    // The virtual tile size, 256 x 256 by default; values below 1 are ignored.
    void setTileWidth(int width);
    int getTileWidth() const;
    void setTileHeight(int height);
    int getTileHeight() const;

    // Decodes virtual tile (col, row) of the current level into buffer: rows packed at the
    // tile's width (clipped at the right and bottom edges), one byte per sample (deeper samples
    // scaled down), channel c at byte c of a pixel. Returns region width x region height x
    // components, or -1 after an error (reported through the error hook). When size is above
    // 0 it is the buffer's capacity and a region that would not fit is refused; 0 means the
    // buffer holds tile width x tile height x components.
    int readTile(int col, int row, uint8_t* buffer, int size);

    // Decodes virtual tiles c0 to c1 across and r0 to r1 down of the current level in one pass,
    // as one region: rows packed at the region's width (clipped at the right and bottom edges).
    // One pass costs the code stream's fixed decoding work once instead of once per tile.
    // Returns the bytes written (region width x height x components, the width and height in
    // `width` and `height`), or -1 after an error; `size` is the buffer's capacity.
    int readTiles(int c0, int r0, int c1, int r1, uint8_t* buffer, int64_t size, int& width, int& height);

    // Formats " dKDUReadROI: " and the message (at most 2047 characters in all) and passes
    // it to the error hook with the format "%s". A null format does nothing.
    void message(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // What the open found: full-resolution size, components, bit depth of component 0, and
    // the number of resolution levels the code stream holds (decomposition levels + 1).
    int getWidth() const;
    int getHeight() const;
    int getComponents() const;
    int getBitDepth() const;
    int getResolutionCount() const;
    // Size of the current level.
    int getLevelWidth() const;
    int getLevelHeight() const;
    int getLevel() const;

    // Worker threads of the coding library for later decodes; 0 (the default): none.
    void setThreads(int threads);
    int getThreads() const;

private:
    struct Impl;
    int getRegion(int c0, int r0, int c1, int r1, uint8_t* buffer, int64_t capacity, int& width, int& height);

    std::unique_ptr<Impl> impl_;
};
