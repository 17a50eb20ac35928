// The output compressor's configuration: defaults from the input client, compression check
// and writer choice, thumbnail size, pyramid levels and tile sizes, opening the output.
#include "output/cPem.h"

#include "client/cKov.h"
#include "codec/CompressionTypes.h"
#include "codec/cCodec.h"
#include "base/cXmlNode.h"
#include "jp2/JP2.h"
#include "output/OutputHelpers.h"
#include "output/cOutputFile.h"
#include "output/cOutputFileJFIF.h"
#include "output/cOutputFileJP2.h"
#include "output/cOutputFilePtm.h"
#include "output/cOutputFileTIFF.h"
#include "platform/Numbers.h"
#include "platform/Processors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <strings.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The writer of the body's compression type, or null for a type no writer serves.
std::unique_ptr<cOutputFile> makeWriter(cPemBody& b)
{
    // The ranges here and in hasWriter have to agree: compressionCheck accepts a type by
    // hasWriter, and Open fails when this returns null for it.
    if (b.compType >= 0 && b.compType <= 7)
        return std::make_unique<cOutputFileTIFF>(b);
    if (b.compType == kov_c_jpeg)
        return std::make_unique<cOutputFileJFIF>(b);
    if (b.compType == kov_c_jp2)
        return std::make_unique<cOutputFileJP2>(b);
    if (b.compType == kov_c_ptm_jpg)
        return std::make_unique<cOutputFilePtm>(b);
    return nullptr;
}

bool hasWriter(int type)
{
    return (type >= 0 && type <= 8) || type == kov_c_ptm_jpg || type == kov_c_jp2;
}

// Division rounded up: 1025 by 256 gives 5. A divisor of zero or less gives 0, which the level
// calculations take to mean that there is no thumbnail size.
int ceilDiv(int64_t a, int64_t b)
{
    return b > 0 ? static_cast<int>((a + b - 1) / b) : 0;
}

} // namespace

// ---- cPemBody --------------------------------------------------------------------------------

void cPemBody::log(const char* format, ...) const
{
    // Leaves before formatting when nothing is logged, so log calls cost little in a run without a
    // log.
    if (!client || !client->GetMessenger().logging())
        return;
    va_list args;
    va_start(args, format);
    const std::string text = platform::cVFormat(format, args);
    va_end(args);
    // One report at a time reaches the messenger, whichever thread it comes from. The finished
    // text goes through "%s", so a percent sign in a path is not read as a format.
    std::lock_guard hold(reportLock);
    client->GetMessenger().log("%s", text.substr(0, 2047).c_str());
}

// Differs from log in that it reports whether or not logging is on. Text beyond 2047 characters is
// cut, and without a client the report is dropped.
void cPemBody::error(int code, const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    const std::string text = platform::cVFormat(format, args);
    va_end(args);
    if (!client)
        return;
    std::lock_guard hold(reportLock);
    client->GetMessenger().reportError(code, "%s", text.substr(0, 2047).c_str());
}

// Allows one move per output: it returns false when the temporary location is already in use or
// none was set. The caller has to open again at the new path itself. errorName affects only the
// wording of the log line.
bool cPemBody::moveToTemporaryLocation(int error, const char* errorName)
{
    if (tempInUse || tempDirectory.empty())
        return false;
    if (std::string_view(errorName) == "errno")
        log("*** Could not open output path %s, errno=%d", outputPath.c_str(), error);
    else
        log("*** Could not open output path %s, error=%d", outputPath.c_str(), error);
    tempInUse = true;
    return true;
}

void cPemBody::logRetry(const std::string& path) const
{
    log("*** Retrying open at path %s...", path.c_str());
}

const uint8_t* cPemBody::embeddedProfile(int& length) const
{
    // Set before the early return, so that a null result comes with length 0.
    length = 0;
    if (!embedProfile || !client)
        return nullptr;
    return client->GetICCProfile(length);
}

int cPemBody::imageWidth() const
{
    return client->IsMemoryImage() ? client->GetMemoryWidth() : client->GetImageWidth();
}

int cPemBody::imageHeight() const
{
    return client->IsMemoryImage() ? client->GetMemoryHeight() : client->GetImageHeight();
}

bool cPemBody::turned() const
{
    // A client turned by an odd number of quarter turns shows its input region exchanged.
    return !client->IsMemoryImage() && (client->GetTransform() & 1) != 0;
}

int cPemBody::inputLeft() const
{
    if (client->IsMemoryImage())
        return 0;
    // Left and top change places for a turned client, in step with the sides in inputWidth and
    // inputHeight.
    return turned() ? client->GetInputTop() : client->GetInputLeft();
}

int cPemBody::inputTop() const
{
    if (client->IsMemoryImage())
        return 0;
    return turned() ? client->GetInputLeft() : client->GetInputTop();
}

// The width of the input region as shown: a region 3000 wide and 2000 high gives 2000 here when
// turned, and 3000 in inputHeight. A region without a size falls back to the whole image.
int cPemBody::inputWidth() const
{
    if (client->IsMemoryImage())
        return client->GetMemoryWidth();
    const int w = turned() ? client->GetInputHeight() : client->GetInputWidth();
    return w > 0 ? w : client->GetImageWidth();
}

int cPemBody::inputHeight() const
{
    if (client->IsMemoryImage())
        return client->GetMemoryHeight();
    const int h = turned() ? client->GetInputWidth() : client->GetInputHeight();
    return h > 0 ? h : client->GetImageHeight();
}

