/*
 * Decodes a JPEG stream one scanline at a time, keeping libjpeg's state in a heap-allocated Job
 * that outlives each call and any longjmp. start and restart lead to startJob, and readRow to
 * readJobRow; each helper sets its own recovery point in the shared Job. The open flag is set once
 * decompression has started and cleared by errors and by abort, so that a decompressor already
 * gone is not destroyed again.
 */
#include "local/JpegScanReader.h"

#include "base/cMessenger.h"
#include "codec/IccMarkers.h"

#include <csetjmp>
#include <cstdlib>

#include <jpeglib.h>

struct JpegScanReader::Job {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cJpegRecovery recovery;
    std::FILE* stream = nullptr;
    bool open = false;
    int width = 0;
    int height = 0;
    int components = 0;
    int precision = 0;
    JOCTET* profile = nullptr; // malloc'ed
    unsigned int profileLength = 0;
};

namespace {

// No object with a destructor may live in these functions: libjpeg errors leave them by
// longjmp, and the error hooks have then destroyed the decompressor already.
bool startJob(JpegScanReader::Job* job, bool readProfile)
{
    job->open = false;
    job->cinfo.err = cMessenger::installJpegHooks(&job->err);
    job->cinfo.client_data = &job->recovery;
    if (setjmp(job->recovery.jump))
        return false;
    jpeg_create_decompress(&job->cinfo);
    jpeg_stdio_src(&job->cinfo, job->stream);
    // Must come before the header read: libjpeg drops the markers it was not told to save.
    saveIccMarkers(&job->cinfo);
    jpeg_read_header(&job->cinfo, TRUE);
    const int components = job->cinfo.num_components;
    if ((components != 1 && components != 3) || job->cinfo.data_precision != 8) {
        // The open flag is still false here, so abort would not release the decompressor; this
        // path has to.
        jpeg_destroy_decompress(&job->cinfo);
        return false;
    }
    // Set after the header read, which puts a default here.
    job->cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    if (readProfile && !job->profile) {
        JOCTET* data = nullptr;
        unsigned int length = 0;
        if (readIccProfile(&job->cinfo, &data, &length)) {
            job->profile = data;
            job->profileLength = length;
        }
    }
    jpeg_start_decompress(&job->cinfo);
    job->width = static_cast<int>(job->cinfo.output_width);
    job->height = static_cast<int>(job->cinfo.output_height);
    job->components = job->cinfo.output_components;
    job->precision = job->cinfo.data_precision;
    job->open = true;
    return true;
}

bool readJobRow(JpegScanReader::Job* job, uint8_t* row)
{
    // The recovery point of startJob ended when that function returned, so each row needs a fresh
    // one.
    if (setjmp(job->recovery.jump)) {
        job->open = false;
        return false;
    }
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(&job->cinfo, rows, 1) == 1;
}

} // namespace

JpegScanReader::JpegScanReader() : job_(std::make_unique<Job>()) {}

JpegScanReader::~JpegScanReader()
{
    abort();
    std::free(job_->profile);
}

bool JpegScanReader::start(std::FILE* stream, cMessenger* messenger)
{
    abort();
    job_->stream = stream;
    job_->recovery.messenger = messenger;
    if (!stream)
        return false;
    return startJob(job_.get(), true);
}

bool JpegScanReader::restart()
{
    abort();
    // Goes back to byte 0 of the file, wherever the stream stood at start.
    if (!job_->stream || std::fseek(job_->stream, 0, SEEK_SET) != 0)
        return false;
    return startJob(job_.get(), false);
}

bool JpegScanReader::readRow(uint8_t* row)
{
    // After the last row this gives false although the decompressor is still open.
    if (!job_->open || job_->cinfo.output_scanline >= job_->cinfo.output_height)
        return false;
    return readJobRow(job_.get(), row);
}

void JpegScanReader::abort()
{
    if (job_->open)
        jpeg_destroy_decompress(&job_->cinfo);
    job_->open = false;
}

bool JpegScanReader::isOpen() const
{
    return job_->open;
}

int JpegScanReader::outputRow() const
{
    // Without a decompressor the position counts as past the end: at a height of 600 it is 600, so
    // rows 0 to 599 all lie above it.
    return job_->open ? static_cast<int>(job_->cinfo.output_scanline) : job_->height;
}

int JpegScanReader::width() const
{
    return job_->width;
}

int JpegScanReader::height() const
{
    return job_->height;
}

int JpegScanReader::components() const
{
    return job_->components;
}

int JpegScanReader::precision() const
{
    return job_->precision;
}

const uint8_t* JpegScanReader::iccProfile() const
{
    return job_->profile;
}

unsigned int JpegScanReader::iccProfileLength() const
{
    return job_->profileLength;
}
