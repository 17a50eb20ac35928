#pragma once
// Two-pass 8-connected labelling of the pixels of an 8-bit image that carry one value: compact
// labels 1..N in a label raster (0 elsewhere) and the bounding box of every group. The pixels
// are reached through a row accessor, so the labelling does not depend on where they live.
#include <cstdint>
#include <memory>
#include <vector>

#include "classifier/corrig/Image.h"
#include "classifier/corrig/Window.h"

namespace Corrig {

class Componentizer {
public:
    struct Component {
        int32_t label = 0;
        Window box;
    };

    class RasterIO {
    public:
        virtual ~RasterIO();
        virtual int32_t getWidth() = 0;
        virtual int32_t getHeight() = 0;
        virtual const uint8_t* getPixelRow(int32_t y) = 0;
        virtual void setLabelRow(int32_t y, const int32_t* labels) = 0;
        // The stored label of (x, y) and the count labels after it; rows never stored read 0.
        virtual int32_t* getLabelRow(int32_t y, int32_t x, int32_t count) = 0;
    };

    Componentizer() = default;
    ~Componentizer();
    Componentizer(const Componentizer&) = delete;
    Componentizer& operator=(const Componentizer&) = delete;

    // Labels band 0 of the image; the label image returned belongs to the componentiser and
    // stays valid until its next analysis or its destruction.
    const Image<int32_t>* labelComponents(const Image<uint8_t>* image, uint8_t value);
    // Takes ownership of the accessor.
    void analyze(RasterIO* io, uint8_t value);

    const std::vector<Component>& getComponents() const { return components; }

private:
    std::vector<Component> components;
    std::unique_ptr<RasterIO> rasterIO;
};

} // namespace Corrig