// ---- construction ----------------------------------------------------------------------------

cPem::cPem(cKov* client)
{
    body_.client = client;
    threadCount_ = std::min(platform::processorCount(), cPemBody::kMaxThreads);
    if (!client)
        return;
    // The client's cache keeps the blocks most recently read: each is read once.
    client->SetCacheMRU(true);
    // The client keeps a plain pointer to this object, so the destructor has to take the callback
    // back. The client must outlive this object for the same reason.
    client->SetEventCallback(this, &cPem::clientEvent);
    // No open event will come for an image that was opened earlier, so its defaults are taken
    // here.
    if (imageOpen())
        onImageOpened();
}

// The order matters: Close stops the run, then the callback is removed so that no event reaches a
// dying object, and the writer goes last, while the body it refers to still exists.
cPem::~cPem()
{
    Close();
    if (body_.client) {
        body_.client->SetEventCallback(nullptr, nullptr);
        body_.log("cPem v%s terminated", cPemBody::kVersion);
    }
    body_.writer.reset();
}

bool cPem::imageOpen() const
{
    return body_.client && (body_.client->IsOpen() || body_.client->IsMemoryImage());
}

void cPem::clientEvent(void* data, int code)
{
    auto* pem = static_cast<cPem*>(data);
    if (!pem)
        return;
    // A closed image ends a run: the workers are stopped and joined here, while the client
    // still holds the image they read, not left waiting for pixels that can no longer come.
    if (code == 1) {
        pem->Close();
        return;
    }
    // During a run the sizes, tiles and writer are in use, so events other than the closing one
    // are ignored.
    if (pem->running())
        return;
    switch (code) {
    case 0:
        pem->onImageOpened();
        break;
    case 2:
        pem->onRotation();
        break;
    // Output size goes back to the input region, so applyZoom computes a zoom of 1 for both sides.
    case 3:
        pem->body_.outputWidth = pem->body_.inputWidth();
        pem->body_.outputHeight = pem->body_.inputHeight();
        pem->applyZoom();
        // As a size set by hand: a JPEG 2000 output's tiles follow the new size.
        if (pem->body_.compType == kov_c_jp2)
            pem->checkTileSizes();
        pem->defThumb();
        break;
    // Members are built when the client changes to its own channels and there are none, and
    // dropped when it changes to RGB and there are some. Events that change neither leave the
    // members and their settings alone.
    case 4:
        pem->readInputFormat();
        // A fused set is written member by member only while it is read in its own channels.
        if (pem->body_.client->IsFused() && pem->body_.client->GetRGBOutput() == (pem->members_.empty() ? 0 : 1))
            pem->setupMembers();
        break;
    default:
        break;
    }
}

namespace {
// Per rotation (quarter turns) and mirror flag: the row-first flag and the read transform that
// has the client read the input the way it shows it.
constexpr bool kRotationRowFirst[4][2] = {{false, true}, {false, false}, {false, true}, {false, false}};
constexpr int kRotationReadTransform[4][2] = {{9, 10}, {12, 12}, {11, 12}, {10, 10}};
} // namespace

void cPem::applyRotation(bool takeRowFirst)
{
    cKov* c = body_.client;
    if (!c || c->IsMemoryImage())
        return;
    // The flips are read as the client shows them: the table knows rotations only.
    if (c->GetTransform() > 3)
        return;
    // The masks and flags keep the table indexes within 0 to 3 and 0 to 1. No rotation without
    // mirroring gives row-first false and read transform 9; mirrored, it gives true and 10.
    const int rotation = c->GetRotation() & 3;
    const int mirrored = c->IsMirrored() ? 1 : 0;
    if (takeRowFirst)
        body_.rowFirst = kRotationRowFirst[rotation][mirrored];
    c->SetReadTransform(kRotationReadTransform[rotation][mirrored]);
}

void cPem::onRotation()
{
    // The output is written as the client shows the input: a change of parity exchanges the
    // output's sides and zooms (the thumbnail is fitted again when it had its default size).
    cPemBody& b = body_;
    applyRotation();
    const bool turned = b.turned();
    // Only odd turns exchange the sides. A half turn changes the read transform set above and
    // leaves sizes and pyramid as they are.
    if (turned == turned_)
        return;
    turned_ = turned;
    std::swap(b.outputWidth, b.outputHeight);
    std::swap(b.zoomX, b.zoomY);
    checkTileSizes();
    // A width of 1024 or a height of 768 is taken as the mark of a size defThumb chose, which is
    // fitted anew. Any other size is exchanged, and the levels are counted again because their
    // ratio depends on its width.
    if (b.thumbWidth == 1024 || b.thumbHeight == 768) {
        defThumb();
    } else {
        std::swap(b.thumbWidth, b.thumbHeight);
        calcLevelCount();
        CalcPyramid();
    }
}

// RGB reading always gives three 8-bit samples, whatever the image holds. Otherwise the image's
// own depth and channel count apply, each raised to at least 1.
void cPem::readInputFormat()
{
    cKov* c = body_.client;
    if (c->IsMemoryImage() || c->GetRGBOutput()) {
        body_.bitsPerSample = 8;
        body_.samplesPerPixel = 3;
    } else {
        body_.bitsPerSample = std::max(1, c->GetImageBitDepth());
        body_.samplesPerPixel = std::max(1, c->GetImageChannels());
    }
    body_.acqBitDepth = c->IsMemoryImage() ? 8 : c->GetAcqBitDepth();
}

