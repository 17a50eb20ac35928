// Construction, reset and the opening and checking of training files shared by both ways of
// reading them (marked cells, regions of interest).
#include "classifier/tamsk/TrainingData.h"

#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Msg.h"
#include "classifier/fenwar/Path.h"
#include "classifier/tamsk/STFInfo.h"
#include "classifier/tamsk/TrainingDataLog.h"

namespace Tamsk {

Fenwar::Msg& trainingDataLog()
{
    // The training data reports every kind it writes, whatever the global mask.
    static Fenwar::Msg stream(Fenwar::Msg::kAllKinds);
    return stream;
}

// Holds a pair of files until checkFit() has accepted it. If a check throws, the pointers release
// both files and the lists of the training data have not changed.
struct TrainingData::OpenedFiles {
    std::unique_ptr<Corrig::ImageFile> training = std::make_unique<Corrig::ImageFile>();
    std::unique_ptr<Corrig::ImageFile> base = std::make_unique<Corrig::ImageFile>();
};

TrainingData::TrainingData(const std::vector<std::string>& fileNames, Fenwar::ProgressRange progressRange,
                           bool atr, int32_t paddingPixels)
{
    // Until the first file brings its own table, the training data knows only the background:
    // a new ClassInfo also holds an unnamed class, which no training file has named.
    classInfo.clear();
    classInfo.setPaletteClass("Background", 0);
    // Has to run before the parameters are stored, since it sets padding and cellSize itself. The
    // tile limits it sets stay in force.
    setDefaults();
    padding = paddingPixels;
    // One parameter serves as both padding and cell size. At 16, a truth window 100 pixels wide
    // inside the file is cut into 7 cells, the last one reaching past the window.
    cellSize = paddingPixels;
    progress = progressRange;
    reset();
    atrMode = atr;
    for (const std::string& name : fileNames) {
        if (atrMode)
            addRegionsOfInterest(name);
        else
            readTrainingFiles(name);
    }
}

TrainingData::~TrainingData()
{
    reset();
}

void TrainingData::setDefaults()
{
    padding = 16;
    cellSize = 16;
    maxTileArea = 64;
    maxTileExtent = 10;
    atrMode = false;
}

void TrainingData::reset()
{
    // One index serves two lists here and in the next loop. That holds because addTile() grows
    // both tile lists together and openTrainingFile() both file lists.
    for (size_t i = 0; i < tileLabelImages.size(); ++i) {
        tileLabelImages[i].reset();
        tileBaseImages[i].reset();
    }
    for (size_t i = 0; i < trainingImages.size(); ++i) {
        trainingImages[i].reset();
        baseImages[i].reset();
    }
    tileBaseImages.clear();
    tileBaseImages.reserve(1024);
    tileLabelImages.clear();
    tileLabelImages.reserve(1024);
    trainingImages.clear();
    baseImages.clear();
    tileFileIndex.clear();
    tileFileIndex.reserve(1024);
    tileWindows.clear();
    tileWindows.reserve(1024);
    classTiles.clear();
    tileClasses.clear();
    // classInfo is not cleared along with the ids. With trainingImages empty, the next file to
    // pass checkFit() replaces both.
    classIds.clear();
    normalizer.reset();
}

TrainingData::OpenedFiles TrainingData::openFiles(const std::string& name, STFInfo& info) const
{
    OpenedFiles files;
    try {
        files.training->open(name, Corrig::ImageFile::ReadOnly, "");
        // The path of the base image is stored in the training file, so this read has to stand
        // between the two opens.
        info.readInfo(*files.training);
        files.base->open(info.imageFiles, Corrig::ImageFile::ReadOnly, "");
    } catch (const Fenwar::IOException& e) {
        throw Fenwar::IOException() << "File open error:\n" << e.message();
    }
    return files;
}

void TrainingData::checkFit(const std::string& name, const OpenedFiles& files, const STFInfo& info)
{
    const Corrig::ImageFile& training = *files.training;
    const Corrig::ImageFile& base = *files.base;
    if (training.getWidth() != base.getWidth() || training.getHeight() != base.getHeight())
        throw Fenwar::IOException("STF image and base image have different dimensions!");
    // The first file sets the class table that later files must equal, and has no earlier file to
    // be compared with.
    if (trainingImages.empty()) {
        classInfo = info.classInfo;
        classIds = classInfo.getClassIds();
        return;
    }
    if (info.classInfo != classInfo)
        throw Fenwar::IOException() << "Sorvik training files " << name << "\nand "
                                    << trainingImages.front()->getFileName() << " are not compatible";
    const int32_t expected = baseImages.front()->getNumBands();
    if (expected != base.getNumBands())
        throw Fenwar::IOException() << "Sorvik training file is associated with base image " << info.imageFiles
                                    << " with incompatible number of bands\n"
                                    << "Expected " << expected << ", got " << base.getNumBands() << ".";
    for (size_t i = 0; i < trainingImages.size(); ++i) {
        const std::string earlier = trainingImages[i]->getFileName();
        if (Fenwar::sameFile(earlier, name))
            throw Fenwar::IOException() << "Sorvik training files " << earlier << " and " << name
                                        << " are the same file!";
        const std::string earlierBase = baseImages[i]->getFileName();
        if (Fenwar::sameFile(earlierBase, info.imageFiles))
            throw Fenwar::IOException() << "Base image files " << earlierBase << " and " << info.imageFiles
                                        << " are the same file!";
    }
}

std::vector<Corrig::Window> TrainingData::openTrainingFile(const std::string& name)
{
    STFInfo info;
    OpenedFiles files = openFiles(name, info);
    checkFit(name, files, info);
    trainingDataLog().withKind() << "Processing STF file " << name << "\nAssociated with base file: "
                                 << info.imageFiles << "\n";
    // Taken before the moves below, which leave files.base null.
    const int32_t width = files.base->getWidth();
    const int32_t height = files.base->getHeight();
    trainingImages.push_back(std::move(files.training));
    baseImages.push_back(std::move(files.base));

    std::vector<Corrig::Window> windows = info.truthWindows;
    if (windows.empty()) {
        trainingDataLog().withKind() << "TRUTHWIN spec not present or invalid - using whole image\n";
        windows.push_back(Corrig::Window{0, 0, 0, width, height, 0});
    }
    // One step per window, so both readers have to use up a step even for a window that yields no
    // tile.
    progress.setSteps(static_cast<uint32_t>(windows.size()));
    return windows;
}

// The index of a tile is its position in four lists that grow together. classTiles and tileClasses
// are inverses of each other: a first tile with classes 1 and 3 puts 0 into classTiles[1] and
// classTiles[3], and {1, 3} into tileClasses[0].
int32_t TrainingData::addTile(int32_t fileIndex, const Corrig::Window& window, const std::set<int32_t>& classes)
{
    tileFileIndex.push_back(fileIndex);
    tileWindows.push_back(window);
    tileBaseImages.emplace_back();
    tileLabelImages.emplace_back();
    const int32_t tile = static_cast<int32_t>(tileWindows.size()) - 1;
    for (int32_t id : classes)
        classTiles[id].insert(tile);
    tileClasses[tile] = classes;
    return tile;
}

void TrainingData::analyzeTile(int32_t fileIndex, const Corrig::Window& window)
{
    // The pixels are read only to feed the normalizer and are then dropped. train() later takes
    // these statistics over into the solution.
    Corrig::Image<float> pixels;
    baseImages.at(size_t(fileIndex))->read(pixels, window);
    normalizer.analyze(&pixels);
}

void TrainingData::checkClassIds(const std::string& name) const
{
    // classTiles covers all files read so far, but earlier files have passed this check with an
    // equal class table, so a bad ID comes from the file named.
    for (const auto& [id, tiles] : classTiles) {
        if (!classInfo.hasClass(id))
            throw Fenwar::IOException() << "Sorvik training file " << name << " contains invalid class ID: " << id;
    }
}

void TrainingData::addRegionsOfInterest(const std::string& name)
{
    // Taken before the file is opened, when the count equals the index the new file is about to
    // get.
    const int32_t fileIndex = getNumTrainingFiles();
    const std::vector<Corrig::Window> windows = openTrainingFile(name);
    const Corrig::ImageFile& base = *baseImages.back();
    for (Corrig::Window region : windows) {
        Corrig::clipWindow(region, base.getWidth(), base.getHeight());
        // A region clipped away entirely adds nothing: its all-zero window would read as the
        // whole image.
        if (region.width > 0 && region.height > 0) {
            // A region counts for both class 0 and class 1, so checkClassIds() below refuses a
            // file whose table lacks either.
            addTile(fileIndex, region, {0, 1});
            trainingDataLog().withKind() << "Added ROI\n";
            analyzeTile(fileIndex, region);
        }
        progress.step();
    }
    checkClassIds(name);
}

// Only appends to missing, and the result is read from that list, so the caller has to pass it
// empty.
bool TrainingData::hasTilesForAllClasses(std::vector<int32_t>& missing)
{
    for (int32_t id : classIds) {
        if (getClassTiles(id).empty())
            missing.push_back(id);
    }
    return missing.empty();
}

} // namespace Tamsk
