/*
 * Writes a tiled pyramid as one JP2 container that holds several images. begin opens a container
 * for each written level and layer and gives each worker a codec; encodeBlock turns a tile into a
 * code stream and writeBlock stores it in the container that fileIndex picks. finish then appends
 * to the first container the thumbnail, the code streams of the other containers, the label and
 * the macro picture. files_ and paths_ share one index, 0 for the output itself and higher numbers
 * for temporaries, which close deletes. create is a trial open whose file is removed again.
 */
#include "output/cOutputFileJP2.h"

#include "base/cXmlNode.h"
#include "client/cKov.h"
#include "jp2/cJP2codec.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

cOutputFileJP2::cOutputFileJP2(cPemBody& body) : cOutputFile(body) {}

cOutputFileJP2::~cOutputFileJP2()
{
    // Inside a destructor the virtual call lands on this class's close, so open containers and
    // temporaries go even when finish did not run or failed halfway.
    close();
}

std::string cOutputFileJP2::xmlBox(int subtype, const char* engine, int quality, const std::string& description)
{
    // Written by the element class, so its texts are escaped as every other XML text is.
    cXmlNode box;
    // The root element is parsed from text first, so that addChild has a node to hang the values
    // on.
    box.parse("<JP2></JP2>");
    box.addChild("Dornvers", cPemBody::kVersion);
    box.addChild("JP2vers", JP2::getVersion());
    box.addChildInt("subtype", subtype);
    box.addChild("compCodec", engine ? engine : "");
    box.addChildInt("compQuality", quality);
    box.addChild("description", description.c_str());
    // The text arrives in a buffer that this function has to release with std::free, hence the
    // copy into a std::string before it.
    char* text = box.toString(-1, false);
    std::string xml = text ? text : "";
    std::free(text);
    return xml;
}

// Index 0 is the output; the others are temporaries named after it. Index 3 of a slide called
// "scan" becomes "scan.3.tmp", in the temporary directory if one is set and otherwise beside the
// output. The folder is joined without a separator, so it must end in one.
std::string cOutputFileJP2::pathOf(int index) const
{
    if (index == 0)
        return workingPath();
    const std::string folder = body_.tempDirectory.empty() ? body_.directory : body_.tempDirectory;
    return folder + body_.fileName + "." + std::to_string(index) + ".tmp";
}

// The caller owns the returned container. A null result has already been reported, so callers only
// pass the failure on.
JP2* cOutputFileJP2::openFile(const std::string& path, int index)
{
    errno = 0;
    JP2* jp2 = JP2::create(path.c_str());
    // The output itself may go to the temporary location once, when its own place refuses it.
    if (!jp2 && index == 0 && body_.moveToTemporaryLocation(errno, "error")) {
        body_.logRetry(workingPath());
        errno = 0;
        // workingPath() is asked again because path was computed before the move.
        jp2 = JP2::create(workingPath().c_str());
    }
    if (!jp2) {
        body_.error(1003, "File %s open failed, error=%d", index == 0 ? body_.outputPath.c_str() : path.c_str(), errno);
        return nullptr;
    }
    jp2->setMessenger(&body_.client->GetMessenger());
    return jp2;
}

bool cOutputFileJP2::create()
{
    // Each trial starts from the output's own place, whatever an earlier run had switched to.
    body_.tempInUse = false;
    JP2* test = openFile(workingPath(), 0);
    if (!test)
        return false;
    JP2::release(test);
    std::error_code ec;
    fs::remove(workingPath(), ec);
    return true;
}

// Pixels per metre of an image that shows the whole input at the given width. With 0.5 microns per
// pixel, an input 40000 wide and a level 10000 wide, one level pixel covers 0.5 * 4 = 2 microns,
// which gives 1e6 / 2 = 500000. Without usable widths it falls back to 1000000, which stands for 1
// micron per pixel.
float cOutputFileJP2::resolutionOf(int width) const
{
    const double input = body_.inputWidth();
    if (width <= 0 || input <= 0)
        return 1000000.0f;
    return static_cast<float>(1e6 / (micronsPerPixel_ * input / width));
}