void cPem::onImageOpened()
{
    cKov* c = body_.client;
    body_.outputWidth = body_.inputWidth();
    body_.outputHeight = body_.inputHeight();
    body_.zoomX = body_.zoomY = 1.0;
    body_.inputLayers = std::max(1, c->IsMemoryImage() ? 1 : c->GetLayers());
    readInputFormat();
    const int layers = c->IsMemoryImage() ? 1 : c->GetDefaultLayerCount();
    body_.outputLayers = std::clamp(layers, 1, std::min(body_.inputLayers, cPemBody::kMaxLayers));
    // Spreads the output layers over the input: 9 input and 3 output layers give (9 - 1) / (3 - 1)
    // = 4, which covers layers 0, 4 and 8. One output layer gets step 0, avoiding a division by
    // zero.
    body_.layerStep = body_.outputLayers > 1 ? (body_.inputLayers - 1) / (body_.outputLayers - 1) : 0;
    body_.labelWanted = !c->IsMemoryImage() && c->HasLabel();
    body_.macroWanted = !c->IsMemoryImage() && c->HasMacro();
    // The tiles first: the pyramid's blocks are counted in them (a JPEG 2000 output's tiles
    // depend on the image's size).
    checkTileSizes();
    defThumb();
    if (!c->IsMemoryImage()) {
        c->SetViewXY(0, 0);
        c->SetPrefetchThreads(1);
    }
    applyRotation();
    // Remembered after the rotation is applied, so that onRotation can tell a change of parity
    // from the state the sizes were set up in.
    turned_ = body_.turned();
    setupMembers();
}

// ---- setters ---------------------------------------------------------------------------------

void cPem::applyZoom()
{
    const int iw = body_.inputWidth(), ih = body_.inputHeight();
    if (iw <= 0 || ih <= 0)
        return;
    if (body_.client->IsMemoryImage()) {
        // An image in memory is read as it was handed over, at full size.
        body_.outputWidth = iw;
        body_.outputHeight = ih;
        body_.zoomX = body_.zoomY = 1.0;
        return;
    }
    // Output over input, separately per side: 5000 of 20000 gives 0.25. The client is told as
    // well, since it delivers the scaled pixels.
    body_.zoomX = double(body_.outputWidth) / iw;
    body_.zoomY = double(body_.outputHeight) / ih;
    body_.client->SetZoomXY(body_.zoomX, body_.zoomY);
}

void cPem::SetOutputWidth(int width)
{
    // Members get the value first and apply their own checks, so a setting reaches them even when
    // this object ignores it.
    for (Member& m : members_)
        m.pem->SetOutputWidth(width);
    if (running() || !imageOpen() || width <= 0)
        return;
    body_.log("OutputWidth = %d", width);
    body_.outputWidth = width;
    setOutputSide(true);
}

void cPem::SetOutputHeight(int height)
{
    for (Member& m : members_)
        m.pem->SetOutputHeight(height);
    if (running() || !imageOpen() || height <= 0)
        return;
    body_.log("OutputHeight = %d", height);
    body_.outputHeight = height;
    setOutputSide(false);
}

void cPem::setOutputSide(bool horizontal)
{
    cPemBody& b = body_;
    const int iw = b.inputWidth(), ih = b.inputHeight();
    if (b.client->IsMemoryImage() || iw <= 0 || ih <= 0) {
        applyZoom();
    } else {
        // The zoom of the side set; keeping the aspect, the other side takes the same zoom and
        // its size is that zoom's share of the input, truncated.
        double& zoom = horizontal ? b.zoomX : b.zoomY;
        double& other = horizontal ? b.zoomY : b.zoomX;
        zoom = horizontal ? double(b.outputWidth) / iw : double(b.outputHeight) / ih;
        // An input of 20000 x 15000 with width set to 5000 takes zoom 0.25 for both sides and
        // height 3750. Without keepAspect the other side keeps its size and zoom.
        if (b.keepAspect) {
            other = zoom;
            int& size = horizontal ? b.outputHeight : b.outputWidth;
            size = std::max(1, static_cast<int>(other * (horizontal ? ih : iw)));
        }
        b.client->SetZoomXY(b.zoomX, b.zoomY);
    }
    if (b.compType == kov_c_jp2)
        checkTileSizes();
    defThumb();
}

// A type that cannot be written is logged and ignored, leaving the former one. An accepted type
// may still be replaced by compressionCheck when it does not fit the samples, strips or row order.
void cPem::SetCompType(int type)
{
    for (Member& m : members_)
        m.pem->SetCompType(type);
    if (running())
        return;
    body_.log("CompType = %d", type);
    if (!IsWritableCompType(type))
        return;
    body_.compType = type;
    compressionCheck();
}

// Paths are made by joining folder and name directly, so a closing slash is added when missing.
// Null or empty means no temporary directory: a failed open is then not retried, and level files
// go beside the output.
void cPem::SetTempDirectory(const char* folder)
{
    std::string f = folder ? folder : "";
    if (!f.empty() && f.back() != '/')
        f += '/';
    body_.tempDirectory = f;
}

