#pragma once
// The training set of one training run: the user's training files (label rasters whose first
// band holds class IDs, 255 meaning unmarked) with the base images their metadata names, the
// class table, the training tiles cut from the marked cells (or, in ATR mode, one tile per truth
// window), the classes of every tile and the tiles of every class, the per-band value ranges of
// all tile pixels, and each tile's padded, renormalised base image and label image, read on
// demand. Everything is read by the constructor; a failure leaves nothing open.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "classifier/corrig/Image.h"
#include "classifier/corrig/ImageFile.h"
#include "classifier/corrig/ImageNormalizer.h"
#include "classifier/corrig/Window.h"
#include "classifier/fenwar/ProgressRange.h"
#include "classifier/tamsk/ClassInfo.h"

namespace Tamsk {

class STFInfo;

// One cell of a training file: whether a tile has taken it, and the class IDs it holds.
struct CellClasses {
    bool taken = false;
    std::set<int32_t> classes;
};

class TrainingData {
public:
    // Reads every training file in list order (by regions of interest in ATR mode); cells and
    // tile margins are `padding` pixels. Errors of the files are raised from here.
    TrainingData(const std::vector<std::string>& fileNames, Fenwar::ProgressRange progress, bool atrMode,
                 int32_t padding);
    ~TrainingData();
    TrainingData(const TrainingData&) = delete;
    TrainingData& operator=(const TrainingData&) = delete;

    // Padding and cell size 16, tiles of at most 64 cells and 10 cells a side, ATR mode off.
    void setDefaults();
    // Frees the tile images, closes the files and empties the file and tile tables and the
    // normaliser; the class table stays until the next file replaces it.
    void reset();

    // The classes of each cell of one row of cells of the file whose top left corner is at
    // (x0, y0): the class IDs of the class table that occur in the cell's first-band pixels.
    // Every cell of the row must start inside the file.
    void scanCellRow(const Corrig::ImageFile& file, int32_t x0, int32_t y0, std::vector<CellClasses>& row) const;

    // The tile's base image, all bands as floats, with `padding` pixels of the base image around
    // it as far as the base image reaches (cut at its edges, as an apply cuts its strips: the
    // features then meet the edge where they meet it in the whole image), renormalised; read on
    // first use and kept, owned here.
    Corrig::Image<float>* readTrainingImage(int32_t tile);
    // Where the tile lies in its base image: x and y of the tile's pixel (0, 0) there, the tile's
    // width and height. The margins differ from side to side where the base image ends.
    Corrig::Window getTileInImage(int32_t tile) const;
    // The training file's pixels of the tile's window, all bands; read on first use and kept.
    Corrig::Image<uint8_t>* readLabelImage(int32_t tile);
    // Frees both images of the tile; the next read loads them again.
    void releaseTileImages(int32_t tile);
    // The shipped grammar's features reach about 250 pixels through both stages at most; every
    // tile image is kept in memory, so a program claiming more is cut off here (and in an apply's
    // strips).
    static constexpr int32_t kMaxContextMargin = 512;
    // Widens the margin of the tiles' base images to at least `margin` pixels (at most
    // kMaxContextMargin), so that features reaching further see the pixels they would see in the
    // whole image; the images read with a narrower margin are dropped and read again on use. The
    // cell size stays.
    void setContextMargin(int32_t margin);
    Corrig::Window getTileWindow(int32_t tile) const { return tileWindows.at(size_t(tile)); }
    // The open training file, owned here.
    Corrig::ImageFile& getTrainingImage(int32_t file) const { return *trainingImages.at(size_t(file)); }
    Corrig::ImageFile& getBaseImage(int32_t file) const { return *baseImages.at(size_t(file)); }
    // The ascending tile indexes of the class; a class without tiles gets an empty set.
    std::set<int32_t>& getClassTiles(int32_t classId) { return classTiles[classId]; }
    // True when every class of the table has a tile; else false, with the IDs of the classes
    // without one appended to `missing` in table order. Also called findClassesWithoutRegions.
    bool hasTilesForAllClasses(std::vector<int32_t>& missing);

    int32_t getNumTiles() const { return static_cast<int32_t>(tileWindows.size()); }
    int32_t getNumTrainingFiles() const { return static_cast<int32_t>(trainingImages.size()); }
    int32_t getTileFileIndex(int32_t tile) const { return tileFileIndex.at(size_t(tile)); }
    const std::set<int32_t>& getTileClasses(int32_t tile) const { return tileClasses.at(tile); }
    const std::map<int32_t, std::set<int32_t>>& getClassTileMap() const { return classTiles; }
    const ClassInfo& getClassInfo() const { return classInfo; }
    const std::vector<int32_t>& getClassIds() const { return classIds; }
    const Corrig::ImageNormalizer& getNormalizer() const { return normalizer; }
    const Fenwar::ProgressRange& getProgress() const { return progress; }
    bool isAtrMode() const { return atrMode; }
    int32_t getPadding() const { return padding; }
    int32_t getCellSize() const { return cellSize; }
    int32_t getMaxTileArea() const { return maxTileArea; }
    int32_t getMaxTileExtent() const { return maxTileExtent; }
    // Whether the tile's images are in memory.
    bool hasTrainingImage(int32_t tile) const { return tileBaseImages.at(size_t(tile)) != nullptr; }
    bool hasLabelImage(int32_t tile) const { return tileLabelImages.at(size_t(tile)) != nullptr; }

private:
    struct OpenedFiles;

    void readTrainingFiles(const std::string& name);
    void addRegionsOfInterest(const std::string& name);
    // Opens the file and its base image, checks them against the files read before and stores
    // both; returns the file's truth windows (the whole image when it names none).
    std::vector<Corrig::Window> openTrainingFile(const std::string& name);
    OpenedFiles openFiles(const std::string& name, STFInfo& info) const;
    void checkFit(const std::string& name, const OpenedFiles& files, const STFInfo& info);
    std::vector<Corrig::Window> truthWindowsOf(const Corrig::ImageFile& file) const;
    void tileWindow(const Corrig::Window& window, int32_t fileIndex);
    int32_t addTile(int32_t fileIndex, const Corrig::Window& window, const std::set<int32_t>& classes);
    // Widens the normaliser's ranges by the base pixels of the window.
    void analyzeTile(int32_t fileIndex, const Corrig::Window& window);
    void checkClassIds(const std::string& name) const;
    // The window of the base image that the tile's base image holds.
    Corrig::Window tileImageWindow(int32_t tile) const;

    bool atrMode = false;
    int32_t padding = 16;
    int32_t cellSize = 16;
    int32_t maxTileArea = 64;
    int32_t maxTileExtent = 10;
    std::vector<std::unique_ptr<Corrig::ImageFile>> trainingImages;
    std::vector<std::unique_ptr<Corrig::ImageFile>> baseImages;
    ClassInfo classInfo;
    std::vector<int32_t> classIds;
    std::vector<int32_t> tileFileIndex;
    std::vector<Corrig::Window> tileWindows;
    std::vector<std::unique_ptr<Corrig::Image<float>>> tileBaseImages;
    std::vector<std::unique_ptr<Corrig::Image<uint8_t>>> tileLabelImages;
    std::map<int32_t, std::set<int32_t>> tileClasses;
    std::map<int32_t, std::set<int32_t>> classTiles;
    Fenwar::ProgressRange progress;
    Corrig::ImageNormalizer normalizer;
};

} // namespace Tamsk