int cOutputFileJP2::colourSpace(int samples) const
{
    // The engine of the first container decides for every image, because all of them end up in
    // that container.
    if (files_[0] && files_[0]->getEngine() == kJP2EngineMIL)
        return 18;
    return samples == 3 ? 16 : 17;
}

void cOutputFileJP2::describeImage(JP2& jp2, int width, int height, int tileWidth, int tileHeight, int components,
                                   float resolution, int quality, const std::string& xml)
{
    jp2.setWidth(width);
    jp2.setHeight(height);
    jp2.setLevelCount(1);
    jp2.setTileWidth(tileWidth);
    jp2.setTileHeight(tileHeight);
    jp2.setComponents(components);
    // Rounded up to whole bytes: 8 bits stay 8, while 10 or 12 bits become 16. begin sets the
    // worker codecs by the same formula, and the two must agree or the headers would not match the
    // streams.
    jp2.setBitsPerComponent((body_.bitsPerSample + 7) / 8 * 8);
    jp2.setResolution(resolution);
    jp2.setColourSpace(colourSpace(components));
    jp2.setQuality(quality);
    jp2.setXmlBox(xml.c_str());
}

bool cOutputFileJP2::begin()
{
    cPemBody& b = body_;
    // Reset on each begin, so a description without a positive MPP value gets 0.5 and not the
    // value of the previous run.
    micronsPerPixel_ = 0.5;
    const size_t at = b.descriptionFields.find("MPP = ");
    if (at != std::string::npos) {
        // Skips the six characters of "MPP = "; the number starts right after them.
        const double value = platform::cAtof(b.descriptionFields.substr(at + 6));
        if (value > 0)
            micronsPerPixel_ = value;
    }
    // Each worker codes tiles with an engine of its own, configured as the file's would be.
    engines_.clear();
    for (int w = 0; w < std::max(1, b.workers); ++w) {
        std::unique_ptr<cJP2codec> engine = createJP2engine(kJP2EngineKakadu);
        // Any refusal ends begin before a container is opened, so a codec that cannot take this
        // tile size or sample layout leaves no files behind.
        if (!engine || !engine->setTileSize(b.tileWidth, b.tileHeight) || !engine->setComponents(b.samplesPerPixel) ||
            !engine->setBitsPerComponent((b.bitsPerSample + 7) / 8 * 8)) {
            b.error(1010, "Codec %d initialization failed (%d,%d)", b.compType, b.tileWidth, b.tileHeight);
            return false;
        }
        engine->setQuality(b.quality);
        engines_.push_back(std::move(engine));
    }
    const std::string description = b.directoryDescription(0, 0);
    for (int layer = 0; layer < b.outputLayers; ++layer) {
        for (int k = 0; k < b.writtenLevels(); ++k) {
            const int i = b.fileIndex(k, layer);
            if (i >= kMaxFiles)
                return false;
            // The path is stored before the open, so that close can delete a temporary whose
            // opening or description failed.
            paths_[i] = pathOf(i);
            files_[i].reset(openFile(paths_[i], i));
            if (!files_[i])
                return false;
            const cPemLevel& lv = b.levels[static_cast<size_t>(k)];
            describeImage(*files_[i], lv.width, lv.height, b.tileWidth, b.tileHeight, b.samplesPerPixel,
                          resolutionOf(lv.width), b.quality,
                          xmlBox(0, JP2::engineName(files_[i]->getEngine()), lv.quality, description));
            // Only the first container carries the colour profile; the appended images are
            // described without one.
            int profileLength = 0;
            if (const uint8_t* profile = i == 0 ? b.embeddedProfile(profileLength) : nullptr)
                files_[i]->setICCProfile(profile, profileLength);
            b.log("Output file %s opened", paths_[i].c_str());
        }
    }
    return true;
}

bool cOutputFileJP2::codesAhead(int /*level*/) const
{
    return !engines_.empty();
}

