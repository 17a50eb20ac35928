/*
 * Lets several ImageFile objects share one GDAL dataset through a table that maps a key to the
 * dataset and its reference count. open either joins an existing entry or asks GDAL and adds one,
 * create adds one for a new file, and close gives one reference back and closes the dataset with
 * the last. Copying goes through open as well, so it only raises the count. Constructors run
 * initLibrary first, since it registers the drivers and publishes the lock.
 */
#include "classifier/corrig/ImageFile.h"

#include <atomic>
#include <mutex>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>

#include "classifier/corrig/ImageFileState.h"
#include "classifier/fenwar/BoundedFile.h"
#include "classifier/fenwar/NeverDestroyed.h"
#include "classifier/fenwar/Text.h"

namespace Corrig {

namespace imagefile {

// Never destroyed, so that an ImageFile of static lifetime can still find its entry when its
// destructor runs at exit.
HandlesMap& handles()
{
    static Fenwar::NeverDestroyed<HandlesMap> map;
    return map.get();
}

namespace {
std::atomic<Fenwar::Mutex*> lockPointer{nullptr};
std::once_flag started;

// The lock behind lockPointer, never destroyed like the table it guards.
Fenwar::Mutex& theGlobalLock()
{
    static Fenwar::NeverDestroyed<Fenwar::Mutex> lock;
    return lock.get();
}
} // namespace

// Null until initLibrary has run. The acquire pairs with the release there, so a thread that sees
// the lock also sees the registered drivers.
Fenwar::Mutex* globalLock()
{
    return lockPointer.load(std::memory_order_acquire);
}

Fenwar::Msg& trace()
{
    static Fenwar::Msg stream;
    return stream;
}

// Returns a copy, because later GDAL calls can overwrite the text behind the pointer.
std::string lastGdalError()
{
    const char* text = CPLGetLastErrorMsg();
    return text ? text : "";
}

} // namespace imagefile

using namespace imagefile;

namespace {

// A plain cast would be wrong: the two enums number the integer types differently. Int16 is 2
// here, for example, while 2 in GDAL is GDT_UInt16.
GDALDataType gdalType(ImageFile::DataType type)
{
    switch (type) {
    case ImageFile::Byte: return GDT_Byte;
    case ImageFile::Int16: return GDT_Int16;
    case ImageFile::UInt16: return GDT_UInt16;
    case ImageFile::Int32: return GDT_Int32;
    case ImageFile::UInt32: return GDT_UInt32;
    case ImageFile::Float32: return GDT_Float32;
    case ImageFile::Float64: return GDT_Float64;
    }
    return GDT_Unknown;
}

// Holds the option for one scope, so it is cleared on this thread even when the open in between
// throws.
class MemoryOpenPermit {
public:
    explicit MemoryOpenPermit(bool granted) : granted(granted)
    {
        if (granted)
            CPLSetThreadLocalConfigOption("GDAL_MEM_ENABLE_OPEN", "YES");
    }
    ~MemoryOpenPermit()
    {
        if (granted)
            CPLSetThreadLocalConfigOption("GDAL_MEM_ENABLE_OPEN", nullptr);
    }
    MemoryOpenPermit(const MemoryOpenPermit&) = delete;
    MemoryOpenPermit& operator=(const MemoryOpenPermit&) = delete;

private:
    bool granted;
};

GDALDatasetH handleOf(void* dataset)
{
    return static_cast<GDALDatasetH>(dataset);
}

} // namespace

void ImageFile::initLibrary()
{
    // Runs once however many objects are made. The lock is stored last, after the drivers and the
    // error handler are in place; the quiet handler keeps GDAL from printing, and failures are
    // reported through lastGdalError instead.
    std::call_once(started, [] {
        GDALAllRegister();
        CPLSetErrorHandler(CPLQuietErrorHandler);
        lockPointer.store(&theGlobalLock(), std::memory_order_release);
    });
}

// Only forgets the fields and leaves the table alone, so a held reference must be given back
// first, as close does.
void ImageFile::reset()
{
    dataset = nullptr;
    fileName.clear();
    key.clear();
    accessMode = ReadOnly;
}

ImageFile::ImageFile()
{
    initLibrary();
    reset();
}

ImageFile::ImageFile(const std::string& name, AccessMode mode)
{
    initLibrary();
    reset();
    open(name, mode, "");
}

ImageFile::ImageFile(const ImageFile& other) : ImageFile()
{
    *this = other;
}

ImageFile& ImageFile::operator=(const ImageFile& other)
{
    Guard guard;
    if (&other == this)
        return *this;
    if (!other.dataset) {
        close();
        return *this;
    }
    // Both already hold the same dataset, so the count is right as it stands.
    if (dataset && dataset == other.dataset)
        return *this;
    // The key is passed along because the entry may be under a handle name. If other was opened as
    // a.img with handle h, the lookup finds h and the count goes from 1 to 2.
    open(other.fileName, other.accessMode, other.key);
    return *this;
}

ImageFile::~ImageFile()
{
    // A destructor that lets an exception out ends the process, so whatever close throws stops
    // here.
    try {
        Guard guard;
        close();
    } catch (...) {
        // A missing table entry cannot be mended here; the object goes all the same.
    }
}

bool ImageFile::isMemoryOpenText(const std::string& name)
{
    return name.size() >= 4 && EQUALN(name.c_str(), "MEM:", 4);
}

void ImageFile::open(const std::string& name, AccessMode mode, const std::string& handleName)
{
    Guard guard;
    // The old dataset is released before the new one is tried, so a failed open leaves the object
    // closed. fileName then holds the name that was tried, but getFilename returns an empty string
    // without a dataset.
    close();
    fileName = name;
    accessMode = mode;
    const std::string entryKey = handleName.empty() ? name : handleName;
    {
        Fenwar::Msg t = trace().withKind();
        t << "ImageFile::open() called for " << name << " with handle " << entryKey << "\n";
    }
    auto& map = handles();
    auto found = map.find(entryKey);
    if (found != map.end()) {
        trace().withKind() << "File already open - creating shared handle\n";
        // All sharers use one GDAL handle with one access mode, so a dataset held read-only cannot
        // serve an Update request. The opposite case, ReadOnly on an updatable dataset, is
        // accepted.
        if (mode == Update && GDALGetAccess(found->second.first) == GA_ReadOnly)
            throw Fenwar::IOException() << "Unable to get read/write access to " << name;
        dataset = found->second.first;
        key = entryKey;
        const int32_t count = ++found->second.second;
        Fenwar::Msg t = trace().withKind();
        t << "Reference count is now " << count << "\n";
        return;
    }
    trace().withKind() << "First time opening file...\n";
    // Image readers seek, and try a file more than once: a pipe would wait for a writer each
    // time, a device would be read without end.
    if (!isMemoryOpenText(name) && Fenwar::isSpecialFile(name))
        throw Fenwar::IOException() << name << " is a pipe or a device, not an image file";
    // Newer GDAL releases open MEM::: texts only when asked to; asked on this thread, for this
    // open alone, never for the whole process.
    const MemoryOpenPermit permit(isMemoryOpenText(name));
    CPLErrorReset();
    // Update access is tried even for a ReadOnly request, so a later Update open of the same key
    // can share the dataset. Only a ReadOnly request falls back to read-only access.
    GDALDatasetH opened = GDALOpen(name.c_str(), GA_Update);
    if (!opened) {
        if (mode == Update)
            throw Fenwar::IOException() << lastGdalError();
        CPLErrorReset();
        opened = GDALOpen(name.c_str(), GA_ReadOnly);
        if (!opened)
            throw Fenwar::IOException() << lastGdalError();
    }
    dataset = opened;
    key = entryKey;
    map.emplace(entryKey, std::make_pair(opened, 1));
}

void ImageFile::create(const std::string& name, int32_t width, int32_t height, int32_t numBands,
                       const std::string& format, DataType dataType, const std::string& options)
{
    Guard guard;
    {
        Fenwar::Msg t = trace().withKind();
        t << "ImageFile:create() called for " << name << "\n";
    }
    // Closing comes before the table check, so an object that is the sole holder of this name can
    // create it anew: its count drops from 1 to 0 and the entry is gone.
    close();
    if (handles().count(name))
        throw ImageFileException("Illegal attempt to create new ImageFile when file is already open");
    fileName = name;
    accessMode = Update;
    CPLErrorReset();
    GDALDriverH driver = GDALGetDriverByName(format.c_str());
    if (!driver)
        throw ImageFileException("Couldn't create file with format: %s\n%s", format.c_str(), lastGdalError().c_str());
    char** list = nullptr;
    Fenwar::StringTokenizer tokens(options, ", ");
    // CSLAddString may move the list, so its result must replace the old pointer.
    while (tokens.hasMoreTokens())
        list = CSLAddString(list, tokens.nextToken().c_str());
    GDALDatasetH made = GDALCreate(driver, name.c_str(), width, height, numBands, gdalType(dataType), list);
    // Freed before the result is checked, so the throw below leaks nothing.
    CSLDestroy(list);
    if (!made)
        throw ImageFileException("Couldn't create image file %s with format %s\n%s", name.c_str(), format.c_str(),
                                 lastGdalError().c_str());
    dataset = made;
    key = name;
    handles().emplace(name, std::make_pair(made, 1));
    Fenwar::Msg t = trace().withKind();
    t << "ImageFile::create() for " << name << "exited\n";
}

// Does nothing without a dataset, which lets open and create call it unconditionally. With two
// holders the count goes from 2 to 1 and the dataset stays open for the other.
void ImageFile::close()
{
    Guard guard;
    if (!dataset)
        return;
    {
        Fenwar::Msg t = trace().withKind();
        t << "ImageFile::close() called on " << fileName << "\n";
    }
    auto& map = handles();
    auto found = map.find(key);
    if (found == map.end())
        throw Fenwar::UnexpectedException("Couldn't find ImageFile in handles map!");
    {
        Fenwar::Msg t = trace().withKind();
        t << "Reference count before closing is " << found->second.second << "\n";
    }
    if (--found->second.second == 0) {
        trace().withKind() << "Ref count is now zero so closing GDAL handle!\n";
        GDALClose(found->second.first);
        map.erase(found);
    }
    reset();
}

int32_t ImageFile::getNumBands() const
{
    Guard guard;
    return dataset ? GDALGetRasterCount(handleOf(dataset)) : 0;
}

int32_t ImageFile::getHeight() const
{
    Guard guard;
    return dataset ? GDALGetRasterYSize(handleOf(dataset)) : 0;
}

int32_t ImageFile::getWidth() const
{
    Guard guard;
    return dataset ? GDALGetRasterXSize(handleOf(dataset)) : 0;
}

bool ImageFile::isOpen() const
{
    Guard guard;
    return dataset != nullptr;
}

bool ImageFile::sharesDataset(const ImageFile& other) const
{
    Guard guard;
    // Two closed objects share nothing, although both pointers are null.
    return dataset && dataset == other.dataset;
}

int32_t ImageFile::referenceCount(const std::string& entryKey)
{
    Guard guard;
    auto found = handles().find(entryKey);
    return found == handles().end() ? 0 : found->second.second;
}

std::string ImageFile::getFilename() const
{
    Guard guard;
    return dataset ? fileName : std::string();
}

void ImageFile::fill(int32_t band, double realValue, double imaginaryValue)
{
    Guard guard;
    {
        Fenwar::Msg t = trace().withKind();
        t << "ImageFile::fill() invoked on " << fileName << "\n";
    }
    if (!dataset)
        throw ImageFileException("ImageFile::fill() called on non-open ImageFile");
    if (band < 0 || band >= GDALGetRasterCount(handleOf(dataset)))
        throw ImageFileException("ImageFile::fill() called with invalid band %d", band);
    CPLErrorReset();
    // Bands count from 0 here and from 1 in GDAL, so band 0 becomes raster band 1. The fill
    // reaches every object that shares the dataset.
    GDALRasterBandH rasterBand = GDALGetRasterBand(handleOf(dataset), band + 1);
    if (!rasterBand || GDALFillRaster(rasterBand, realValue, imaginaryValue) == CE_Failure)
        throw Fenwar::IOException("Error while filling ImageFile band %d", band);
    Fenwar::Msg t = trace().withKind();
    t << "ImageFile::fill() for " << fileName << "exited\n";
}

} // namespace Corrig
