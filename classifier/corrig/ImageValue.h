#pragma once
// The feature-program value that carries an image, so that image operators take images as
// arguments and return them as results. Holders share the image: a clone holds a reference of
// its own, and release drops only the reference of the holder that calls it, so no holder is
// left pointing at a freed image.
#include <memory>

#include "classifier/corrig/Image.h"
#include "classifier/vrx/Value.h"

namespace Corrig {

class ReductionGrid;

class ImageValue : public Vrx::Value {
public:
    // Takes the image into shared ownership (null is allowed).
    explicit ImageValue(Image<float>* image) : image(image) {}
    explicit ImageValue(std::shared_ptr<Image<float>> image) : image(std::move(image)) {}
    // A program's input: its reductions are sampled where `grid` says.
    ImageValue(std::shared_ptr<Image<float>> image, std::shared_ptr<ReductionGrid> grid)
        : image(std::move(image)), grid(std::move(grid))
    {
    }
    ImageValue(const ImageValue& other) = default;

    Image<float>* getImage() const { return image.get(); }
    const std::shared_ptr<Image<float>>& sharedImage() const { return image; }
    ReductionGrid* reductionGrid() const { return grid.get(); }

    int typeCode() const override { return Vrx::ImageType; }
    // "[IMAGE]", under the stream's field width and fill.
    std::ostream& print(std::ostream& os) const override;
    Value* clone() const override { return new ImageValue(*this); }
    void release() override
    {
        image.reset();
        grid.reset();
    }
    // Only the very same object: two values that show one image are still two values.
    bool equalsSameType(const Value& other) const override { return &other == this; }

private:
    std::shared_ptr<Image<float>> image;
    std::shared_ptr<ReductionGrid> grid;
};

} // namespace Corrig