void cPem::SetCompQuality(int quality)
{
    for (Member& m : members_)
        m.pem->SetCompQuality(quality);
    if (running())
        return;
    // These two types take 99 as their highest quality. The test uses the type in force now, so
    // the type should be set before the quality.
    if ((body_.compType == kov_c_jpg_kvd || body_.compType == kov_c_jpeg) && quality == 100)
        quality = 99;
    if (body_.compType == kov_c_jpg_ycc)
        body_.log("CompQuality = %d (-> %d)", quality, MapJpegQuality(quality));
    else
        body_.log("CompQuality = %d", quality);
    // A value outside 0 to 100 appears in the log but leaves the stored quality unchanged.
    if (quality >= 0 && quality <= 100)
        body_.quality = quality;
}

void cPem::SetRowFirst(bool flag)
{
    if (!members_.empty()) {
        for (Member& m : members_)
            m.pem->SetRowFirst(flag);
        return;
    }
    if (running() || !imageOpen())
        return;
    body_.log("RowFirst = %d", flag ? 1 : 0);
    body_.rowFirst = flag;
    // The flag set by hand stays; the client keeps reading the input as it shows it, and the
    // thumbnail is fitted again to the output as it now stands (a turn may have left it
    // exchanged rather than fitted).
    applyRotation(false);
    defThumb();
    // Needed because kov_c_jpeg cannot be written row first: the check may change the type, and
    // with it the writer and the file extension.
    compressionCheck();
    CalcPyramid();
}

void cPem::SetThreadPriority(int delta)
{
    if (!members_.empty()) {
        for (Member& m : members_)
            m.pem->SetThreadPriority(delta);
        return;
    }
    if (running())
        return;
    threadPriority_ = delta;
    body_.log("Thread priority = %d", delta);
}

void cPem::SetTileSize(int width, int height)
{
    for (Member& m : members_)
        m.pem->SetTileSize(width, height);
    if (running())
        return;
    // A side of zero or less selects a stripped output, and both sides are zeroed since strips
    // have no tile size in either direction.
    if (width <= 0 || height <= 0) {
        body_.tileWidth = body_.tileHeight = 0;
    } else {
        body_.tileWidth = width;
        body_.tileHeight = height;
    }
    // Limits come first, then the type is checked against the tiles, which may replace them, and
    // the pyramid is counted from the final size.
    checkTileSizes();
    compressionCheck();
    CalcPyramid();
}

void cPem::SetThreadCount(int count)
{
    for (Member& m : members_)
        m.pem->SetThreadCount(count);
    if (!running())
        threadCount_ = std::clamp(count, 1, cPemBody::kMaxThreads);
}

void cPem::AddDescription(const char* name, const char* value)
{
    for (Member& m : members_)
        m.pem->AddDescription(name, value);
    if (!imageOpen() || !name)
        return;
    // A "|" inside a name or value (an algorithm title, say) would start a field of its own
    // in the description that readers split at each "|".
    const auto field = [](const char* text) {
        std::string part = text ? text : "";
        std::replace(part.begin(), part.end(), '|', '/');
        return part;
    };
    // Fields pile up over repeated calls until Close clears them. Name "a|b" with value "1" adds
    // "|a/b = 1", and a null value leaves the part after the equals sign empty.
    body_.ownFields += "|";
    body_.ownFields += field(name);
    body_.ownFields += " = ";
    body_.ownFields += field(value);
}

void cPem::SetWriteLabel(bool flag)
{
    for (Member& m : members_)
        m.pem->SetWriteLabel(flag);
    if (running() || !imageOpen())
        return;
    // Asking for a label the client does not have leaves the flag false, so the flag can be true
    // only where a label exists.
    body_.labelWanted = flag && !body_.client->IsMemoryImage() && body_.client->HasLabel();
}

void cPem::SetWriteMacro(bool flag)
{
    for (Member& m : members_)
        m.pem->SetWriteMacro(flag);
    if (running() || !imageOpen())
        return;
    body_.macroWanted = flag && !body_.client->IsMemoryImage() && body_.client->HasMacro();
}

// ---- thumbnail, levels and tiles -------------------------------------------------------------

void cPem::defThumb()
{
    const int ow = body_.outputWidth, oh = body_.outputHeight;
    body_.log("defThumb - %dx%d", ow, oh);
    if (ow <= 0 || oh <= 0)
        return;
    // Fits the thumbnail into 1024 x 768 by comparing the output with 4:3 in 64-bit integers. An
    // output of 40000 x 20000 is wider and gives 1024 x 512; one of 20000 x 20000 gives 768 x 768.
    if (int64_t(ow) * 3 > int64_t(oh) * 4) {
        // Limited by the input and output as well, so a small image is not enlarged for its
        // thumbnail.
        int w = std::min({1024, body_.inputWidth(), ow});
        body_.thumbWidth = std::max(1, w);
        body_.thumbHeight = std::max(1, static_cast<int>(int64_t(body_.thumbWidth) * oh / ow));
    } else {
        int h = std::min({768, body_.inputHeight(), oh});
        body_.thumbHeight = std::max(1, h);
        body_.thumbWidth = std::max(1, static_cast<int>(int64_t(body_.thumbHeight) * ow / oh));
    }
    body_.thumbnail = true;
    // Both depend on the new thumbnail, and CalcPyramid starts from the level count, so the count
    // comes first.
    calcLevelCount();
    CalcPyramid();
}

