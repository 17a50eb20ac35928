// The read-ahead of the analysis walk hands over the view it composed only when it is the view
// asked for, with the pixels the run's own client composes there.
#include "client/cKov.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "zeltobjects/host/cViewReadAhead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

class ViewReadAhead : public fixture::TempEnvTest {};

std::unique_ptr<uint8_t[]> composed(cKov& client, int viewX, int viewY, int x, int y, int width, int height)
{
    client.SetViewXY(viewX, viewY);
    std::unique_ptr<uint8_t[]> pixels;
    if (!client.GetViewBitmap(pixels, x, y, width, height, false, true))
        return nullptr;
    return pixels;
}

TEST_F(ViewReadAhead, HandsOverTheViewItReadOnlyWhenItIsTheOneAskedFor)
{
    fixture::SlidePlan plan;
    plan.width = 1500;
    plan.height = 900;
    plan.levels = 2;
    plan.compression = fixture::TiffCompression::Jpeg;
    const auto slide = env.path("slide.tif");
    ASSERT_TRUE(fixture::writeSlide(slide, plan));
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(slide.c_str(), 1));
    client.SetView(0, 0, 400, 300, 1.0, 1.0, 0.0, 0);
    cKov reference(0, 64LL << 20);
    ASSERT_TRUE(reference.OpenFile(slide.c_str(), 1));
    reference.SetView(0, 0, 400, 300, 1.0, 1.0, 0.0, 0);

    cViewReadAhead readAhead;
    struct Case {
        int viewX, viewY, x, y, width, height;
    };
    // Plain views, one with a margin round it, and one reaching past the image's edge.
    for (const Case c : {Case{400, 0, 0, 0, 400, 300}, Case{800, 300, -5, -5, 410, 310}, Case{1200, 600, 0, 0, 400, 300}}) {
        SCOPED_TRACE(c.viewX);
        const size_t bytes = size_t(c.width) * c.height * 3;
        readAhead.start(client, c.viewX, c.viewY, c.x, c.y, c.width, c.height);
        // Another rectangle of that view, or another view, is not handed over.
        EXPECT_EQ(readAhead.take(client, c.viewX, c.viewY, c.x, c.y, c.width - 1, c.height), nullptr);
        readAhead.start(client, c.viewX, c.viewY, c.x, c.y, c.width, c.height);
        EXPECT_EQ(readAhead.take(client, c.viewX + 1, c.viewY, c.x, c.y, c.width, c.height), nullptr);
        readAhead.start(client, c.viewX, c.viewY, c.x, c.y, c.width, c.height);
        EXPECT_TRUE(readAhead.isReading(client, c.viewX, c.viewY, c.x, c.y, c.width, c.height));
        EXPECT_FALSE(readAhead.isReading(client, c.viewX, c.viewY + 1, c.x, c.y, c.width, c.height));
        // Asking for another view leaves the read alone: it is still handed over afterwards.
        EXPECT_EQ(readAhead.take(client, c.viewX, c.viewY + 1, c.x, c.y, c.width, c.height), nullptr);
        std::unique_ptr<uint8_t[]> taken = readAhead.take(client, c.viewX, c.viewY, c.x, c.y, c.width, c.height);
        ASSERT_NE(taken, nullptr);
        EXPECT_FALSE(readAhead.isReading(client, c.viewX, c.viewY, c.x, c.y, c.width, c.height));
        std::unique_ptr<uint8_t[]> own = composed(reference, c.viewX, c.viewY, c.x, c.y, c.width, c.height);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(std::memcmp(taken.get(), own.get(), bytes), 0);
        // Handed over once.
        EXPECT_EQ(readAhead.take(client, c.viewX, c.viewY, c.x, c.y, c.width, c.height), nullptr);
    }
    // A view read ahead at another zoom is not the view asked for now.
    readAhead.start(client, 400, 0, 0, 0, 400, 300);
    client.SetView(0, 0, 400, 300, 0.5, 0.5, 0.0, 0);
    EXPECT_EQ(readAhead.take(client, 400, 0, 0, 0, 400, 300), nullptr);
}

} // namespace
