// Pixels of a remote slide: tiles as stored, decoded here; their undecoded bytes and tables; the
// thumbnail, macro and label pictures in a requested size.
#include "file/cImageFileRemote.h"

#include "codec/cCodec.h"
#include "codec/cCodecJPEG.h"
#include "file/PtmFolder.h"
#include "messaging/ResampleImageRows.h"
#include "pixel/PixelCopy.h"
#include "pixel/PixelSamples.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "remote/cServerCommand.h"
#include "remote/cServerProtocol.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// At least one byte is allocated even for empty input, so a null result means only that memory ran
// out.
std::unique_ptr<uint8_t[]> copyBytes(const std::string& bytes)
{
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[bytes.size() ? bytes.size() : 1]);
    if (out && !bytes.empty())
        std::memcpy(out.get(), bytes.data(), bytes.size());
    return out;
}

bool endsWithNoCase(const cString& text, const char* suffix)
{
    return text.endsWithNoCase(suffix);
}

} // namespace

// The outputs are written only after every step has succeeded, so a failed call leaves the
// caller's pixels, width and height as they were.
bool decodeJpegPicture(const std::string& bytes, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height)
{
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX))
        return false;
    cCodecJPEG codec;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int w = 0;
    int h = 0;
    // The result is used as the offset where the header ends: decoding continues at data + header
    // with length - header bytes, so an offset outside 1..length has to be refused.
    const int header = codec.readHeader(data, &w, &h, length);
    // The side limit alone would still admit 32768 x 32768, over a billion pixels, so the area is
    // checked too. 8192 x 8192 is exactly 1 << 26 and passes. The product is taken in long long
    // because it could overflow an int.
    if (header <= 0 || header > length || w <= 0 || h <= 0 || w > cImageFileRemote::kMaxPictureSide ||
        h > cImageFileRemote::kMaxPictureSide ||
        static_cast<long long>(w) * h > cImageFileRemote::kMaxPicturePixels)
        return false;
    // Three bytes per pixel are reserved even for a gray picture, because the expansion to RGB
    // below works in this same buffer.
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * 3]());
    if (!out)
        return false;
    if (codec.decodeImage(out.get(), data + header, w, h, length - header) == 0)
        return false;
    if (codec.getBytesPerPixel() == 1 && !expandGrayToRGB(out.get(), w, h, 8))
        return false;
    pixels = std::move(out);
    width = w;
    height = h;
    return true;
}

// ---- Tiles ----

