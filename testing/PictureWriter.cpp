/*
 * Turns an Image in memory into the bytes of a JPEG, BMP, TIFF or PPM/PGM file, and decodes a JPEG
 * back into an Image. The encoders return the file as a string, and an empty string means failure;
 * writeJpeg, writeBmp and writePpm rely on that before they hand the bytes to writeFile. Both JPEG
 * directions share one error path: a fatal libjpeg error jumps back to the setjmp in the calling
 * function, which cleans up and reports the message. BMP and PPM are assembled by hand, while TIFF
 * goes through a temporary file. No state is kept between calls.
 */
#include "testing/PictureWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include "testing/TempEnv.h"

namespace fixture {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: jump back out.
struct JpegError {
    // Must stay the first member: libjpeg only knows a pointer to this part, and jpegErrorExit
    // casts it back to the whole JpegError, which needs both to share one address.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Formats the message before jumping, while the library's error state is still at hand. The text
// survives because JpegError lives in the frame that called setjmp, where the second return of
// setjmp, now with 1, enters the cleanup branch.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Replaces libjpeg's default output, which prints to stderr, so warnings about a picture stay out
// of the test output.
void jpegNoOutput(j_common_ptr) {}

void putLe16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first, so the result is little-endian whatever the host's byte order: 1078 (0x436) is
// written as 36 04 00 00.
void putLe32(std::string& s, uint32_t v) {
    putLe16(s, v & 0xFFFF);
    putLe16(s, v >> 16);
}

} // namespace

std::string encodeJpeg(const Image& image, int quality, std::string* error) {
    // The buffer size is checked as well as the dimensions, since the rows are later passed to
    // libjpeg as bare pointers without a length.
    if (image.empty() || (image.channels != 1 && image.channels != 3)
        || image.pixels.size() < static_cast<size_t>(image.width) * image.height * image.channels) {
        if (error)
            *error = "encodeJpeg: picture must have 1 or 3 channels and pixels";
        return {};
    }
    jpeg_compress_struct cinfo;
    JpegError jerr;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegErrorExit;
    jerr.mgr.output_message = jpegNoOutput;
    // Set before the first library call that can fail, so that an error in any later step lands
    // here.
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        if (error)
            *error = std::string("encodeJpeg: ") + jerr.message;
        return {};
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates and enlarges this buffer with malloc, which is why it is released with
    // std::free and not by jpeg_destroy_compress.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = image.channels;
    cinfo.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space, so that must be set first; it also resets the quantisation tables, so
    // the quality has to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Flushes the last data and stores the final buffer address and size, so the copy into the
    // string can only come after it.
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

bool writeJpeg(const std::filesystem::path& path, const Image& image, int quality, std::string* error) {
    std::string bytes = encodeJpeg(image, quality, error);
    if (bytes.empty())
        return false;
    if (!writeFile(path, bytes)) {
        if (error)
            *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

std::optional<Image> decodeJpeg(std::string_view bytes, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegError jerr;
    // Held through a pointer that is not changed after setjmp, so the jump back cannot lose it.
    auto holder = std::make_unique<Image>();
    Image& image = *holder;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegErrorExit;
    jerr.mgr.output_message = jpegNoOutput;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (error)
            *error = std::string("decodeJpeg: ") + jerr.message;
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    // The source keeps pointing into `bytes` without copying, so the caller's data must stay alive
    // until decoding ends.
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Must come between reading the header, which picks a default, and starting decompression,
    // which fixes the output format and the output_* sizes used below.
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    image.width = static_cast<int>(cinfo.output_width);
    image.height = static_cast<int>(cinfo.output_height);
    image.channels = cinfo.output_components;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * image.channels);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.pixels.data() + static_cast<size_t>(cinfo.output_scanline) * image.width * image.channels;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // `image` is a reference, so without the move the optional would receive a copy of all pixels.
    return std::move(image);
}

std::string encodeBmp(const Image& image) {
    if (image.empty() || (image.channels != 1 && image.channels != 3))
        return {};
    // Rounds up to a multiple of 4: a row of 5 RGB pixels has 15 bytes, and (15 + 3) & ~3 gives
    // 16.
    const uint32_t rowBytes = (static_cast<uint32_t>(image.width) * image.channels + 3) & ~3u;
    const uint32_t paletteBytes = image.channels == 1 ? 256 * 4 : 0;
    // File header, info header and palette: 54 for colour, 1078 for grey.
    const uint32_t dataOffset = 14 + 40 + paletteBytes;
    const uint32_t dataBytes = rowBytes * static_cast<uint32_t>(image.height);
    std::string s;
    s.reserve(dataOffset + dataBytes);
    s += "BM";
    putLe32(s, dataOffset + dataBytes);
    putLe32(s, 0);
    putLe32(s, dataOffset);
    putLe32(s, 40);                     // BITMAPINFOHEADER
    putLe32(s, static_cast<uint32_t>(image.width));
    putLe32(s, static_cast<uint32_t>(image.height)); // positive: bottom-up rows
    putLe16(s, 1);                      // planes
    putLe16(s, image.channels == 1 ? 8 : 24);
    putLe32(s, 0);                      // BI_RGB
    putLe32(s, dataBytes);
    putLe32(s, 2835);                   // 72 dpi
    putLe32(s, 2835);
    putLe32(s, image.channels == 1 ? 256 : 0);
    putLe32(s, 0);
    // Entry i is the grey i (blue, green, red, reserved), so samples can be written unchanged as
    // palette indices.
    for (uint32_t i = 0; i < paletteBytes / 4; ++i) {
        s.push_back(static_cast<char>(i));
        s.push_back(static_cast<char>(i));
        s.push_back(static_cast<char>(i));
        s.push_back(0);
    }
    for (int y = image.height - 1; y >= 0; --y) {
        const uint8_t* p = image.row(y);
        size_t start = s.size();
        for (int x = 0; x < image.width; ++x) {
            if (image.channels == 1) {
                s.push_back(static_cast<char>(p[x]));
            } else {
                // Bitmaps store blue first, hence the reversed sample order.
                s.push_back(static_cast<char>(p[3 * x + 2]));
                s.push_back(static_cast<char>(p[3 * x + 1]));
                s.push_back(static_cast<char>(p[3 * x]));
            }
        }
        s.resize(start + rowBytes, '\0');
    }
    return s;
}

bool writeBmp(const std::filesystem::path& path, const Image& image) {
    std::string bytes = encodeBmp(image);
    return !bytes.empty() && writeFile(path, bytes);
}

std::string encodeTiff(const Image& image, const TiffLayout& layout) {
    if (image.empty() || (image.channels != 1 && image.channels != 3))
        return {};
    // libtiff writes files: one of our own in the temporary folder, read back and removed.
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/lucivue-tiff-XXXXXX";
    // mkstemp replaces the X's in place and creates the file, which reserves a unique name;
    // TIFFOpen then reopens it by that name, so the descriptor is not needed.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return {};
    ::close(fd);
    std::string bytes;
    if (TIFF* tif = TIFFOpen(pattern.c_str(), "w")) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(image.channels));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, image.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(layout.compression));
        bool ok = true;
        if (layout.tileSize > 0) {
            const int size = layout.tileSize;
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(size));
            TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(size));
            std::vector<uint8_t> tile(size_t(size) * size * image.channels);
            for (int ty = 0; ty < image.height && ok; ty += size)
                for (int tx = 0; tx < image.width && ok; tx += size) {
                    // Tiles are stored at full size even at the right and bottom edges. Clearing
                    // keeps pixels of the previous tile out of the unused part: with width 20 and
                    // size 16, the second tile gets 4 picture columns and 12 of zeros.
                    std::fill(tile.begin(), tile.end(), uint8_t(0));
                    const size_t rowBytes = size_t(std::min(size, image.width - tx)) * image.channels;
                    for (int y = 0; y < size && ty + y < image.height; ++y)
                        std::memcpy(tile.data() + size_t(y) * size * image.channels,
                                    image.row(ty + y) + size_t(tx) * image.channels, rowBytes);
                    // A failed write ends both loops through `ok`, and the result stays empty.
                    ok = TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) >= 0;
                }
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(layout.rowsPerStrip));
            for (int y = 0; y < image.height && ok; ++y)
                ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(image.row(y)), uint32_t(y), 0) >= 0;
        }
        // Closing writes out the remaining data and the directory, so the file can be read back
        // only afterwards.
        TIFFClose(tif);
        if (ok)
            bytes = readFile(pattern).value_or(std::string());
    }
    std::remove(pattern.c_str());
    return bytes;
}

std::string encodePpm(const Image& image) {
    if (image.empty() || (image.channels != 1 && image.channels != 3))
        return {};
    std::string s = image.channels == 1 ? "P5\n" : "P6\n";
    // Text header ended by a single newline, after which the samples start at once, for example
    // "P6", "20 10" and "255" on three lines.
    s += std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    s.append(reinterpret_cast<const char*>(image.pixels.data()),
             static_cast<size_t>(image.width) * image.height * image.channels);
    return s;
}

bool writePpm(const std::filesystem::path& path, const Image& image) {
    std::string bytes = encodePpm(image);
    return !bytes.empty() && writeFile(path, bytes);
}

} // namespace fixture
