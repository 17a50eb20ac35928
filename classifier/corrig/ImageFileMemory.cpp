// In-memory image files: a GDAL MEM dataset over a caller's band-sequential buffer, opened by
// its open text so that files over the same buffer, sizes and type share one dataset.
#include <iostream>
#include <string>

#include "classifier/corrig/ImageFile.h"
#include "classifier/corrig/ImageFileState.h"

namespace Corrig {

namespace {
// Straight to standard output, whatever the message mask and handler, and before the open:
// the host's console then tells which buffer a failing open named.
void showOpenText(const std::string& text)
{
    std::cout << "MEM spec: " << text << "\n" << std::flush;
}
} // namespace

std::string ImageFile::memoryOpenText(uint32_t width, uint32_t height, uint32_t numBands,
                                      const std::string& dataType, const void* buffer)
{
    return "MEM:::PIXELS=" + std::to_string(width) + ",LINES=" + std::to_string(height) +
           ",BANDS=" + std::to_string(numBands) +
           ",DATAPOINTER=" + std::to_string(reinterpret_cast<uintptr_t>(buffer)) + ",DATATYPE=" + dataType;
}

void ImageFile::openMemory(uint32_t width, uint32_t height, uint32_t numBands, const std::string& dataType,
                           void* buffer)
{
    fileName.clear();
    reset();
    initLibrary();
    const std::string text = memoryOpenText(width, height, numBands, dataType, buffer);
    showOpenText(text);
    open(text, Update, "");
}

ImageFile::ImageFile(uint32_t width, uint32_t height, uint32_t numBands, const std::string& dataType, void* buffer)
{
    openMemory(width, height, numBands, dataType, buffer);
}

ImageFile::ImageFile(uint32_t width, uint32_t height, uint32_t numBands, uint32_t numClasses,
                     const std::string& classIds, const std::string& classLabels, const std::string& colors,
                     const std::string& channels, const std::string& contrast, const std::string& bias,
                     const ImageFile& base, const std::string& dataType, void* buffer)
{
    openMemory(width, height, numBands, dataType, buffer);
    try {
        setInfo("NCLASSES", double(numClasses));
        setInfo("CLASSIDS", classIds);
        setInfo("CLASSES", classLabels);
        setInfo("VERSION", 4.0);
        setInfo("TAMSKFILE", std::string("SRF"));
        setInfo("COLORS", colors);
        setInfo("CHANNELS", channels);
        setInfo("DEFCLASS", 0.0);
        setInfo("CONTRAST", contrast);
        setInfo("NBANDS", double(numBands));
        setInfo("IMGFILES", base.getFilename());
        setInfo("BIAS", bias);
        setInfo("SRFTYPE", std::string("REAL"));
    } catch (...) {
        // No destructor runs for a constructor that throws: give the open's reference back.
        try {
            close();
        } catch (...) {
        }
        throw;
    }
}

void gdalTypeOf(const uint8_t*, std::string& typeName)
{
    typeName = "Byte";
}

} // namespace Corrig