void cPem::calcLevelCount()
{
    int r = ceilDiv(body_.outputWidth, body_.thumbWidth);
    // A zero ratio means that there is no thumbnail size. When a label or macro is wanted, a 1 x 1
    // thumbnail stands in, because the TIFF writer adds those pictures only along with a
    // thumbnail.
    if (r <= 0) {
        if (body_.labelWanted || body_.macroWanted)
            body_.thumbWidth = body_.thumbHeight = 1;
        else
            body_.thumbnail = false;
    }
    if (!body_.thumbnail) {
        body_.levelCount = 1;
        return;
    }
    // Starts with the base and one reduced level, and adds one for each division by 4 until the
    // ratio is at most 4. For 40000 over 1024 the ratio is 40, then 10, then 3, which makes 4
    // levels.
    int count = 2;
    if ((body_.thumbWidth > 1 || body_.thumbHeight >= 2) && r >= 5) {
        while (r > 4) {
            r = ceilDiv(r, 4);
            ++count;
        }
    }
    body_.levelCount = std::min(count, cPemBody::kMaxLevels);
}

void cPem::checkTileSizes()
{
    // One zero side makes the output stripped, so the other is cleared too. Tiled sides are raised
    // to at least 64: 30 x 512 becomes 64 x 512.
    if (body_.tileWidth == 0 || body_.tileHeight == 0) {
        body_.tileWidth = body_.tileHeight = 0;
        return;
    }
    body_.tileWidth = std::max(body_.tileWidth, 64);
    body_.tileHeight = std::max(body_.tileHeight, 64);
    if (body_.compType == kov_c_jp2 && body_.outputWidth > 0 && body_.outputHeight > 0) {
        int w = body_.tileWidth, h = body_.tileHeight;
        // Works on copies because the call may change both sides; the result replaces the size
        // that was asked for.
        JP2::chooseTileSize(body_.outputWidth, body_.outputHeight, w, h);
        body_.tileWidth = w;
        body_.tileHeight = h;
    }
}

void cPem::CalcPyramid()
{
    cPemBody& b = body_;
    if (b.outputWidth <= 0 || b.outputHeight <= 0)
        return;
    // Thumbnail size and level count must already be set. This method may lower the count and
    // enlarge the tiles, so callers read both back from the body.
    int r = ceilDiv(b.outputWidth, b.thumbWidth);
    b.log("CalcPyramid - %dx%d -> %dx%d, ratio=%d levels=%d", b.outputWidth, b.outputHeight, b.thumbWidth,
          b.thumbHeight, r, b.levelCount);
    // Stripped levels have one block per row of pixels. Tiled ones round up, so a level 1000 wide
    // with tiles of 256 has 4 blocks across, the last partly filled.
    const auto blocksOf = [&](cPemLevel& level) {
        if (b.stripped()) {
            level.blocksAcross = 1;
            level.blocksDown = level.height;
        } else {
            level.blocksAcross = ceilDiv(level.width, b.tileWidth);
            level.blocksDown = ceilDiv(level.height, b.tileHeight);
        }
    };
    cPemLevel& base = b.levels[0];
    base = cPemLevel{};
    base.width = b.outputWidth;
    base.height = b.outputHeight;
    base.ratio = 1;
    blocksOf(base);

    if (r <= 0) {
        if (b.labelWanted || b.macroWanted)
            b.thumbWidth = b.thumbHeight = 1;
        else
            b.thumbnail = false;
    }
    if (!b.thumbnail)
        b.levelCount = 1;
    else if (b.stripped())
        b.levelCount = 2;
    // For r = 40 and L = 4 the ratios start as 2, 2, 2. Doubling in turn gives 4, 4, 4 with
    // product 64, which exceeds 40, so the last doubling is undone: 4, 4, 2 with product 32.
    int L = b.levelCount;
    if (L > 1) {
        // Ratios of 2 doubled in turn while their product stays within R, the last doubling
        // taken back; a level whose ratio ends at 1 is dropped and the distribution restarts.
        for (;;) {
            for (int k = 1; k < L; ++k)
                b.levels[k].ratio = 2;
            // The product of the L - 1 starting ratios of 2. It is kept up to date in the loop
            // instead of being multiplied out each time.
            int64_t product = int64_t(1) << (L - 1);
            int last = -1, next = 1;
            while (product <= r) {
                b.levels[next].ratio *= 2;
                product *= 2;
                last = next;
                // Moves on to the next reduced level and back to 1 after the last. Level 0 is the
                // base and keeps ratio 1.
                next = next + 1 < L ? next + 1 : 1;
            }
            // The starting product was already above r, so no doubling took place. The last level
            // is then the one to be halved, which brings it to 1.
            if (last < 0)
                last = L - 1;
            const int64_t before = product;
            b.levels[last].ratio /= 2;
            // With L = 3 and r = 2 the product 4 is too large at once; the last ratio becomes 1,
            // and 4 >= 2 * 2 drops that level. The second pass with L = 2 ends at ratio 2. Two
            // levels are never reduced further.
            if (L >= 3 && b.levels[last].ratio == 1 && (last != L - 1 || before >= 2 * int64_t(r))) {
                --L;
                continue;
            }
            break;
        }
        b.levelCount = L;
    }
    if (!b.stripped()) {
        // Rounds a side up to a multiple of 16, 250 to 256, and then by further 16s until the
        // ratios of levels 1 to L - 2 divide it. The ratios are powers of two, so the search ends:
        // 752 with ratio 32 goes to 768.
        const auto fit = [&](int side) {
            side = (side + 15) / 16 * 16;
            if (L <= 2)
                return side;
            for (;;) {
                bool divisible = true;
                for (int k = 1; k <= L - 2; ++k)
                    if (side % b.levels[k].ratio != 0)
                        divisible = false;
                if (divisible)
                    return side;
                side += 16;
            }
        };
        b.tileWidth = fit(b.tileWidth);
        b.tileHeight = fit(b.tileHeight);
        // The base was counted with the tile size before rounding and is counted again. The other
        // levels follow below with the final size.
        blocksOf(base);
    }
    for (int k = 1; k < L; ++k) {
        cPemLevel& level = b.levels[k];
        const cPemLevel& above = b.levels[k - 1];
        // Sizes are derived level by level and truncated each time. Base width 40000 with ratios
        // 4, 4, 2 gives 10000, 2500 and 1250, so the last level need not equal the thumbnail's
        // 1024.
        level.width = std::max(1, above.width / level.ratio);
        level.height = std::max(1, above.height / level.ratio);
        blocksOf(level);
        b.log("CalcPyramid:%d: - %dx%d -> %dx%d (%d:1) %dx%d blocks", k, above.width, above.height, level.width,
              level.height, level.ratio, level.blocksAcross, level.blocksDown);
    }
}