bool cImageFileRemote::getBlock(cClientContext& context, int levelEntry, int column, int row,
                                std::unique_ptr<uint8_t[]>& pixels, int& size)
{
    cMessenger& messenger = context.messenger;
    // levelEntry is a flat index over the levels of all layers, unlike the layer and level pair
    // that getRawBlock takes.
    if (!connection() || levelEntry < 0 || levelEntry >= kMaxLevelEntries || !isLevelEntryInUse(levelEntry)) {
        if (messenger.logging())
            messenger.log("!!! remote block file number failure, file %d at %d,%d", levelEntry, column, row);
        return false;
    }
    // A buffer left over from an earlier call is logged and freed, not treated as an error. From
    // here on, a failing return leaves pixels null.
    if (pixels) {
        if (messenger.logging())
            messenger.log("!!! remote block pointer not null, file %d at %d,%d", levelEntry, column, row);
        pixels.reset();
    }

    int layer = 0;
    // Finds the layer that owns the flat index, searching from the last one down; layer 0 is what
    // remains when no other matches. With first levels 0, 5 and 10, entry 7 belongs to layer 1 and
    // becomes level 2 within it. This relies on firstLevel rising with the layer number.
    for (int u = layerCount - 1; u > 0; --u) {
        if (layers[u].firstLevel <= levelEntry) {
            layer = u;
            break;
        }
    }
    const int levelInLayer = levelEntry - layers[layer].firstLevel;
    const cImageLevel& level = levels[levelEntry];
    const int tw = level.tileWidth;
    const int th = level.tileHeight;
    if (tw <= 0 || th <= 0 || column < 0 || row < 0 || column >= level.tilesAcross || row >= level.tilesDown)
        return false;
    // Whole bytes per pixel of the level; records that claim more than 8 describe no pixels here.
    const int64_t claimedBytesPerPixel =
        static_cast<int64_t>(level.samplesPerPixel) * ((static_cast<int64_t>(level.bitsPerSample) + 7) / 8);
    // Samples are rounded up to whole bytes: 3 samples of 12 bits take 3 * 2 = 6 bytes and pass,
    // while 4 samples of 24 bits take 12 and are refused. The 64-bit arithmetic keeps absurd
    // record values from wrapping into the accepted range.
    if (claimedBytesPerPixel < 1 || claimedBytesPerPixel > 8) {
        messenger.reportError(206, "Remote block decompression failed, file %d at %d,%d", levelEntry, column, row);
        return false;
    }
    const int levelBytesPerPixel = static_cast<int>(claimedBytesPerPixel);

    cString command;
    // File-serving peers are asked for a tile by its file name, image servers by a block command.
    // A path that ends in .jpg is turned down before any request is sent.
    if (servesFiles()) {
        if (endsWithNoCase(connection()->path, ".jpg"))
            return false;
        if (!getPtmTileName(*this, layer, levelInLayer, column, row, command))
            return false;
    } else {
        command = cServerCommand::block(column, row, levelInLayer, layer).text;
    }
    std::string reply;
    if (!connection()->exchange(context, command.c_str(), reply, true, false)) {
        if (messenger.logging())
            messenger.log("!!! remote block get failed, file %d at %d,%d", levelEntry, column, row);
        return false;
    }

    const size_t tilePixels = static_cast<size_t>(tw) * th;
    // Every buffer below holds at least a tile of 3-byte pixels.
    const size_t tileBytes = tilePixels * std::max(3, levelBytesPerPixel);
    std::unique_ptr<uint8_t[]> tile;
    int64_t length = 0;
    bool complete = false;

    // A level without a codec holds its pixels uncompressed and takes the other branch.
    if (cCodec* tileCodec = codec(levelEntry)) {
        // The decoder gets room beyond the tile itself: 48 spare bytes per row, 48 more per column
        // and 768 at the end. For a 256 x 256 tile that is 221952 bytes against 196608 of RGB. The
        // allocation takes tileBytes instead where deeper pixels make that larger.
        const size_t decodeBytes = (static_cast<size_t>(tw) * 3 + 48) * th + static_cast<size_t>(tw) * 48 + 768;
        std::unique_ptr<uint8_t[]> decoded(new (std::nothrow) uint8_t[std::max(decodeBytes, tileBytes)]());
        if (!decoded || reply.size() > static_cast<size_t>(INT_MAX))
            return false;
        // These go in as the expected tile size and come back as the size the block really has.
        int decodedWidth = tw;
        int decodedHeight = th;
        const int decodedLength =
            tileCodec->decompressAnySize(decoded.get(), reinterpret_cast<const uint8_t*>(reply.data()), &decodedWidth,
                                         &decodedHeight, static_cast<int>(reply.size()));
        if (decodedLength <= 0 || decodedWidth <= 0 || decodedHeight <= 0) {
            messenger.reportError(206, "Remote block decompression failed, file %d at %d,%d", levelEntry, column, row);
            return false;
        }
        // A block of another size is fitted, not refused: the overlapping top-left rectangle is
        // copied into a zeroed tile. A larger block is thus cropped, and a smaller one leaves the
        // right and bottom black.
        if (decodedWidth != tw || decodedHeight != th) {
            // Rows of the decoded block are as wide as the pixels it actually holds.
            const int64_t decodedPixels = static_cast<int64_t>(decodedWidth) * decodedHeight;
            const int bytesPerPixel = static_cast<int>(std::clamp<int64_t>(decodedLength / decodedPixels, 1, 8));
            tile.reset(new (std::nothrow) uint8_t[tileBytes]());
            if (!tile)
                return false;
            copyRectPixels(tile.get(), static_cast<ptrdiff_t>(tw) * bytesPerPixel, 0, 0, std::min(decodedWidth, tw),
                           std::min(decodedHeight, th), decoded.get(),
                           static_cast<ptrdiff_t>(decodedWidth) * bytesPerPixel, 0, 0, bytesPerPixel);
        } else {
            tile = std::move(decoded);
            // As the local files decode them: a JPEG tile is zero beyond the level's edges.
            if (dynamic_cast<cCodecJPEG*>(tileCodec)) {
                // The row stride must follow what the codec produced, since the tile has not been
                // expanded to RGB yet at this point.
                const int bytesPerPixel = tileCodec->getBytesPerPixel();
                zeroOutside(tile.get(), static_cast<ptrdiff_t>(tw) * bytesPerPixel, th, bytesPerPixel,
                            level.usedTileWidth(column), level.usedTileHeight(row));
            }
        }
        // A tile from a codec is reported with the size of a full RGB tile, 196608 bytes for 256 x
        // 256, and the buffer is always at least that large.
        length = static_cast<int64_t>(tw) * 3 * th;
        // Marks a tile that already came out as full RGB. Without it, a level recorded with one
        // sample per pixel would have its RGB bytes expanded a second time as if they were gray.
        complete = tileCodec->type == 8 && tileCodec->getParamC() == 3 && decodedLength == length;
    } else {
        // Stored without compression: the bytes are the pixels; a short reply leaves the rest black.
        tile.reset(new (std::nothrow) uint8_t[tileBytes]());
        if (!tile)
            return false;
        // The smaller of the two sizes is copied, so surplus bytes in the reply are ignored.
        std::memcpy(tile.get(), reply.data(), std::min(reply.size(), tilePixels * levelBytesPerPixel));
        length = static_cast<int64_t>(tilePixels) * levelBytesPerPixel;
    }

    // The expansion runs in place, which is why tile buffers hold three bytes per pixel even for
    // one-byte gray. The length then changes to the RGB size.
    if (!complete && level.samplesPerPixel == 1 && rgb24) {
        if (!expandGrayToRGB(tile.get(), tw, th, level.bitsPerSample)) {
            messenger.reportError(209, "MoveGSto3BPP failed, file %d at %d,%d", levelEntry, column, row);
            return false;
        }
        length = static_cast<int64_t>(tw) * 3 * th;
    }
    if (length > INT_MAX)
        return false;
    pixels = std::move(tile);
    size = static_cast<int>(length);
    return true;
}

