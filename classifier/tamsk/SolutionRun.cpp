// Training a solution from training files, applying it to an image file tile by tile, and
// classifying an image in memory: the bookkeeping every engine shares.
#include <algorithm>
#include <memory>
#include <sstream>

#include "classifier/corrig/ImageFile.h"
#include "classifier/corrig/Tiler.h"
#include "classifier/fenwar/Path.h"
#include "classifier/tamsk/SRFInfo.h"
#include "classifier/tamsk/STFInfo.h"
#include "classifier/tamsk/Solution.h"
#include "classifier/tamsk/SolutionManager.h"
#include "classifier/tamsk/TrainingData.h"

namespace Tamsk {
namespace {

// Whether `outer` holds every pixel of `inner`.
bool holds(const Corrig::Window& outer, const Corrig::Window& inner)
{
    // The far edges are summed in 64 bits, since x + width could overflow int32_t. A window of
    // columns 0 to 99 does not hold one of columns 10 to 109, because 100 >= 110 fails.
    return outer.x <= inner.x && outer.y <= inner.y &&
           int64_t{outer.x} + outer.width >= int64_t{inner.x} + inner.width &&
           int64_t{outer.y} + outer.height >= int64_t{inner.y} + inner.height;
}

// Closes a file on every way out.
struct FileCloser {
    // Keeps only a reference, so the file has to be declared before its closer: locals are
    // destroyed in reverse order, and the closer then still finds a live file.
    Corrig::ImageFile& file;
    ~FileCloser()
    {
        // An exception leaving a destructor ends the program, and this one may run while another
        // exception is already unwinding apply(). A failed close is therefore dropped.
        try {
            if (file.isOpen())
                file.close();
        } catch (...) {
        }
    }
};

} // namespace

Fenwar::Msg& Solution::solutionLog()
{
    static Fenwar::Msg stream(Fenwar::Msg::kAllKinds);
    return stream;
}

// Engines override this to score an image. classify() and apply() put the returned pointer into a
// unique_ptr, so an override hands over an image allocated with new, with one score band for two
// classes and otherwise one band per class.
Corrig::Image<float>* Solution::generateResultImage(const Corrig::Image<float>&, Fenwar::ProgressRange)
{
    throw SolutionException() << "Solution::generateResultImage() invoked on a solution without a learned model";
}

void Solution::generateLearnedModel(TrainingData&, SolutionManager*)
{
    throw SolutionException() << "Solution::generateLearnedModel() invoked on a solution without a learning engine";
}

// Tiles all files into a local TrainingData, compares it with an already trained solution, and
// only then replaces the members and starts the engine. A null manager is allowed here and is
// passed on to generateLearnedModel().
void Solution::train(const std::vector<std::string>& fileNames, SolutionManager* manager)
{
    solutionLog().withKind() << "Solution::train() called...\n";
    // Has to come before fileNames.front() below, which is undefined on an empty vector.
    if (fileNames.empty())
        throw SolutionException() << "No training files were given: nothing to train from.";
    if (manager) {
        manager->message("Preparing training data...");
        manager->showProgress(0.0);
    }
    const Options settings = getOptions();
    const bool atrMode = settings.getBool("atr", false);
    const int32_t padding = settings.getInt("padding", 0);
    solutionLog().withKind() << "Padding Parameter (training): " << padding << "\n";

    // The constructor opens, checks and tiles each file, so an unreadable or mismatched file
    // throws here, while the solution is still untouched.
    TrainingData data(fileNames, Fenwar::ProgressRange(manager, 0.0, 1.0, 0.0, 1.0), atrMode, padding);
    // Continued training starts from features that may reach beyond the setting.
    data.setContextMargin(contextMargin());
    // The first file speaks for the class table of all of them, because TrainingData has refused
    // any later file whose table differs. The channel information is taken from this file alone.
    const STFInfo first(fileNames.front());
    const uint32_t newBands =
        data.getNumTrainingFiles() > 0 ? uint32_t(data.getBaseImage(0).getNumBands()) : 0u;
    if (isTrained()) {
        if (classInfo.getNumClasses() != first.classInfo.getNumClasses())
            throw SolutionException() << "Number of classes in training data has changed since the solution was trained\n"
                                      << "Continued training is not possible. Reset solution to train a fresh solution.";
        if (newBands != bandCount)
            throw SolutionException() << "Existing trained solution is for images with " << bandCount << " bands,\n"
                                      << "but training data is for images with " << newBands << " bands.\n"
                                      << "Reset solution to train a fresh solution.";
    }
    // Checked before anything is taken over, so that a refusal leaves the solution whole.
    std::vector<int32_t> missing;
    if (!data.hasTilesForAllClasses(missing)) {
        std::string labels;
        for (size_t i = 0; i < missing.size(); ++i)
            labels += (i ? ", " : "") + first.classInfo.getLabel(missing[i]);
        throw SolutionException() << "Montage does not contain training regions from class(es) - " << labels;
    }
    // Set before the engine runs, so generateLearnedModel() finds the new values in the members.
    // apply() later uses bandCount to refuse images with another number of bands.
    bandCount = newBands;
    imageNormalizer = data.getNormalizer();
    setClassInfo(first.classInfo);
    channelInfo = first.channelInfo;
    generateLearnedModel(data, manager);
}

void Solution::classify(const Corrig::Image<float>& image, Corrig::Image<uint8_t>& out)
{
    // The caller's pixels stay as they are: the rescale works on a copy.
    Corrig::Image<float> input(image);
    imageNormalizer.renormalize(&input);
    solutionLog().withKind() << "Classifying image\n";
    solutionLog().withKind() << "Labels: " << classInfo.getNumClasses() << "\n";
    std::unique_ptr<Corrig::Image<float>> scores(generateResultImage(input, Fenwar::ProgressRange()));
    const int32_t classes = classInfo.getNumClasses();
    // A single score band tells two classes apart, so 2 classes give 1 band, while 3 classes give
    // 3. apply() follows the same rule.
    const int32_t expected = classes == 2 ? 1 : classes;
    if (!scores || scores->getNumBands() != expected)
        throw Fenwar::Exception() << "Solution::classify(): " << (scores ? scores->getNumBands() : 0)
                                  << " score bands for " << classes << " classes";
    mapDiscreteResult(*scores, out);
}

// Reads, scores and writes one padded tile at a time, so the image is not loaded whole unless one
// tile covers it. An empty window list means the whole image.
void Solution::apply(const std::string& inputName, const std::string& resultName, const ApplyOptions& options,
                     Fenwar::ProgressMonitor* monitor, const std::vector<Corrig::Window>& windows)
{
    if (!monitor)
        throw Fenwar::UnexpectedException("Solution::apply() invoked without a progress monitor");
    monitor->message("Preparing image data...");
    monitor->showProgress(0.0);

    Corrig::ImageFile input;
    FileCloser closeInput{input};
    try {
        input.open(inputName, Corrig::ImageFile::ReadOnly);
    } catch (const Fenwar::IOException& e) {
        throw Fenwar::IOException() << "Error while loading input file:" << e.what() << "\n";
    }
    const int32_t classes = classInfo.getNumClasses();
    solutionLog().withKind() << "Labels: " << classes << "\n";

    std::string driver;
    std::string creationOptions;
    if (options.fileFormat == 1) {
        driver = "GTiff";
        creationOptions = "TILED=YES";
    } else if (options.fileFormat == 2) {
        driver = "MEM";
    } else {
        driver = "CIF";
        creationOptions = "TILED=YES,BLOCKXSIZE=64,BLOCKYSIZE=64";
    }

    // Disagreeing counts are refused before any output file is made or written.
    if (uint32_t(input.getNumBands()) != bandCount)
        throw SolutionException() << "Error while applying classifier to image:\n"
                                  << "Classifier trained for images with " << bandCount << " bands,\n"
                                  << "but attempt made to apply to image with " << input.getNumBands() << " bands.";
    if (classes < 1)
        throw SolutionException() << "Error while applying classifier to image:\n"
                                  << "Solution holds no classes";

    Corrig::ImageFile result;
    // Declared after closeInput, so the result is closed before the input on the way out. If no
    // result is to be written, the file stays unopened and the isOpen() test skips it.
    FileCloser closeResult{result};
    bool mergeKept = false;
    bool real = false;
    bool none = false;
    int32_t resultBands = 1;
    if (options.mergeIntoExisting && Fenwar::fileExists(resultName)) {
        try {
            result.open(resultName, Corrig::ImageFile::ReadOnly);
        } catch (const Fenwar::IOException& e) {
            throw Fenwar::IOException() << "Error while opening output file for results merge\n" << e.what() << "\n";
        }
        SRFInfo kept;
        kept.readInfo(result);
        real = kept.type == SRFInfo::REAL;
        // The names are compared as text, so another spelling of the same path counts as another
        // image. On a match the file's own type and bands are used, options.resultType is ignored,
        // and the header and the fill below are skipped. Otherwise the file is closed and set up
        // anew.
        if (kept.imageFiles == inputName) {
            mergeKept = true;
            resultBands = result.getNumBands();
        } else {
            result.close();
        }
    }
    if (!mergeKept) {
        SRFInfo info;
        info.setDefaultsFromImage(input);
        info.setClassInfo(classInfo);
        info.setChannelInfo(channelInfo);
        int32_t type = options.resultType;
        if (type == DISCRETE) {
            solutionLog().withKind() << "Solution::apply DISCRETE srf\n";
            real = false;
        } else if (type == REAL_VALUED) {
            solutionLog().withKind() << "Solution::apply REAL-VALUED srf\n";
            real = true;
        } else if (type == NONE) {
            solutionLog().withKind() << "Solution::apply NONE srf\n";
            // Tiles are still scored and their band count checked, but the none flag keeps every
            // later step away from the result file.
            real = true;
            none = true;
        } else {
            solutionLog().withKind() << "Solution::apply AUTO srf\n";
            real = classes == 2;
        }
        if (real) {
            info.setType(SRFInfo::REAL);
            resultBands = classes == 2 ? 1 : classes;
            info.setBiases(getBias());
        } else {
            info.setType(SRFInfo::DISCRETE);
            resultBands = 1;
        }
        if (!none) {
            // A name with a comma is opened for update instead of being created, so the band
            // count, driver, pixel type and creation options chosen above do not apply to it.
            if (resultName.find(',') != std::string::npos)
                result.open(resultName, Corrig::ImageFile::Update);
            else
                result.create(resultName, input.getWidth(), input.getHeight(), resultBands, driver,
                              real && options.floatScores ? Corrig::ImageFile::Float32 : Corrig::ImageFile::Byte,
                              creationOptions);
            info.writeInfo(result);
            result.fill(0, 255.0, 0.0);
        }
    }
    const int32_t expectedScoreBands = classes == 2 ? 1 : classes;
    // Asked of the file and not of options.floatScores, because a merged or updated file may have
    // been made with another pixel type. Testing none first avoids querying an unopened file.
    const bool floatScores = !none && result.getDataType() == Corrig::ImageFile::Float32;
    // Extra bands are accepted, missing ones are not: with 5 classes, a real-valued file of 1 band
    // is refused before any tile is classified.
    if (!none && real && result.getNumBands() < expectedScoreBands)
        throw SolutionException() << "Error while applying classifier to image:\n"
                                  << "Result file has " << result.getNumBands() << " bands for "
                                  << expectedScoreBands << " score bands";

    try {
        std::vector<Corrig::Window> list = windows;
        if (list.empty())
            list.push_back({0, 0, 0, input.getWidth(), input.getHeight(), 0});
        Fenwar::ProgressRange root(monitor, 0.0, 1.0, 0.0, 1.0 / double(list.size()));
        monitor->message("Classifying image...");
        // Strips cut with less than the features' reach would classify their edge rows from
        // cut-off context, and the cut would show in the result.
        // The reach comes from a stored solution: a claim beyond any real feature's is bounded
        // like a training tile's margin.
        const int32_t reach = contextMargin();
        // The setting, 96 unless given, is a floor: a reach of 40 leaves the padding at 96, and a
        // reach of 120 raises it to 120 if kMaxContextMargin allows that much. The limit bounds
        // only the reach, not the setting.
        const int32_t padding =
            std::max(getOptions().getInt("padding", 96), std::min(reach, TrainingData::kMaxContextMargin));
        solutionLog().withKind() << "Padding Parameter (classification):" << padding << "\n";
        for (const Corrig::Window& window : list) {
            Corrig::Tiler tiler(&input, 1, padding, kTileAlignment, window);
            const int32_t n = tiler.getNumColumns() * tiler.getNumRows();
            Fenwar::ProgressRange windowRange = root.subRange(uint32_t(n), 1);
            for (int32_t k = 1; tiler.hasNext(); ++k) {
                solutionLog().withKind() << "Processing tile " << k << " of " << n << "\n";
                Corrig::Image<float> tile;
                tiler.nextTile(tile);
                const Corrig::Window& padded = tiler.getPaddedWindow();
                // A strip whose context is cut short of the features' reach would classify its
                // edges otherwise than the whole image does.
                Corrig::Window needed = tiler.getTileWindow();
                needed.grow(reach, input.getWidth(), input.getHeight());
                // Tested with the unbounded reach, so a reach that was cut down for the padding is
                // caught here. If a tile starts at row 1000, the reach is 500 and the context
                // starts at row 800, rows 500 to 799 are missing and the apply is refused.
                if (!holds(padded, needed))
                    throw SolutionException()
                        << "The features reach " << reach << " pixels around each pixel, more than the " << padding
                        << " pixels of context an apply reads around each strip it classifies: a solution whose "
                        << "features reach beyond " << TrainingData::kMaxContextMargin
                        << " pixels is applied only where a strip's context holds the whole image, to whole images "
                        << "of fewer than " << Corrig::Tiler::kBudgetUnit << " pixels.";
                solutionLog().withKind() << "Tile window: " << padded.width << "x" << padded.height << "+" << padded.x
                                         << "+" << padded.y << "\n";
                // Each tile gets the same stored rescale, not one measured on itself, so equal
                // input values stay equal on both sides of a tile border.
                imageNormalizer.renormalize(&tile);
                solutionLog().withKind() << "Classifying image\n";
                solutionLog().withKind() << "Labels: " << classes << "\n";
                Fenwar::ProgressRange tileRange = windowRange.subRange(1, 1);
                std::unique_ptr<Corrig::Image<float>> scores(generateResultImage(tile, tileRange));
                solutionLog().withKind() << "Solution::apply outputImage->getDepth(): " << scores->getNumBands()
                                         << "\n";
                solutionLog().withKind() << "Solution::apply (numClasses - 1): " << (classes - 1) << "\n";
                if (scores->getNumBands() != expectedScoreBands)
                    throw Fenwar::Exception() << scores->getNumBands() << " score bands for " << classes
                                              << " classes";
                if (!none) {
                    // Cuts the context off again and leaves the tile's own pixels; scores of the
                    // padding would otherwise land on neighbouring tiles.
                    std::unique_ptr<Corrig::Image<float>> own(tiler.unpad(*scores));
                    const Corrig::Window& at = tiler.getTileWindow();
                    // Tile windows are in input coordinates and a created result has the input's
                    // size, so no shift is needed, even for a window away from the origin.
                    const Corrig::Window place{at.x, at.y, 0, at.width, at.height, 0};
                    if (real && floatScores) {
                        result.write(*own, place);
                    } else {
                        Corrig::Image<uint8_t> pixels;
                        if (real)
                            mapRealResult(*own, pixels, options.scoreRange);
                        else
                            mapDiscreteResult(*own, pixels);
                        result.write(pixels, place);
                    }
                }
                // Polled after the tile has been written, so a halt loses no finished tile. The
                // return runs both closers, and the caller gets no exception to tell a halt from a
                // complete run.
                if (!monitor->shouldContinue()) {
                    solutionLog().withKind() << "Solution apply was interrupted by user\n";
                    monitor->message("Apply halted");
                    return;
                }
            }
        }
    } catch (const Fenwar::Exception& e) {
        throw SolutionException() << "Error while applying classifier to image:\n" << e.what();
    }
}

} // namespace Tamsk