// ---- compression check and writer choice -----------------------------------------------------

void cPem::compressionCheck()
{
    cPemBody& b = body_;
    if (!members_.empty())
        return; // each member checks its own
    // Applies to strips too, whose sides are 0: this type needs tiles, so either side below 256
    // brings in 752 x 480.
    if (b.compType == kov_c_ptm_jpg && (b.tileWidth < 256 || b.tileHeight < 256)) {
        b.tileWidth = 752;
        b.tileHeight = 480;
        CalcPyramid();
    }
    // Tests one-channel images by depth. Type 2 passes at 8 bits but not above, and a type outside
    // the lists is exchanged for kov_c_j2k_yuv24, which the checks below then treat like a chosen
    // one.
    if (b.samplesPerPixel == 1) {
        const int t = b.compType;
        if (b.bitsPerSample == 8 && t != 0 && t != 1 && t != 2 && t != 5 && t != 12) {
            b.log("Compression type %d doesn't support 8 bit monochrome.", t);
            b.compType = kov_c_j2k_yuv24;
        } else if (b.bitsPerSample > 8 && t != 0 && t != 1 && t != 5 && t != 12) {
            b.log("Compression type %d doesn't support >8 bit monochrome.", t);
            b.compType = kov_c_j2k_yuv24;
        }
    }
    // The error is reported, yet the check goes on with type 0, so that a writer still exists
    // afterwards.
    if (b.stripped() && b.compType > 1 && b.compType != kov_c_jpeg) {
        b.error(1027, "Compression type %d doesn't support stripped files", b.compType);
        b.compType = 0;
    }
    if (b.rowFirst && b.compType == kov_c_jpeg) {
        b.error(1028, "Compression type %d cannot be used with rowfirst", b.compType);
        b.compType = 0;
    } else if (b.compType == kov_c_jpeg && (!b.stripped() || b.inputLayers > 1)) {
        b.log("Compression type %d: forcing stripped output, one layer", b.compType);
        b.tileWidth = b.tileHeight = 0;
        b.inputLayers = 1;
        b.outputLayers = 1;
        // Changing tiles to strips alters the block counts and the number of levels, so thumbnail
        // and pyramid are worked out again.
        defThumb();
    }
    if (b.compType == kov_c_jp2) {
        if (b.tileWidth > 0) {
            b.tileWidth = std::max(b.tileWidth, 64);
            b.tileHeight = std::max(b.tileHeight, 64);
        }
        checkTileSizes();
        CalcPyramid();
    }
    // Created just to ask whether the codec is available, and destroyed on return; the writers
    // make their own. Type 0 needs none, so a missing codec is an error only for the other types.
    std::unique_ptr<cCodec> codec(createCodec(b.compType));
    const char* name = codecTypeName(b.compType);
    if (codec && codec->isAvailable() && hasWriter(b.compType)) {
        b.log("Codec %d (%s) supported, version=%s", b.compType, name, codec->version ? codec->version : "");
        b.codecName = name;
    } else if (b.compType != 0) {
        b.error(1029, "Codec %d (%s) is not supported", b.compType, name);
        b.compType = 0;
        b.codecName = codecTypeName(0);
    } else {
        b.codecName = name;
    }
    // Comes last, because the type may have changed several times above and both writer and file
    // extension follow from it.
    chooseWriter();
}

void cPem::chooseWriter()
{
    cPemBody& b = body_;
    // The old writer goes first, before the names it was opened under are changed. Until Open has
    // supplied a file name there is none to replace it.
    b.writer.reset();
    if (b.fileName.empty())
        return;
    if (b.compType == kov_c_ptm_jpg) {
        if (strcasecmp(b.fileName.c_str(), "SlideScan.ini") == 0 || strcasecmp(b.fileName.c_str(), "FinalScan.ini") == 0) {
            // The folder that holds the ini file is the output.
            std::string folder = b.directory;
            // Trailing separators are removed so that the split finds the folder's own name:
            // "/d/S1/SlideScan.ini" gives directory "/d/" and file name "S1".
            while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
                folder.pop_back();
            const size_t cut = folder.find_last_of("/\\");
            b.directory = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
            b.fileName = cut == std::string::npos ? folder : folder.substr(cut + 1);
        } else {
            const size_t dot = b.fileName.find_last_of('.');
            // A full stop in first place is part of the name and stays, as erasing from there
            // would leave nothing.
            if (dot != std::string::npos && dot > 0)
                b.fileName.erase(dot);
        }
        b.writer = makeWriter(b);
    } else {
        const char* extension = b.compType == kov_c_jp2 ? "jp2" : b.compType == kov_c_jpeg ? "jpg"
                                : b.compType >= 2 && b.compType <= 7                         ? "kvd"
                                                                                              : "tif";
        // Whatever follows the last full stop counts as the extension: "scan.v2" becomes
        // "scan.kvd" for types 2 to 7. Running this again on the result changes nothing as long as
        // the type is the same.
        const size_t dot = b.fileName.find_last_of('.');
        if (dot != std::string::npos)
            b.fileName.erase(dot);
        b.fileName += ".";
        b.fileName += extension;
        b.writer = makeWriter(b);
    }
    b.outputPath = b.directory + b.fileName;
}