// Hands out the reply undecoded. Here level counts within the layer. A result of -1 leaves data
// untouched, whereas 0 follows a reset; an empty reply also gives 0, though data then points to a
// one-byte buffer.
int cImageFileRemote::getRawBlock(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int layer, int level,
                                  int column, int row)
{
    if (layer < 0 || layer >= layerCount || layer >= kMaxLayers || level < 0 || level >= levelsPerLayer[layer])
        return -1;
    data.reset();
    if (!connection())
        return 0;
    cString command;
    if (servesFiles()) {
        if (!getPtmTileName(*this, layer, level, column, row, command))
            return 0;
    } else {
        command = cServerCommand::block(column, row, level, layer).text;
    }
    std::string reply;
    if (!connection()->exchange(context, command.c_str(), reply, true, false) || reply.size() > INT_MAX)
        return 0;
    data = copyBytes(reply);
    return data ? static_cast<int>(reply.size()) : 0;
}

// Empty tables count as a failure, and data is null whenever 0 is returned. The protocol call
// takes level before layer, the reverse of this method's own order.
int cImageFileRemote::getCompInfo(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int layer, int level)
{
    data.reset();
    std::string tables;
    if (!connection() || !cServerProtocol::getCompressionTables(*connection(), context, level, layer, tables) ||
        tables.empty() || tables.size() > INT_MAX)
        return 0;
    data = copyBytes(tables);
    return data ? static_cast<int>(tables.size()) : 0;
}

// As with getCompInfo, 0 covers a failed request, an empty answer and lack of memory alike, and
// data is then null.
int cImageFileRemote::getPrescan(cClientContext& context, std::unique_ptr<uint8_t[]>& data)
{
    data.reset();
    std::string prescan;
    if (!connection() || !cServerProtocol::getPrescan(*connection(), context, prescan) || prescan.empty() ||
        prescan.size() > INT_MAX)
        return 0;
    data = copyBytes(prescan);
    return data ? static_cast<int>(prescan.size()) : 0;
}

// ---- Thumbnail, macro and label ----