// Codes one tile with the worker's own engine, so calls with different worker numbers share no
// codec. The result is a bare code stream, not yet tied to a place in a container.
bool cOutputFileJP2::encodeBlock(const uint8_t* pixels, int level, int x, int y, int layer, int worker,
                                 cCodedBytes& coded)
{
    cPemBody& b = body_;
    if (worker < 0 || worker >= static_cast<int>(engines_.size()))
        return false;
    const cPemLevel& lv = b.levels[static_cast<size_t>(level)];
    // Tiles at the right and bottom edges are cut to the level. With a level 1000 wide and tiles
    // of 256, column 3 keeps min(256, 1000 - 768) = 232 pixels.
    const int w = std::min(b.tileWidth, lv.width - x * b.tileWidth);
    const int h = std::min(b.tileHeight, lv.height - y * b.tileHeight);
    const int bpp = b.bytesPerPixel();
    const uint8_t* source = pixels;
    std::vector<uint8_t> compact;
    // The codec is given no row stride, so the rows of a narrower tile are packed together first.
    // A tile that is only shorter needs no copy, since its rows are already adjacent.
    if (w < b.tileWidth) {
        compact.resize(size_t(w) * h * bpp);
        for (int r = 0; r < h; ++r)
            std::memcpy(&compact[size_t(r) * w * bpp], pixels + size_t(r) * b.tileWidth * bpp, size_t(w) * bpp);
        source = compact.data();
    }
    // Sized for a full raw tile plus 4096 bytes before coding and cut to the real length
    // afterwards.
    coded.resize(size_t(b.tileWidth) * b.tileHeight * bpp + 4096);
    errno = 0;
    const int n = engines_[static_cast<size_t>(worker)]->compress(coded.data(), source, w, h);
    if (n < 1) {
        b.error(1004, "Block %d,%d,%d write failed to file %d, error=%d", x, y, layer, b.fileIndex(level, layer), errno);
        return false;
    }
    coded.resize(static_cast<size_t>(n));
    return true;
}

bool cOutputFileJP2::writeBlock(const uint8_t* pixels, int level, int x, int y, int layer, int worker,
                                const cCodedBytes* coded)
{
    cPemBody& b = body_;
    const int index = b.fileIndex(level, layer);
    JP2* jp2 = index < kMaxFiles ? files_[index].get() : nullptr;
    if (!jp2)
        return false;
    // A copy: the container numbers the tile inside the stream it writes.
    cCodedBytes stream;
    // Without a stream coded ahead, the tile is coded here with the same worker's engine.
    if (coded) {
        stream = *coded;
    } else if (!encodeBlock(pixels, level, x, y, layer, worker, stream)) {
        return false;
    }
    errno = 0;
    if (jp2->writeTile(x, y, stream.data(), static_cast<int>(stream.size())) <= 0) {
        b.error(1004, "Block %d,%d,%d write failed to file %d, error=%d", x, y, layer, index, errno);
        return false;
    }
    return true;
}

// Appends an RGB picture as an image of its own with a single tile as large as the picture, coded
// by the container and not by the worker engines.
bool cOutputFileJP2::addPicture(JP2& out, const uint8_t* pixels, int width, int height, float resolution,
                                int quality, const std::string& xml)
{
    if (!out.nextImage())
        return false;
    describeImage(out, width, height, width, height, 3, resolution, quality, xml);
    // describeImage has just set the depth of the slide's samples; these pictures have 8 bits even
    // when the slide has more.
    out.setBitsPerComponent(8);
    return out.compressTile(0, 0, pixels, width * height * 3) > 0;
}

bool cOutputFileJP2::copyLevel(JP2& out, int index)
{
    cPemBody& b = body_;
    // Closed before reading, so that the temporary is complete on disk. Releasing the pointer
    // first leaves files_[index] null, and close will not touch the container a second time.
    JP2::close(files_[index].release());
    JP2Ptr in(JP2::open(paths_[index].c_str()));
    if (!in) {
        b.error(1006, "Raw block read failed, file=%d, block=%d,%d, error=%d", index, 0, 0, errno);
        return false;
    }
    if (!out.nextImage())
        return false;
    describeImage(out, in->getWidth(), in->getHeight(), in->getTileWidth(), in->getTileHeight(), in->getComponents(),
                  in->getResolution(), in->getQuality(), in->getXmlBox() ? in->getXmlBox() : "");
    // Replaces the depth taken from the body with the one the temporary really has.
    out.setBitsPerComponent(in->getBitsPerComponent());
    std::vector<uint8_t> buffer;
    for (int row = 0; row < in->getTilesDown(); ++row) {
        for (int col = 0; col < in->getTilesAcross(); ++col) {
            const int length = in->getTileStreamLength(col, row);
            buffer.resize(static_cast<size_t>(std::max(length, 1)));
            // A tile with no stream counts as a read failure, so a level with a block that was not
            // written stops finish instead of leaving a gap.
            const int n = length > 0 ? in->readTile(col, row, buffer.data(), length) : -1;
            if (n <= 0) {
                b.error(1006, "Raw block read failed, file=%d, block=%d,%d, error=%d", index, col, row, errno);
                return false;
            }
            if (out.writeTile(col, row, buffer.data(), n) <= 0) {
                b.error(1007, "Raw block write failed, file=%d, block=%d,%d, error=%d", index, col, row, errno);
                return false;
            }
        }
    }
    return true;
}