// ---- opening and closing ---------------------------------------------------------------------

bool cPem::Open(const char* path, bool allowOverwrite)
{
    cPemBody& b = body_;
    if (!b.client || running())
        return false;
    // Errors left from earlier calls are cleared, so that one found after this call belongs to it.
    b.client->GetMessenger().clearError();
    std::error_code ec;
    fs::path absolute = path && *path ? fs::absolute(fs::path(path), ec) : fs::path();
    if (!path || !*path || ec) {
        b.error(1009, "Output path error: %s", path ? path : "");
        return false;
    }
    const std::string full = absolute.lexically_normal().string();
    const size_t cut = full.find_last_of("/\\");
    b.directory = cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
    b.fileName = cut == std::string::npos ? full : full.substr(cut + 1);
    if (!members_.empty())
        return openMembers(allowOverwrite);
    // Needs directory and file name, and completes outputPath with the extension. The checks that
    // follow have to look at that final path, not at the one passed in.
    compressionCheck();
    b.log("Opening %s for output...", b.outputPath.c_str());
    if (!b.client->IsMemoryImage() && b.client->GetImagePath()) {
        std::error_code same;
        // Compares the files themselves, so a link or another spelling of the input's path is
        // caught too. With an error code given, an output that does not exist yet counts as
        // different instead of throwing.
        if (fs::equivalent(fs::path(b.client->GetImagePath()), fs::path(b.outputPath), same)) {
            b.error(1017, "Output path same as input path: %s", b.outputPath.c_str());
            return false;
        }
    }
    if (!allowOverwrite && fs::exists(fs::path(b.outputPath), ec)) {
        b.error(1014, "Output file exists: %s", b.outputPath.c_str());
        return false;
    }
    // More than the writers' file tables hold is refused here, not overrun later.
    if (int64_t(b.writtenLevels()) * b.outputLayers > cPemBody::kMaxLevels) {
        b.error(1009, "Output path error: %s (%d levels x %d layers)", b.outputPath.c_str(), b.writtenLevels(),
                b.outputLayers);
        return false;
    }
    // Last of all, since creating destroys an existing file at the path. Without a writer the
    // opening fails here as well.
    if (!b.writer || !b.writer->create())
        return false;
    b.blocksWritten = 0;
    b.totalBlocks = 0;
    b.outputSize = 0;
    return true;
}

void cPem::Close()
{
    // Ends the run first; the sums and fields released below must no longer be in use by workers.
    Abort();
    members_.clear();
    body_.thumbSums.clear();
    // clear keeps the memory, so the shrink is what asks for the thumbnail sums to be given back.
    body_.thumbSums.shrink_to_fit();
    body_.ownFields.clear();
    body_.descriptionFields.clear();
    body_.blocksWritten = 0;
    body_.totalBlocks = 0;
    body_.outputSize = 0;
}

// ---- fused-set members -----------------------------------------------------------------------

void cPem::setupMembers()
{
    // Rebuilds the list from nothing. If the client is not fused, reads RGB, or gives no readable
    // member list, it stays empty and the set is written as one ordinary output.
    members_.clear();
    cKov* c = body_.client;
    if (!c || !c->IsFused() || c->GetRGBOutput())
        return;
    const std::optional<std::string> text = c->GetAdjustments("GetMembers");
    cXmlNode set;
    if (!text || !set.parse(text->c_str()))
        return;
    const int count = std::min(set.getChildCount("Image"), kMaxMembers);
    for (int i = 0; i < count; ++i) {
        const cXmlNode& image = *set.getChild("Image", i);
        Member m;
        m.client = c->GetFusedMember(i);
        // A member without a client is left out, so positions in members_ can be lower than those
        // in the client's list.
        if (!m.client)
            continue;
        const char* dye = image.getChildText("Dye", "");
        // The dye becomes part of the file name, so an empty one is replaced by the position in
        // the client's list, such as "2".
        m.dye = *dye ? dye : std::to_string(i);
        const auto colour = m.client->GetAttribute("DisplayColor");
        // The colour in the set's list wins, then the member's own attribute, then 0.
        m.displayColor = image.getChildInt("DisplayColor", colour ? platform::cAtoi(*colour) : 0);
        m.offsetX = image.getChildInt("OffsetX", 0);
        m.offsetY = image.getChildInt("OffsetY", 0);
        // Each member is written by a complete compressor of its own, with its own writer and
        // settings, which the setters above keep in step with this one.
        m.pem = std::make_unique<cPem>(m.client);
        m.pem->SetThreadCount(threadCount_);
        members_.push_back(std::move(m));
    }
    // The members write the image files and this object writes just their list, so it needs no
    // writer.
    body_.writer.reset();
}

