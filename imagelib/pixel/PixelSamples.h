#pragma once
// In-place widening of grey and packed samples, as image files store them, to the byte or
// word samples the rest of the library works on. Both work from the last sample backwards so
// that the packed input and the wider result share one buffer.
#include <cstddef>
#include <cstdint>

// Turns width x height grey samples of bitsPerSample bits into 3-byte pixels with the grey
// value in each byte. 8 bits: the byte; 16 bits: the high byte of a little-endian sample;
// 1 to 15 bits: samples packed most significant bit first, scaled to 8 bits by keeping their
// top bits. The buffer must hold width * height * 3 bytes. False for other depths.
bool expandGrayToRGB(uint8_t* buffer, int width, int height, int bitsPerSample);

// Widens width x height packed samples (most significant bit first) to one byte each for
// depths below 8 and to one native 16-bit word each for depths 9 to 15, the sample in the
// top bits. Depths that are multiples of 8 are left as they are. False for depths above 16
// that are not multiples of 8, and for depths of 0 or less.
bool unpackSamples(uint8_t* buffer, int width, int height, int bitsPerSample);

// Narrows width x height pixels of samplesPerPixel samples (1 or 2 bytes each, words native,
// the sample in their top bits) to 3-byte RGB pixels: the top byte of the first three samples,
// or of the first sample in all three bytes when there are fewer than three (grey with alpha).
// The buffer must hold width * height * max(3, pixel bytes) bytes. False for other shapes.
bool samplesToRGB(uint8_t* buffer, int width, int height, int bytesPerSample, int samplesPerPixel);

// One sample of each of `count` pixels of `samples` interleaved samples of `sampleBytes` bytes
// (1 or 2; others are copied byte by byte): extract copies sample `sample` of pixel k to place k
// of `plane`, insert copies place k of `plane` into sample `sample` of pixel k.
void extractSamplePlane(uint8_t* plane, const uint8_t* pixels, size_t count, int sample, int samples, int sampleBytes);
void insertSamplePlane(uint8_t* pixels, const uint8_t* plane, size_t count, int sample, int samples, int sampleBytes);

// Splits width x height pixels of 3 bytes into three planes of width x height bytes: plane 0
// gets byte 0 (byte 2 with swap), plane 1 byte 1, plane 2 byte 2 (byte 0 with swap). A null
// plane is allocated (new[]). False for null pixels or a size not above 0.
bool SplitPlanes(const uint8_t* pixels, int width, int height, uint8_t*& plane0, uint8_t*& plane1,
                 uint8_t*& plane2, bool swap);
