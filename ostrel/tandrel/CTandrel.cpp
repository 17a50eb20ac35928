/*
 * Turns a client's calls into calls on the owned engine, and the engine's negative results into
 * E_FAIL. Late-bound calls arrive through the dispatch table and end in the same methods that C++
 * callers use directly. Slides are added first, then Synchronize aligns them, and only then can
 * MapPoint succeed between them.
 */
#include "ostrel/tandrel/CTandrel.h"

#include <cstring>

namespace ostrel {

const com::DispatchTable& CTandrel::dispatchTable() const
{
    // Built on the first call and shared by all objects; it holds no object's state, as the
    // handler receives its object as self.
    static const com::DispatchTable table("ITandrel", {
        // Index is the call's result: late-bound callers get it as the return value.
        com::method<[](CTandrel& self, const QImage& Thumbnail, double MPP, double Zoom) -> com::Result<int32_t> {
            int32_t index = -1;
            const com::HResult hr = self.AddImage(Thumbnail, MPP, Zoom, index);
            return {hr, index};
        }>(kAddImage, "AddImage"),
        com::method<&CTandrel::RemoveImage>(kRemoveImage, "RemoveImage"),
        com::method<&CTandrel::RemoveAllImages>(kRemoveAllImages, "RemoveAllImages"),
        com::method<&CTandrel::Synchronize>(kSynchronize, "Synchronize"),
        com::method<&CTandrel::MapPoint>(kMapPoint, "MapPoint"),
    });
    return table;
}

std::vector<uint8_t> CTandrel::PackRgb(const QImage& picture)
{
    // Every depth is brought to 24-bit RGB first (palette and 16-bit pictures too); a fourth
    // byte of 32-bit pictures is dropped.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    // The empty result is what AddImage turns into E_FAIL.
    if (rgb.isNull())
        return {};
    const size_t rowBytes = size_t(rgb.width()) * 3u;
    std::vector<uint8_t> packed(rowBytes * size_t(rgb.height()));
    // QImage pads scan lines to a multiple of 4 bytes, while the engine accepts exactly width x
    // height x 3. A row 5 pixels wide is 15 bytes of a 16-byte line, so rows are copied singly.
    for (int row = 0; row < rgb.height(); ++row)
        std::memcpy(packed.data() + size_t(row) * rowBytes, rgb.constScanLine(row), rowBytes);
    return packed;
}

com::HResult CTandrel::AddImage(const QImage& Thumbnail, double MPP, double Zoom, int32_t& Index)
{
    Index = -1;
    if (Thumbnail.isNull())
        return kAbsentPicture;
    std::vector<uint8_t> packed = PackRgb(Thumbnail);
    if (packed.empty())
        return com::E_FAIL;
    // A separate variable, because the engine writes 0 on failure where callers here are to see
    // -1.
    int32_t index = 0;
    if (engine_.AddImage(std::move(packed), Thumbnail.width(), Thumbnail.height(), MPP, float(Zoom), index) < 0)
        return com::E_FAIL;
    Index = index;
    return com::S_OK;
}

com::HResult CTandrel::RemoveImage(int32_t Index)
{
    return engine_.RemoveImage(Index) < 0 ? com::E_FAIL : com::S_OK;
}

com::HResult CTandrel::RemoveAllImages()
{
    engine_.RemoveAllImages();
    return com::S_OK;
}

com::HResult CTandrel::Synchronize()
{
    // The engine returns 0 even when no slide could be aligned, so S_OK does not mean that
    // MapPoint will succeed.
    engine_.Synchronize();
    return com::S_OK;
}

com::HResult CTandrel::MapPoint(int32_t SrcInd, int32_t SrcX, int32_t SrcY, int32_t DestInd, int32_t& DestX,
                                int32_t& DestY)
{
    // The engine zeroes its outputs before checking anything; these locals keep the caller's
    // values intact on failure.
    int32_t x = 0;
    int32_t y = 0;
    if (engine_.MapPoint(SrcInd, SrcX, SrcY, DestInd, x, y) < 0)
        return com::E_FAIL;
    DestX = x;
    DestY = y;
    return com::S_OK;
}

} // namespace ostrel
