/*
 * Trains normalizers on tiny one-row images and checks the minimum and maximum kept for each band,
 * the in-place rescaling, the refusals and the stored text. analyze() collects ranges over
 * successive images, and renormalize() then maps each band's range onto the target range, 0 to 1
 * unless restored text says otherwise. Training therefore has to come before rescaling, and the
 * band count of the first image binds the later ones until reset(). Several cases look at the
 * state after an exception, because what a failed call leaves behind is part of the contract.
 */
#include <cmath>

#include "classifier/corrig/ImageNormalizer.h"
#include "classifier/tests/ClassifierTestSupport.h"
#include "classifier/tests/corrig/CorrigTestSupport.h"

using namespace classifier_test;
using Corrig::FloatImage;
using Corrig::ImageNormalizer;

namespace {

// Each inner vector becomes one band of a one-row image. The width comes from the first vector, so
// there must be at least one band and no later band may be longer, or the loop would write past
// its row.
FloatImage bandsOf(const std::vector<std::vector<float>>& bands)
{
    FloatImage image(int(bands[0].size()), 1, int(bands.size()));
    for (size_t b = 0; b < bands.size(); ++b)
        for (size_t i = 0; i < bands[b].size(); ++i)
            image.getBand(int(b))[i] = bands[b][i];
    return image;
}

std::vector<float> band0(const FloatImage& image)
{
    return std::vector<float>(image.getBand(0), image.getBand(0) + image.getWidth());
}

const std::string kIncompatible = "ImageNormalizer::analyze() invoked with image that has incompatible number of bands";

} // namespace

TEST(CorrigImageNormalizer, MeasuresWidensAndRescalesWithClamping)
{
    ImageNormalizer n;
    const FloatImage first = bandsOf({{0, 10, 4}, {3, 3, 3}, {-1, 2, 1}});
    // Band 0 holds 0, 10, 4 and so yields the range (0, 10): the extremes count, not the first and
    // last pixel.
    n.analyze(&first);
    ASSERT_EQ(n.getNumBands(), 3);
    EXPECT_EQ(n.getBandRanges()[0], std::make_pair(0.f, 10.f));
    EXPECT_EQ(n.getBandRanges()[2], std::make_pair(-1.f, 2.f));

    FloatImage pixels = bandsOf({{0, 5, 10, 15, -1}, {3, 3.5, 4, 1, 3}, {0, 0, 0, 0, 0}});
    // With range (0, 10), 5 becomes 0.5, while 15 and -1 fall outside and clamp to 1 and 0.
    n.renormalize(&pixels);
    EXPECT_EQ(band0(pixels), (std::vector<float>{0, 0.5f, 1, 1, 0}));
    // A band constant during training shifts by its value and clamps.
    EXPECT_EQ(pixels.getBand(1)[0], 0.f);
    // Band 1 was 3 throughout, so there is no width to divide by: 3.5 - 3 gives 0.5, and 1 - 3 =
    // -2 clamps to 0.
    EXPECT_EQ(pixels.getBand(1)[1], 0.5f);
    EXPECT_EQ(pixels.getBand(1)[2], 1.f);
    EXPECT_EQ(pixels.getBand(1)[3], 0.f);

    // Only the band count has to match; this image is two pixels wide where the first had three.
    // Its -5 lowers the minimum of band 0, while its 3 leaves the maximum at 10.
    const FloatImage second = bandsOf({{-5, 3}, {3, 3}, {0, 0}});
    n.analyze(&second);
    EXPECT_EQ(n.getBandRanges()[0], std::make_pair(-5.f, 10.f));

    const FloatImage twoBands = bandsOf({{100}, {100}});
    EXPECT_EQ(thrownMessage<Fenwar::UnexpectedException>([&] { n.analyze(&twoBands); }), kIncompatible);
    // Had the refused image been measured before the band check, its 100 would now be the maximum.
    EXPECT_EQ(n.getBandRanges()[0], std::make_pair(-5.f, 10.f));
    EXPECT_EQ(thrownMessage<Fenwar::UnexpectedException>([&] { n.analyze(nullptr); }),
              "ImageNormalizer::analyze() invoked with null pointer");
    n.reset();
    n.analyze(&twoBands);
    EXPECT_EQ(n.getNumBands(), 2);
}

TEST(CorrigImageNormalizer, NaNPixelsNeitherSeedNorWidenARange)
{
    ImageNormalizer n;
    // Comparisons with NaN are false, so a NaN taken as the starting minimum or maximum would
    // never be replaced. The leading NaN tests that.
    const FloatImage image = bandsOf({{NAN, 4, NAN, 2, 9}});
    n.analyze(&image);
    EXPECT_EQ(n.getBandRanges()[0], std::make_pair(2.f, 9.f));
    FloatImage pixels = bandsOf({{NAN, 5.5f}});
    // (5.5 - 2) / (9 - 2) = 0.5, and the NaN must come through the clamping as NaN instead of
    // turning into a limit.
    n.renormalize(&pixels);
    EXPECT_TRUE(std::isnan(pixels.getBand(0)[0]));
    EXPECT_EQ(pixels.getBand(0)[1], 0.5f);

    // A first image without a number in the band, or without pixels, leaves the range to the
    // next image that has one.
    for (const FloatImage& first : {bandsOf({{NAN, NAN}}), FloatImage(0, 1, 1)}) {
        ImageNormalizer later;
        later.analyze(&first);
        const FloatImage numbers = bandsOf({{3, 7}});
        later.analyze(&numbers);
        EXPECT_EQ(later.getBandRanges()[0], std::make_pair(3.f, 7.f));
    }
}

