#include "local/JpegPicture.h"

#include "base/cMessenger.h"

#include <csetjmp>
#include <new>

#include <jpeglib.h>

namespace {

// Everything the decode touches across the recovery point lives here, not in automatic
// variables of the function that calls setjmp.
struct JpegJob {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cJpegRecovery recovery;
    uint8_t* volatile pixels = nullptr;
    int width = 0;
    int height = 0;
    bool started = false; // decompression started: later failures are failures of the rows
};

// No object with a destructor may live in this function: libjpeg errors leave it by longjmp.
bool runDecode(JpegJob* job, std::FILE* stream, int maxSide)
{
    job->cinfo.err = cMessenger::installJpegHooks(&job->err);
    job->cinfo.client_data = &job->recovery;
    if (setjmp(job->recovery.jump)) {
        // The hooks have destroyed the decompressor already.
        delete[] job->pixels;
        job->pixels = nullptr;
        return false;
    }
    jpeg_create_decompress(&job->cinfo);
    jpeg_stdio_src(&job->cinfo, stream);
    jpeg_read_header(&job->cinfo, TRUE);
    job->cinfo.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&job->cinfo);
    if (job->cinfo.output_width == 0 || job->cinfo.output_height == 0 ||
        job->cinfo.output_width > static_cast<JDIMENSION>(maxSide) ||
        job->cinfo.output_height > static_cast<JDIMENSION>(maxSide) || job->cinfo.output_components != 3) {
        jpeg_destroy_decompress(&job->cinfo);
        return false;
    }
    jpeg_start_decompress(&job->cinfo);
    job->started = true;
    job->width = static_cast<int>(job->cinfo.output_width);
    job->height = static_cast<int>(job->cinfo.output_height);
    job->pixels = new (std::nothrow) uint8_t[static_cast<size_t>(job->width) * 3 * job->height];
    if (!job->pixels) {
        jpeg_destroy_decompress(&job->cinfo);
        return false;
    }
    const size_t stride = static_cast<size_t>(job->width) * 3;
    while (job->cinfo.output_scanline < job->cinfo.output_height) {
        JSAMPROW row = job->pixels + stride * job->cinfo.output_scanline;
        jpeg_read_scanlines(&job->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&job->cinfo);
    jpeg_destroy_decompress(&job->cinfo);
    return true;
}

} // namespace

bool decodeJpegPicture(std::FILE* stream, cMessenger* messenger, int maxSide, std::unique_ptr<uint8_t[]>& pixels,
                       int& width, int& height, JpegPictureStage* failedAt)
{
    if (failedAt)
        *failedAt = JpegPictureStage::Init;
    if (!stream)
        return false;
    auto job = std::make_unique<JpegJob>();
    job->recovery.messenger = messenger;
    if (!runDecode(job.get(), stream, maxSide)) {
        if (failedAt && job->started)
            *failedAt = JpegPictureStage::Decode;
        return false;
    }
    pixels.reset(job->pixels);
    width = job->width;
    height = job->height;
    return true;
}