// Copies the member's last error to the parent's messenger, where the caller of Open or Start
// looks for it.
void cPem::reportMemberError(const Member& member)
{
    const cString text = member.client->GetLastError();
    body_.error(member.client->GetLastErrorCode(), "%s", text.c_str());
}

bool cPem::openMembers(bool allowOverwrite)
{
    cPemBody& b = body_;
    // Each member is named after the output, cut at its first full stop, and its dye; its own
    // compression check adds its extension. The list takes ".kzq".
    const std::string stem = b.fileName.substr(0, b.fileName.find('.'));
    for (Member& m : members_) {
        const std::string name = b.directory + stem + "_" + m.dye;
        if (!m.pem->Open(name.c_str(), allowOverwrite)) {
            reportMemberError(m);
            return false;
        }
    }
    // Set after the members are open, as their names are built from the same directory and stem.
    // The two checks below concern the list itself; each member has already checked its own path.
    b.fileName = stem + ".kzq";
    b.outputPath = b.directory + b.fileName;
    b.log("Opening %s for output...", b.outputPath.c_str());
    if (b.client->GetImagePath()) {
        std::error_code same;
        if (fs::equivalent(fs::path(b.client->GetImagePath()), fs::path(b.outputPath), same)) {
            b.error(1017, "Output path same as input path: %s", b.outputPath.c_str());
            return false;
        }
    }
    std::error_code ec;
    if (!allowOverwrite && fs::exists(fs::path(b.outputPath), ec)) {
        b.error(1014, "Output file exists: %s", b.outputPath.c_str());
        return false;
    }
    b.blocksWritten = 0;
    b.totalBlocks = 0;
    b.outputSize = 0;
    return true;
}

bool cPem::startMembers()
{
    cPemBody& b = body_;
    cKov* c = b.client;
    for (size_t i = 0; i < members_.size(); ++i) {
        Member& m = members_[i];
        // Each member reads the parent's input region at its own offset in the set.
        m.client->InputLeft(m.offsetX + c->GetInputLeft());
        m.client->InputTop(m.offsetY + c->GetInputTop());
        m.client->InputWidth(c->GetInputWidth());
        m.client->InputHeight(c->GetInputHeight());
        // Passed on only when the output is resized; with equal widths the member keeps the size
        // it has.
        if (b.outputWidth != b.inputWidth())
            m.pem->SetOutputWidth(b.outputWidth);
        if (!m.pem->Start()) {
            reportMemberError(m);
            // Members before the failed one are already running and have to be stopped: if number
            // 2 fails, 0 and 1 are aborted.
            for (size_t j = 0; j < i; ++j)
                members_[j].pem->Abort();
            return false;
        }
    }
    // The list names the output path of each member, read once they have all started.
    cXmlNode list;
    list.setName("ImageList");
    for (const Member& m : members_)
        list.addChild("Image")->addChild("Path", m.pem->GetOutputPath());
    errno = 0;
    if (!list.writeFile(b.outputPath.c_str(), 2, false)) {
        b.error(1003, "File %s open failed, error=%d", b.outputPath.c_str(), errno);
        // Without its list the set is incomplete, so a failed write stops the members too.
        for (Member& m : members_)
            m.pem->Abort();
        return false;
    }
    return true;
}

// Lists names that an interrupted run may have left, without testing whether they exist. With a
// temporary directory that makes 2 * 100 + 2 = 202 paths, before those of the members.
std::vector<std::string> cPem::PartialOutputPaths() const
{
    const cPemBody& b = body_;
    std::vector<std::string> paths;
    if (!b.fileName.empty()) {
        // The level and layer files of the writers are numbered like their file tables.
        constexpr int kNumberedFiles = 100;
        std::vector<const std::string*> folders{&b.directory};
        // Level files go to one of the two folders depending on the setting when they were opened,
        // so both are listed.
        if (!b.tempDirectory.empty())
            folders.push_back(&b.tempDirectory);
        for (const std::string* folder : folders) {
            for (int i = 0; i < kNumberedFiles; ++i)
                paths.push_back(*folder + b.fileName + "." + std::to_string(i) + ".tmp");
        }
        if (!b.outputPath.empty()) {
            paths.push_back(b.outputPath + ".0.tmp");
            paths.push_back(b.outputPath + ".copy.tmp");
        }
    }
    for (const Member& m : members_) {
        const std::vector<std::string> member = m.pem->PartialOutputPaths();
        paths.insert(paths.end(), member.begin(), member.end());
    }
    return paths;
}

// The pointer belongs to members_ and ends with it, when Close runs or the members are set up
// again. An index outside the list gives null.
const cPem* cPem::GetMember(int i) const
{
    return i >= 0 && i < GetMemberCount() ? members_[static_cast<size_t>(i)].pem.get() : nullptr;
}

const char* cPem::GetMemberDye(int i) const
{
    return i >= 0 && i < GetMemberCount() ? members_[static_cast<size_t>(i)].dye.c_str() : nullptr;
}

// Returns 0 for an index outside the list, which cannot be told from a member without a colour.
int cPem::GetMemberDisplayColor(int i) const
{
    return i >= 0 && i < GetMemberCount() ? members_[static_cast<size_t>(i)].displayColor : 0;
}

bool cPem::Succeeded() const
{
    // A fused set succeeds only if every member did; its own flag is not consulted then.
    if (members_.empty())
        return succeeded_;
    for (const Member& m : members_)
        if (!m.pem->Succeeded())
            return false;
    return true;
}
