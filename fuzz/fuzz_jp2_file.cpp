// The JPEG 2000 file layer on its own: the box walk, every image of the file, its boxes and
// the first and last tile of each.
#include "FuzzSupport.h"

#include "jp2/JP2.h"

#include <vector>

namespace {

void readTile(JP2& file, int column, int row)
{
    // A tile buffer is sized by the header: only sizes a tile of a real slide can have.
    const int64_t bytes = int64_t(file.getTileWidth()) * file.getTileHeight() * 6;
    if (bytes <= 0 || bytes > (16 << 20))
        return;
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
    file.decompressTile(column, row, buffer.data(), static_cast<int>(bytes));
    const int length = file.getTileStreamLength(column, row);
    if (length > 0 && length <= (16 << 20)) {
        std::vector<uint8_t> stream(static_cast<size_t>(length));
        file.readTile(column, row, stream.data(), length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = fuzzing::workFolder() / "file.jp2";
    if (!fuzzing::writeBytes(path, data, size))
        return 0;
    JP2Ptr file(JP2::open(path.c_str()));
    if (!file)
        return 0;
    for (int image = 0; image < 4; ++image) {
        if (image > 0 && !file->nextImage())
            break;
        (void)file->getXmlBox();
        std::vector<uint8_t> blob;
        file->getAuxImage(JP2::kAuxSlideImage, blob, true);
        readTile(*file, 0, 0);
        readTile(*file, std::max(file->getTilesAcross() - 1, 0), std::max(file->getTilesDown() - 1, 0));
    }
    return 0;
}
