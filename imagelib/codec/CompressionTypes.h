#pragma once
// The compression types of the image library: one process-wide constant table of 51 rows
// (types 0 to 50), each with a display name, the factory of its tile codec and whether the
// system writes images of that type.
#include <cstdint>

class cCodec;

// The symbolic names under which the navigation control publishes the types to scripts.
enum Comptypes : int32_t {
    kov_c_none = 0,
    kov_c_lzw = 1,
    kov_c_jpg_kvd = 2,
    kov_c_j2k_yuv16 = 3,
    kov_c_jpg_ycc = 4,
    kov_c_j2k_yuv24 = 5,
    kov_c_yuyv = 7,
    kov_c_jpeg = 8,
    kov_c_ppm = 9,
    kov_c_ptm_jpg = 10,
    kov_c_pff = 11,
    kov_c_jp2 = 12,
    kov_c_ndp = 13,
    kov_c_vms = 14,
    kov_c_vmu = 15,
    kov_c_mrx = 16,
    kov_c_kzq = 17,
};

constexpr int kCompressionTypeCount = 51;

// One row of the table. A row is valid when it has a name.
struct CompressionType {
    const char* name;                  // display name, null for an unused type
    cCodec* (*factory)(int32_t type);  // creates the type's codec; null when it has none
    bool writable;                     // images of this type can be written
    const char* descriptionFormat;     // compression part of a written image description
};

// The row of a type, or null outside 0 to 50.
const CompressionType* compressionTypeRow(int32_t type);

// True when 0 <= type <= 50 and the row has a name.
bool isValidCompType(int32_t type);

// The row's name for a valid type, else "unknown".
const char* codecTypeName(int32_t type);

// The compression part of the first description line that the output writers put into an
// image of this type (with "%d" for the quality); " RAW" for every type without one.
const char* compressionDescriptionFormat(int32_t type);

// A new codec for the type, owned by the caller (delete through cCodec's virtual destructor).
// Valid types get their row's codec (none for type 9, PPM, which is read without one);
// other types a raw codec with that type, named "unknown", that reports it is not available.
// Null only when memory runs out.
cCodec* createCodec(int32_t type);
