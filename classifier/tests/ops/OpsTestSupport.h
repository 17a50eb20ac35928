#pragma once
// Helpers of the operator tests: images made in code, arguments owned by the test and handed
// to operators as borrowed pointers, calls by name that return the result image, and the
// message of the error a call raises.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/corrig/OpFunc.h"

namespace ops_test {

using Corrig::Image;
using Owned = std::unique_ptr<Vrx::Value>;

inline std::shared_ptr<Image<float>> makeImage(int w, int h, int bands,
                                               const std::function<float(int x, int y, int b)>& f)
{
    auto image = std::make_shared<Image<float>>(w, h, bands);
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image->getBand(b)[size_t(y) * size_t(w) + size_t(x)] = f(x, y, b);
    return image;
}
inline std::shared_ptr<Image<float>> constantImage(int w, int h, float v)
{
    return makeImage(w, h, 1, [v](int, int, int) { return v; });
}
inline float at(const Image<float>& image, int x, int y, int band = 0)
{
    return image.getBand(band)[size_t(y) * size_t(image.getWidth()) + size_t(x)];
}

inline Owned I(std::shared_ptr<Image<float>> image) { return std::make_unique<Corrig::ImageValue>(std::move(image)); }
inline Owned N(double x) { return std::make_unique<Vrx::NumberValue>(x); }

struct Args {
    template <class... T>
    explicit Args(T&&... values)
    {
        (owned.push_back(Owned(std::forward<T>(values))), ...);
    }
    std::vector<Vrx::Value*> raw() const
    {
        std::vector<Vrx::Value*> r;
        for (const auto& v : owned)
            r.push_back(v.get());
        return r;
    }
    std::vector<Owned> owned;
};

// Applies the operator by name and returns the result image.
template <class... T>
std::shared_ptr<Image<float>> run(const std::string& name, T&&... values)
{
    const Args args(std::forward<T>(values)...);
    Owned result(Corrig::OpFunc::applyByName(name, args.raw()));
    auto* image = dynamic_cast<Corrig::ImageValue*>(result.get());
    EXPECT_NE(image, nullptr) << name;
    return image ? image->sharedImage() : nullptr;
}

template <class E, class F>
std::string thrownMessage(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.message();
    } catch (const std::exception& e) {
        return std::string("<other exception> ") + e.what();
    }
    return "<nothing thrown>";
}

} // namespace ops_test