bool cImageFileRemote::fetchPicture(cClientContext& context, const char* kind, const char* const* webNames,
                                    int imageCode, int attempts, std::unique_ptr<uint8_t[]>& pixels, int& width,
                                    int& height)
{
    cMessenger& messenger = context.messenger;
    if (!connection())
        return false;
    // width and height carry the request in and the final size out; they are overwritten only on
    // success.
    int requestWidth = width;
    int requestHeight = height;
    if (requestWidth < kMinPictureRequest)
        requestWidth = kDefaultPictureWidth;
    else if (requestWidth > kMaxPictureRequest)
        requestWidth = kMaxPictureRequest;
    // Unlike the width, an unusable height is not clamped. It becomes 0, meaning that it is
    // derived from the picture's proportions after decoding, and an image server receives that 0
    // in the command.
    if (requestHeight < kMinPictureRequest || requestHeight > kMaxPictureRequest)
        requestHeight = 0;

    // Each attempt fetches and decodes; the next name (or the same command again) is tried when
    // one gives no picture.
    std::unique_ptr<uint8_t[]> decoded;
    int decodedWidth = 0;
    int decodedHeight = 0;
    // For file-serving peers the attempt number indexes webNames, so attempts must not exceed the
    // number of names the caller passes.
    for (int attempt = 0; attempt < attempts && !decoded; ++attempt) {
        const cServerCommand command = servesFiles()
                                           ? cServerCommand::webFile(webNames[attempt], false)
                                           : cServerCommand::picture(requestWidth, requestHeight, imageCode);
        std::string reply;
        if (!connection()->exchange(context, command.text.c_str(), reply, true, false)) {
            if (messenger.logging())
                messenger.log("Remote %s load failed: %s", kind, logPath().c_str());
            continue;
        }
        if (!decodeJpegPicture(reply, decoded, decodedWidth, decodedHeight)) {
            decoded.reset();
            messenger.reportError(125, "Remote %s decompression failed", kind);
        }
    }
    if (!decoded)
        return false;
    // A 400 x 300 picture at width 250 gets height 300 * 250 / 400 = 187. The lower bound of 1
    // serves very flat pictures, where the division gives 0.
    if (requestHeight == 0)
        requestHeight = std::max(1, static_cast<int>(static_cast<long long>(decodedHeight) * requestWidth / decodedWidth));
    // A very tall picture could derive a huge height: 10 x 32768 at width 250 would give 819200.
    // The cap bounds the allocation below.
    requestHeight = std::min(requestHeight, kMaxPictureSide);
    // When the caller gave both dimensions, the picture is stretched to exactly that size, so its
    // proportions may change.
    if (decodedWidth != requestWidth || decodedHeight != requestHeight) {
        std::unique_ptr<uint8_t[]> resized(
            new (std::nothrow) uint8_t[static_cast<size_t>(requestWidth) * requestHeight * 3]());
        if (!resized)
            return false;
        ResampleImageRows(resized.get(), requestWidth * 3, 0, 0, requestWidth, requestHeight, decoded.get(),
                          decodedWidth * 3, 0, 0, decodedWidth, decodedHeight);
        decoded = std::move(resized);
    }
    if (messenger.logging())
        messenger.log("--- Remote %s loaded, %dx%d for: %s", kind, requestWidth, requestHeight, logPath().c_str());
    pixels = std::move(decoded);
    width = requestWidth;
    height = requestHeight;
    return true;
}

bool cImageFileRemote::getThumbnail(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels, int& width,
                                    int& height)
{
    static const char* const names[] = {"SlideThumb.jpg"};
    return fetchPicture(context, "thumbnail", names, cServerCommand::kThumbnailImage, 1, pixels, width, height);
}

// A web folder is tried with the first name, then the second; an image server is sent the same
// picture command up to twice.
bool cImageFileRemote::getMacro(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height)
{
    static const char* const names[] = {"SlideMacro.jpg", "Macro.jpg"};
    return fetchPicture(context, "macro image", names, cServerCommand::kMacroImage, 2, pixels, width, height);
}

// One name allows one attempt, so a missing or unreadable label picture fails at once.
bool cImageFileRemote::getLabel(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height)
{
    static const char* const names[] = {"SlideLabel.jpg"};
    return fetchPicture(context, "label image", names, cServerCommand::kLabelImage, 1, pixels, width, height);
}
