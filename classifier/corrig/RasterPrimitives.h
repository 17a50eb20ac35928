#pragma once
// Primitives of the cell segmentation on single-band float rasters of width x height values in
// row order: grey-level reconstruction and h-maxima, labelling of regions and of regional
// maxima, city-block distance, label growing and a moving average. Propagation runs wave by
// wave over frontier lists with 4-connectivity. Labels are whole numbers stored as floats,
// 0 meaning none. The distance and growing primitives propagate through the interior and fill
// the one-pixel edge afterwards; a raster below 3 x 3 has no interior and is all edge.
#include <cstdint>
#include <vector>

namespace Corrig {

// Raises the marker along 4-connected paths as far as the mask allows. A pixel a wave reaches
// takes the largest value offered to it clipped to the mask there, so a marker at or below the
// mask is never lowered, and one above it is brought down to the mask where a wave reaches it.
void reconstructByDilation(const float* mask, float* marker, int32_t width, int32_t height);
void hMaxTransform(const float* image, float* out, int32_t width, int32_t height, float h);
// The 4-connected regions of values above 0, numbered in raster order of their first pixel.
void labelConnectedRegions(const float* image, float* labels, int32_t width, int32_t height, int32_t& count);
// The plateaus all of whose outside 4-neighbours are strictly lower.
void labelRegionalMaxima(const float* image, float* labels, int32_t width, int32_t height, int32_t& count);
void cityBlockDistance(const float* labels, float* distance, int32_t width, int32_t height);
// Unlabelled pixels take the nearest label; at equal distance the larger label.
void growLabels(const float* labels, float* grown, int32_t width, int32_t height);
// Moving average of 2r + 1 samples, cut off at the edges; src and dst may be one buffer.
void boxSmooth(const float* src, float* dst, int32_t width, int32_t height, int32_t radius);

// Bright cells: h-maxima seeds, a priority flood with one-pixel divides, a threshold per
// region and reconstruction from the seeds. Count is the number of seeds.
void segmentCells(const float* image, float* labels, int32_t width, int32_t height, float hValue,
                  float thresholdFactor, int32_t& count);

// The m-th harmonic of a traced boundary profile relative to its sum: the angles are formed in
// double precision from twice single-precision pi, the three running sums rounded to single
// precision at every step. A profile that sums to 0 measures nothing and gives 0.
float boundaryHarmonic(const std::vector<float>& profile, int m);

// The contrast of a cell's mean against the mean of the rest of its zone, (ring − cell) /
// (ring + cell): the sum rounded to single precision, the difference and the quotient formed in
// double precision. 0 when the sum is 0.
float zoneContrast(float cellMean, float ringMean);

// Paints every pixel with a measurement of the cell whose zone it lies in.
void computeCellFeatures(const float* input, float* output, int32_t width, int32_t height, int32_t invert,
                         int32_t inputSmoothing, float hValue, float thresholdFactor, int32_t featureNumber,
                         int32_t outputSmoothing);

} // namespace Corrig
