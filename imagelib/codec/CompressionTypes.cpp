/*
 * Maps a compression type number to its name, codec factory and description format through one
 * constant table. The lookups go through compressionTypeRow(), which checks the range, so that
 * indexing kTable after isValidCompType() stays within bounds. Types without a name fall back to
 * "unknown" and to a raw codec.
 */
#include "codec/CompressionTypes.h"

#include "codec/cCodecJPEG.h"
#include "codec/cCodecLZW.h"
#include "codec/cCodecNone.h"
#include "codec/cCodecYUYV.h"
#include "jp2/cCodecKJ2K.h"
#include "jp2/cCodecMJ2K.h"

#include <new>

namespace {

cCodec* makeNone(int32_t)
{
    // With nothrow a failed allocation gives null instead of an exception, and createCodec()
    // passes that null on.
    return new (std::nothrow) cCodecNone();
}

cCodec* makeLZW(int32_t)
{
    return new (std::nothrow) cCodecLZW();
}

cCodec* makeJPEG(int32_t)
{
    return new (std::nothrow) cCodecJPEG();
}

cCodec* makeYUYV(int32_t)
{
    return new (std::nothrow) cCodecYUYV();
}

// The MIL JPEG 2000 codec keeps the type it is made for.
cCodec* makeMJ2K(int32_t type)
{
    return new (std::nothrow) cCodecMJ2K(type);
}

cCodec* makeKJ2K(int32_t)
{
    return new (std::nothrow) cCodecKJ2K();
}

// Lets a type have a name, and so be valid, yet yield no codec. A row without a name would instead
// get createCodec()'s raw fallback.
cCodec* makeNothing(int32_t)
{
    return nullptr;
}

constexpr const char* kRaw = " RAW";

// The position of a row is its type number, so a row can't be removed or moved: types 6 and 11
// hold their places with a null name.
constexpr CompressionType kTable[kCompressionTypeCount] = {
    /*  0 */ {"TIFF", &makeNone, true, kRaw},
    /*  1 */ {"TIFF/LZW", &makeLZW, true, " LZW"},
    /*  2 */ {"Kvd/JPEG", &makeJPEG, true, " JPEG/RGB Q=%d"},
    /*  3 */ {"Kvd/JPEG2000", &makeMJ2K, true, " J2K/YUV16 Q=%d"},
    /*  4 */ {"Kvd/JPEG-YCC", &makeJPEG, true, " JPEG/YCC Q=%d (%d)"},
    /*  5 */ {"Kvd/J2K-YUV", &makeKJ2K, true, " J2K/KDU Q=%d"},
    /*  6 */ {nullptr, nullptr, false, kRaw},
    /*  7 */ {"Kvd/YUYV", &makeYUYV, true, " YUYV"},
    /*  8 */ {"JPEG", &makeJPEG, true, " JPEG/RGB Q=%d"},
    /*  9 */ {"PPM", &makeNothing, true, kRaw},
    /* 10 */ {"Ptm/JPEG", &makeJPEG, true, " JPEG/YCC Q=%d (%d)"},
    /* 11 */ {nullptr, nullptr, false, kRaw},
    /* 12 */ {"JP2", &makeKJ2K, true, " J2K/KDU Q=%d"},
    /* 13 */ {"NDPI", &makeNone, false, kRaw},
    /* 14 */ {"VMS", &makeNone, false, kRaw},
    /* 15 */ {"VMU", &makeNone, false, kRaw},
    /* 16 */ {"MRXS", &makeNone, false, kRaw},
    /* 17 */ {"Kzq", &makeNone, false, kRaw},
    // 18 to 50: unused, value-initialised (no name, no factory, not writable).
};

} // namespace

const CompressionType* compressionTypeRow(int32_t type)
{
    if (type < 0 || type >= kCompressionTypeCount)
        return nullptr;
    return &kTable[type];
}

bool isValidCompType(int32_t type)
{
    const CompressionType* row = compressionTypeRow(type);
    return row && row->name;
}

const char* codecTypeName(int32_t type)
{
    return isValidCompType(type) ? kTable[type].name : "unknown";
}

const char* compressionDescriptionFormat(int32_t type)
{
    const CompressionType* row = compressionTypeRow(type);
    // Rows 18 to 50 exist but have a null format, so both the row and its format are tested.
    return row && row->descriptionFormat ? row->descriptionFormat : kRaw;
}

cCodec* createCodec(int32_t type)
{
    if (isValidCompType(type))
        return kTable[type].factory ? kTable[type].factory(type) : nullptr;
    return new (std::nothrow) cCodecNone(type, "unknown", 0);
}
