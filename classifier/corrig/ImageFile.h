#pragma once
// The classifier's one road to raster files: a GDAL dataset held by value. Objects that open
// the same name share one dataset through a process-wide table with reference counts, and
// every operation runs under one process-wide recursive lock. Caller buffers are opened as
// in-memory files over GDAL's MEM driver.
//
// GDAL's headers stay inside the implementation; the dataset handle is kept untyped here.
#include <cstdint>
#include <string>
#include <vector>

#include "classifier/corrig/Exceptions.h"
#include "classifier/corrig/Image.h"
#include "classifier/corrig/Window.h"

namespace Corrig {

class ImageFile {
public:
    // GDAL's access values.
    using AccessMode = int32_t;
    static constexpr AccessMode ReadOnly = 0;
    static constexpr AccessMode Update = 1;

    enum DataType : int32_t { Byte = 1, Int16 = 2, UInt16 = 3, Int32 = 4, UInt32 = 5, Float32 = 6, Float64 = 7 };

    ImageFile();
    ImageFile(const std::string& fileName, AccessMode mode);
    // An in-memory file over a caller's band-sequential buffer (not owned; it must outlive
    // every holder of the dataset).
    ImageFile(uint32_t width, uint32_t height, uint32_t numBands, const std::string& dataType, void* buffer);
    // The same, carrying the metadata items of a classifier result file whose base image is
    // `base`.
    ImageFile(uint32_t width, uint32_t height, uint32_t numBands, uint32_t numClasses, const std::string& classIds,
              const std::string& classLabels, const std::string& colors, const std::string& channels,
              const std::string& contrast, const std::string& bias, const ImageFile& base,
              const std::string& dataType, void* buffer);
    // A copy shares the dataset, exactly as default construction followed by assignment.
    ImageFile(const ImageFile& other);
    ImageFile& operator=(const ImageFile& other);
    ~ImageFile();

    static void initLibrary();

    // A path, or an in-memory open text the caller built over its own buffer (memoryOpenText).
    // A name read from a file must never be such a text (isMemoryOpenText): it would choose the
    // memory GDAL reads.
    void open(const std::string& fileName, AccessMode mode, const std::string& handleName = "");
    void create(const std::string& fileName, int32_t width, int32_t height, int32_t numBands,
                const std::string& format, DataType dataType, const std::string& options);
    void close();

    int32_t getNumBands() const;
    int32_t getHeight() const;
    int32_t getWidth() const;

    void read(Image<uint8_t>& image, const Window& window) const;
    void read(Image<float>& image, const Window& window) const;
    void write(const Image<uint8_t>& image, const Window& window);
    void write(const Image<float>& image, const Window& window);
    // The sample type of the first band as a DataType code; 0 without one or for another type.
    int32_t getDataType() const;

    void setInfo(const std::string& key, const std::string& value);
    void setInfo(const std::string& key, double value);
    bool getInfo(const std::string& key, std::string& value) const;
    bool getInfo(const std::string& key, int32_t& value) const;
    std::string getProjection() const;
    bool setProjection(const std::string& projection);
    bool hasGeoTransform() const;
    std::vector<double> getGeoTransform(bool* success = nullptr) const;
    bool setGeoTransform(const std::vector<double>& values);

    void fill(int32_t band, double realValue, double imaginaryValue);
    std::string getFilename() const;
    std::string getFileName() const { return getFilename(); }

    bool isOpen() const;
    AccessMode getAccessMode() const { return accessMode; }
    // Whether both objects hold the same GDAL dataset.
    bool sharesDataset(const ImageFile& other) const;
    // How many objects hold the dataset entered under the key (0 when there is none).
    static int32_t referenceCount(const std::string& key);

    // The in-memory open text "MEM:::PIXELS=..,LINES=..,BANDS=..,DATAPOINTER=<decimal>,DATATYPE=..".
    static std::string memoryOpenText(uint32_t width, uint32_t height, uint32_t numBands,
                                      const std::string& dataType, const void* buffer);

    // Whether GDAL would take the name for an in-memory open text (any case of "MEM:").
    static bool isMemoryOpenText(const std::string& name);

private:
    void reset();
    void openMemory(uint32_t width, uint32_t height, uint32_t numBands, const std::string& dataType, void* buffer);
    template <class T>
    void readWindow(Image<T>& image, const Window& window, int gdalType) const;
    template <class T>
    void writeSamples(const Image<T>& image, const Window& window);

    std::string fileName;
    AccessMode accessMode = ReadOnly;
    void* dataset = nullptr;
    // The table key the dataset is held under (the file name unless open was given a handle
    // name), so that close finds the entry open made.
    std::string key;
};

// The GDAL data type name of a buffer's samples.
void gdalTypeOf(const uint8_t* buffer, std::string& typeName);

} // namespace Corrig
