#pragma once
// The metadata record of a classifier image file (a training file, kind "STF", or a result
// file, kind "SRF"): GDAL metadata items in the file's default domain, one text per key, plus the
// raster's projection and geotransform. Read with validation and written back through
// Corrig::ImageFile; the kinds add their own keys (STFInfo.h, SRFInfo.h).
//
// Other names of the members: fileKind is also called kind, imageFiles baseImage, reset
// setDefaults, and resolveImagePath resolveRelativePath; the colour text of a class is
// colorToHexString (ClassInfo.h), also called formatColor.
#include <cstdint>
#include <string>
#include <vector>

#include "classifier/corrig/ImageFile.h"
#include "classifier/tamsk/ChannelInfo.h"
#include "classifier/tamsk/ClassInfo.h"

namespace Tamsk {

class SFInfo {
public:
    static constexpr int32_t kCurrentVersion = 4;
    // The most classes a record's class list ("CLASSES", "COLORS", "CLASSIDS") may name: class
    // IDs are the bytes of a label raster, where 255 marks no class.
    static constexpr size_t kMaxClasses = 255;

    // Empty texts, the class table and channels as their constructors leave them; the kinds
    // call reset or read a file before the record is used.
    SFInfo();
    SFInfo(const SFInfo&) = default;
    SFInfo& operator=(const SFInfo&) = default;
    virtual ~SFInfo();

    // reset with the kind, then the base image path, projection, geotransform and band count of
    // the open image.
    virtual void setDefaultsFromImage(const std::string& kind, const Corrig::ImageFile& image);
    // A fresh record of the kind: version 4, the reset class table, one-band channels, no
    // base image, projection or geotransform.
    virtual void reset(const std::string& kind);

    // Reads the common keys of an open file. IOException for a file that is no classifier file,
    // has no base image, is older than version 3, or whose class lists do not pair up; a failed
    // read leaves the record as it was.
    virtual void readInfo(const Corrig::ImageFile& file);
    // Opens the file for reading, reads it through the open-file form and closes it. Only the
    // open error is wrapped ("Error in SFInfo::readInfo()\n" and its message).
    virtual void readInfo(const std::string& path);
    // Writes the common keys, then the projection and (when there is one) the geotransform.
    virtual void writeInfo(Corrig::ImageFile& file) const;

    void setProjection(const std::string& text) { projection = text; }
    void setGeoTransform(const std::vector<double>& values) { geoTransform = values; }
    void setClassInfo(const ClassInfo& table) { classInfo = table; }
    void setChannelInfo(const ChannelInfo& info) { channelInfo = info; }

protected:
    // The reading of the common keys into this record, which a failure leaves half read; the
    // readers run it on a copy.
    void readCommonKeys(const Corrig::ImageFile& file);

public:
    std::string fileKind;
    // The base image path, resolved against the metadata file when read.
    std::string imageFiles;
    int32_t version = kCurrentVersion;
    ClassInfo classInfo;
    ChannelInfo channelInfo;
    std::string projection;
    std::vector<double> geoTransform;
};

// The IMGFILES value as a path: a value beginning with "+" names a file in the folder of the
// metadata file. A "\" written by the original platform is read as "/", and a name that does
// not exist as written is looked up case-insensitively in its folder.
std::string resolveImagePath(const std::string& value, const std::string& metadataFile);

} // namespace Tamsk