bool cOutputFileJP2::finish()
{
    cPemBody& b = body_;
    JP2* out = files_[0].get();
    if (!out)
        return false;
    const std::string description = b.directoryDescription(0, 0);
    // Set again while the base is still the current image; after the first nextImage the setters
    // describe the appended image.
    out->setXmlBox(xmlBox(0, JP2::engineName(out->getEngine()), b.levels[0].quality, description).c_str());
    if (b.thumbnail) {
        const size_t cells = size_t(b.thumbWidth) * b.thumbHeight;
        std::vector<uint8_t> pixels(cells * 3, 0);
        // Each cell has three colour sums and a pixel count. Sums of 600, 450 and 300 with a count
        // of 3 give the colour 200, 150, 100. A cell with a count of 0 stays black, which also
        // avoids dividing by zero.
        for (size_t i = 0; i < cells && b.thumbSums.size() >= cells * 4; ++i)
            for (int c = 0; c < 3 && b.thumbSums[i * 4 + 3]; ++c)
                pixels[i * 3 + c] = static_cast<uint8_t>(b.thumbSums[i * 4 + c] / b.thumbSums[i * 4 + 3]);
        if (!addPicture(*out, pixels.data(), b.thumbWidth, b.thumbHeight, resolutionOf(b.thumbWidth), 70,
                        xmlBox(0, JP2::engineName(out->getEngine()), 70, b.thumbnailDescription()))) {
            b.error(1007, "Raw block write failed, file=%d, block=%d,%d, error=%d", 0, 0, 0, errno);
            return false;
        }
    }
    for (int layer = 0; layer < b.outputLayers; ++layer)
        for (int k = layer == 0 ? 1 : 0; k < b.writtenLevels(); ++k)
            if (!copyLevel(*out, b.fileIndex(k, layer)))
                return false;
    if (b.thumbnail && b.labelPixels &&
        !addPicture(*out, b.labelPixels.get(), b.labelWidth, b.labelHeight, 1000000.0f, 90,
                    xmlBox(1, JP2::engineName(out->getEngine()), 90, b.labelDescription())))
        return false;
    if (b.thumbnail && b.macroPixels &&
        !addPicture(*out, b.macroPixels.get(), b.macroWidth, b.macroHeight, resolutionOf(b.macroWidth), 50,
                    xmlBox(9, JP2::engineName(out->getEngine()), 50, b.macroDescription())))
        return false;
    // The container has to be closed before its size is taken, as closing may still write to it.
    JP2::close(files_[0].release());
    std::error_code ec;
    const auto size = fs::file_size(paths_[0], ec);
    b.outputSize = ec ? 0.0 : static_cast<double>(size);
    return !ec;
}

// May be called repeatedly: released containers are null and cleared paths are skipped.
// Temporaries are deleted after their container is released, whether or not finish succeeded,
// while the file at index 0 is left in place.
void cOutputFileJP2::close()
{
    for (int i = 0; i < kMaxFiles; ++i) {
        if (files_[i])
            JP2::release(files_[i].release());
        if (i > 0 && !paths_[i].empty()) {
            std::error_code ec;
            fs::remove(paths_[i], ec);
            paths_[i].clear();
        }
    }
    paths_[0].clear();
    engines_.clear();
}

double cOutputFileJP2::getProgress()
{
    return progressOver(paths_.data(), kMaxFiles);
}