TEST(CorrigImageNormalizer, RescalingRefusals)
{
    ImageNormalizer fresh;
    FloatImage one = bandsOf({{1, 2}});
    EXPECT_EQ(thrownMessage<Fenwar::FatalException>([&] { fresh.renormalize(&one); }),
              "ImageNormalizer does not match number of bands in image\nin call to ImageNormalizer::renormalize()");
    // An empty list has no image that could mismatch, so even an untrained normalizer accepts it.
    std::vector<FloatImage*> none;
    fresh.renormalize(none);

    ImageNormalizer n;
    const FloatImage measured = bandsOf({{0, 10}, {0, 10}});
    n.analyze(&measured);
    FloatImage a = bandsOf({{5}, {5}});
    FloatImage b = bandsOf({{5}});
    std::vector<FloatImage*> list{&a, &b};
    EXPECT_EQ(thrownMessage<Fenwar::FatalException>([&] { n.renormalize(list); }),
              "Not all images have same number of bands in call to\nImageNormalizer::renormalize()");
    // The band check runs image by image: a was already rescaled (5 / 10 = 0.5) when b was
    // refused. A caller that catches this exception holds a partly converted list.
    EXPECT_EQ(a.getBand(0)[0], 0.5f);
    EXPECT_EQ(b.getBand(0)[0], 5.f);

    // A virtual image is refused before any of its pixels change.
    FloatImage source = bandsOf({{5}, {5}});
    // The view shares the pixels of source, so a write through it would show up in source below.
    FloatImage view(source, 0, true);
    ImageNormalizer single;
    const FloatImage oneBand = bandsOf({{0, 10}});
    single.analyze(&oneBand);
    EXPECT_THROW(single.renormalize(&view), Fenwar::UnexpectedException);
    EXPECT_EQ(source.getBand(0)[0], 5.f);

    // An empty target range is refused even for an empty list.
    const std::string degenerate = "\n<obj id=\"ImageNormalizer\">0 1 1 \n</obj>";
    ImageNormalizer flat;
    // The stored numbers are the band count, the target minimum and the target maximum, followed
    // by a pair for each band. This text has no bands and a target range from 1 to 1.
    restoreFrom(flat, degenerate);
    EXPECT_EQ(thrownMessage<Fenwar::FatalException>([&] { flat.renormalize(none); }),
              "ImageNormalizer called with minValue == maxValue!");
}

TEST(CorrigImageNormalizer, StoredFormRoundsToSixDigitsInAnyLocale)
{
    // German number formatting uses a decimal comma, which would break the stored form if the
    // writer or reader followed the locale.
    GermanLocale german;
    REQUIRE_GERMAN_LOCALE(german);
    const ImageNormalizer fresh;
    const std::string freshText = recorded(fresh);
    EXPECT_NE(freshText.find(">0 0 1 "), std::string::npos) << freshText;

    ImageNormalizer n;
    // Both values need more than six significant digits, so the text gets 0.123457 and 2e+06.
    const FloatImage image = bandsOf({{0.1234567f, 2000000.f}});
    n.analyze(&image);
    const std::string text = recorded(n);
    EXPECT_NE(text.find(">1 0 1 0.123457 2e+06 "), std::string::npos) << text;
    ImageNormalizer back;
    restoreFrom(back, text);
    EXPECT_EQ(back.getNumBands(), 1);
    // The restored range is the rounded one, not the measured 0.1234567, so a stored normalizer
    // can differ slightly from the one that wrote it.
    EXPECT_EQ(back.getBandRanges()[0].first, 0.123457f);
    EXPECT_EQ(back.getBandRanges()[0].second, 2e6f);
    ImageNormalizer empty;
    restoreFrom(empty, freshText);
    EXPECT_EQ(empty.getNumBands(), 0);
    EXPECT_EQ(empty.getMaxValue(), 1.f);
}

TEST(CorrigImageNormalizer, DamagedBandCountsAreRefusedAndChangeNothing)
{
    ImageNormalizer n;
    const FloatImage image = bandsOf({{1, 3}});
    n.analyze(&image);
    // Only the pair 5 6 follows the target range, which fits a count of 1. A count of 3 would need
    // six numbers, and 1x has trailing text after a valid digit.
    for (const std::string count : {"-1", "2147483647", "3", "1x"}) {
        SCOPED_TRACE(count);
        const std::string body = "\n<obj id=\"ImageNormalizer\">" + count + " 0 1 5 6 \n</obj>";
        EXPECT_THROW(restoreFrom(n, body), Fenwar::IOException);
        // The old range (1, 3) must survive, so the numbers read may not reach the object until
        // the whole text has proved good.
        EXPECT_EQ(n.getNumBands(), 1);
        EXPECT_EQ(n.getBandRanges()[0], std::make_pair(1.f, 3.f));
    }
    EXPECT_THROW(restoreFrom(n, "\n<obj id=\"Other\">0 0 1 \n</obj>"), Fenwar::IOException);
}
