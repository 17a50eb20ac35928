/*
 * Lends libtiff an in-memory file so that it compresses single tiles, and hands back just the
 * compressed bytes. open() ties a write-mode TIFF to sink_ through the client callbacks and has
 * the caller set its tags. After that, code() points the sink at the caller's buffer for the
 * length of one tile write. With no buffer attached, output is counted but dropped.
 */
#include "output/cTiffBlockCoder.h"

#include "base/cMessenger.h"

#include <algorithm>
#include <cstdio>

#include <tiffio.h>

namespace {

using Sink = cTiffBlockCoder::Sink;

tmsize_t readNothing(thandle_t, void*, tmsize_t) { return 0; }

tmsize_t writeSink(thandle_t handle, void* data, tmsize_t size)
{
    auto* sink = static_cast<Sink*>(handle);
    if (size < 0)
        return -1;
    if (sink->bytes) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        sink->bytes->insert(sink->bytes->end(), bytes, bytes + size);
    }
    // The position advances even when the bytes are dropped, so libtiff's file offsets stay
    // consistent between tiles.
    sink->offset += static_cast<uint64_t>(size);
    sink->size = std::max(sink->size, sink->offset);
    return size;
}

toff_t seekSink(thandle_t handle, toff_t offset, int whence)
{
    auto* sink = static_cast<Sink*>(handle);
    switch (whence) {
    case SEEK_SET: sink->offset = offset; break;
    case SEEK_CUR: sink->offset += offset; break;
    // toff_t is unsigned, so a negative distance wraps around and still adds up: size 100 with
    // offset -8 gives 92.
    case SEEK_END: sink->offset = sink->size + offset; break;
    default: return static_cast<toff_t>(-1);
    }
    return sink->offset;
}

int closeSink(thandle_t) { return 0; }
toff_t sizeOfSink(thandle_t handle) { return static_cast<Sink*>(handle)->size; }
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

} // namespace

cTiffBlockCoder::~cTiffBlockCoder()
{
    if (tif_) {
        sink_.bytes = nullptr; // the directory written on closing is dropped
        TIFFClose(tif_);
    }
}

bool cTiffBlockCoder::open(cMessenger* messenger, const std::function<bool(tiff*)>& setTags)
{
    cTiffOpenOptions options(messenger);
    // libtiff keeps the address of sink_, so this object must stay in place while tif_ is open.
    tif_ = TIFFClientOpenExt("block coder", "wm", &sink_, &readNothing, &writeSink, &seekSink, &closeSink,
                             &sizeOfSink, &mapNothing, &unmapNothing, options.get());
    return tif_ && setTags(tif_);
}

bool cTiffBlockCoder::code(uint32_t tile, const uint8_t* pixels, size_t bytes, cCodedBytes& coded)
{
    if (!tif_)
        return false;
    coded.clear();
    coded.reserve(bytes / 4);
    sink_.bytes = &coded;
    // Each tile of the directory is written once, so libtiff appends its bytes at the end.
    const tmsize_t written =
        TIFFWriteEncodedTile(tif_, tile, const_cast<uint8_t*>(pixels), static_cast<tmsize_t>(bytes));
    // Detached at once, because later writes by libtiff must not reach a buffer that belongs to
    // the caller.
    sink_.bytes = nullptr;
    return written >= 0 && !coded.empty();
}
