#pragma once
// The picture size a JPEG's frame header claims, read from the markers before anything is
// decoded, so a frame that claims an absurd size is refused before any allocation.
#include <cstddef>
#include <cstdint>

namespace vistrel {

struct JpegFrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t components = 0;
};

// False when the bytes hold no start-of-image and frame header before the end.
bool readJpegFrameSize(const uint8_t* data, size_t length, JpegFrameSize& size);

} // namespace vistrel
