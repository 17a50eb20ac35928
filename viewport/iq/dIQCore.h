#pragma once
// The stain separation engine. It keeps the known stains (name and optical-density vector),
// the three stains currently chosen ("slots"), and the matrices that separate a pixel's
// optical density into the three stain concentrations and put it back together with changed
// concentration, boost, gain and replacement ("recolour") colours.
//
// Where the members are implemented:
//   dIQCore.cpp          construction, log, tables, stain list, slots, matrices, pseudo-inverse
//   dIQCoreStrip.cpp     adjustments, work buffers and the three renderings of a strip
//   dIQCoreMeasure.cpp   stain measurement
//   dIQCoreStains.cpp    built-in stains, the stain definitions file, stain list edits
//
// Every operation returns 1 on success and 0 on failure after an error message, unless noted.
// The engine has no lock: its owner lets one thread in at a time.
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewport/iq/IQTypes.h"
#include "viewport/iq/ImagePrimitives.h"
#include "viewport/iq/ParallelRanges.h"

namespace iqstrip {
struct ODBytes;
struct OneStainSearch;
struct Render;
struct Transmission;
}

// What a boost adds to the stained pixels of a plane: `textured` where the edge map exceeds the
// threshold, else `untextured`.
struct BoostTexture {
    const uint8_t* edges = nullptr;
    int threshold = 0;
    float textured = 0.0f;
    float untextured = 0.0f;

    float adjusted(float value, size_t i) const;
};

class dIQCore {
public:
    static constexpr double kStainVectorLength = 1.75;
    static constexpr int kAntilogEntries = 8000;
    static constexpr int kRecentSizes = 20;
    // Plane values at or below this are background: adjustments leave them alone.
    static constexpr float kStainedThreshold = 0.045f;
    static constexpr int kMeasureThreshold = 210;
    static constexpr const char* kNullStain = "Null";
    static constexpr const char* kNoMatch = "No Match";

    using Matrix = std::array<std::array<double, 3>, 3>;

    dIQCore();
    virtual ~dIQCore();
    dIQCore(const dIQCore&) = delete;
    dIQCore& operator=(const dIQCore&) = delete;

    void SetLogCallback(void* user, IQLogCallback callback);
    int LogInfo(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Always 0, so a failing operation can return it.
    int LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- Intensity and optical density ----
    int SetMaxIntensity(int maximum);
    int MaxIntensity() const { return maxIntensity_; }
    double ODFromIntensity(int v) const;
    // 255 / 10^od truncated and limited to 0..255.
    int ODToIntensity(double od) const;
    // 10^od from the antilog table with linear interpolation; 1 for od <= 0, not a number, or
    // 7.999 and above.
    double Antilog(double od) const;
    float odTable(int intensity) const { return odTable_[static_cast<size_t>(intensity & 255)]; }
    // The byte of maximum / Antilog(od) for any OD: the float quotient rounded (the rebuilt
    // colours) or the double quotient truncated (one stain alone).
    const iqstrip::ODBytes& odBytes(bool truncated) const { return truncated ? *truncatedBytes_ : *roundedBytes_; }

    // ---- Stain list and slots ----
    // Index of the first stain of exactly this name, or -1.
    int FindStain(std::string_view name) const;
    int GetStainNames(std::vector<std::string>& names) const;
    int GetStainOD(std::string_view name, double od[3]);
    const std::vector<StainRec>& stains() const { return stainList_; }
    const std::string& slotName(int slot) const { return slotNames_[static_cast<size_t>(slot)]; }
    int SetStainByName(int slot, const char* name);
    int SetRecStainRGB(int slot, int r, int g, int b);
    int ResetRecStainRGB();

    // ---- Adjustments (dIQCoreStrip.cpp) ----
    int SetConcentration(int c0, int c1, int c2);
    int SetBoost(int b0, int b1, int b2);
    // 1 when 0.25 <= gain <= 1.75, else 0 and the gain is kept (no message).
    int SetGain(double gain);
    double GetGain() const { return gain_; }
    int SetStainAdj(int slot, StainAdj& adjustment);
    int GetStainAdj(int slot, StainAdj& adjustment);
    int concentration(int slot) const { return concentration_[static_cast<size_t>(slot)]; }
    float concentrationOD(int slot) const { return concentrationOD_[static_cast<size_t>(slot)]; }
    int boost(int slot) const { return boost_[static_cast<size_t>(slot)]; }
    float boostOD(int slot) const { return boostOD_[static_cast<size_t>(slot)]; }

    // ---- Matrices ----
    int ConstructStainMatrix();
    // The pseudo-inverse of the transposed stain matrix into `inverse`; 0 (inverse unchanged)
    // on a numeric failure.
    int PseudoInverse(const Matrix& stainMatrix, Matrix& inverse);
    int SetChannelOrder(uint8_t order);
    uint8_t channelOrder() const { return channelOrder_; }
    bool matrixDirty() const { return matrixDirty_; }
    const Matrix& stainMatrix() const { return stainMatrix_; }
    const Matrix& inverseMatrix() const { return inverse_; }
    const Matrix& recolourMatrix() const { return recolourMatrix_; }
    std::array<int, 3> recolourColour(int slot) const { return recolour_[static_cast<size_t>(slot)]; }

    // ---- Strips (dIQCoreStrip.cpp) ----
    // Pixels are width x height x 3 bytes, rows packed, in the byte order `order` (1 = R, G, B;
    // 0 = B, G, R). With no output the input is overwritten.
    int Reconstruct(uint8_t* pixels, int width, int height, uint8_t* output, int order);
    int CombinePartial(int slotA, int slotB, uint8_t* pixels, int width, int height, uint8_t* output, int order);
    int ExtractStain(int slot, uint8_t* pixels, int width, int height, uint8_t* output, int order);
    // Adjusts plane `slot` of `planes` (plane s at s x width x height) by its concentration
    // and boost; uses the work buffers, which must hold width x height pixels.
    int StainProcessing(int slot, float* planes, int width, int height);
    int LinearScale(const float* plane, uint8_t* output, int width, int height);
    int AllocWorkBufs(int width, int height);
    void FreeWorkBufs();
    size_t workCapacity() const { return capacity_; }
    // The strip loops use the processor's vector units where it has them (the default); off,
    // every pixel takes the plain loops. Both give the same bytes.
    void setVectorised(bool on) { vectorised_ = on && iqkit::hasVectorUnits(); }
    bool vectorised() const { return vectorised_; }

    // ---- Measurement (dIQCoreMeasure.cpp) ----
    int MeasureStain(const uint8_t* pixels, int width, int height, int order, int colour[3], double od[3],
                     std::string& matchName, int centre[3]);
    int MeasStainByDomHue(const uint8_t* pixels, int width, int height, int order, int colour[3]);
    int MeasStainByMean(const uint8_t* pixels, int width, int height, int order, int threshold, int colour[3]);

    // ---- Stain list edits and the stain definitions file (dIQCoreStains.cpp) ----
    int AddStain(const char* name, int r, int g, int b);
    int DelStain(const char* name);
    int ReadStainXml();
    // 0 only when the file was due and could not be written.
    int WriteStainXml();
    // Adds the stains of the user's file that this engine lacks and did not delete.
    void MergeStainFile();
    void LoadBuiltInStains();
    bool stainsChanged() const { return stainsChanged_; }
    bool writeStainsOnExit() const { return writeStainsOnExit_; }

private:
    void BuildODTables();
    int byteOfOD(double od, bool truncated) const;
    void buildODBytes(iqstrip::ODBytes& bytes, bool truncated) const;
    void LoadStains();
    bool slotEmpty(int slot) const;
    bool isSlotName(std::string_view name) const;
    // The OD of an adjustment value: T[m - min(|v|, m)] with the sign of v.
    float adjustmentOD(int value) const;
    // Completes an empty third row and floors every element, as both matrices need.
    void completeAndFloor(Matrix& m, double longest) const;
    void vlog(bool error, const char* format, va_list args);
    // Shared by the three renderings: the listed slots' planes, adjusted and rebuilt; ExtractStain
    // truncates where the others round.
    int renderSlots(const int* slots, int count, uint8_t* pixels, int width, int height,
                    uint8_t* output, int order, bool truncate);
    int prepareMatrices(int order);
    // Makes r's rebuild a product of transmittances where it can (after r.unmix is filled).
    bool prepareTransmission(const int* slots, int count, iqstrip::Render& r);
    // Gives one stain alone its search for the wide loops where they can use it.
    void prepareOneStain(iqstrip::Render& r);
    // What a boost adds to a slot's stained pixels where they are textured, and where not.
    void boostODs(size_t slot, float& textured, float& untextured) const;
    // Smallest and largest value of a plane, the parts worked on at once.
    void minMaxOfPlane(const float* plane, size_t n, float& smallest, float& largest);
    // The texture of a boosted slot's plane whose value range is known (edge map of the plane
    // scaled to bytes, threshold mean + 1.5 sd), and its application: stained pixels get the
    // concentration, textured ones the boost as well.
    struct TextureInput {
        size_t slot = 0;
        const float* plane = nullptr;
        int width = 0, height = 0;
        float smallest = 0.0f, largest = 0.0f;
    };
    // The edge map of the rows that start in [begin, end), its sum and sum of squares added.
    void textureRange(const TextureInput& in, size_t begin, size_t end, uint64_t& sum, uint64_t& squares);
    BoostTexture textureOfSums(size_t slot, uint64_t sum, uint64_t squares, size_t n) const;
    BoostTexture textureOf(int slot, const float* plane, int width, int height, float smallest, float largest);
    void applyBoost(const BoostTexture& texture, float* plane, size_t n);

    uint8_t channelOrder_ = 1;
    bool matrixDirty_ = true;
    Matrix stainMatrix_{};
    Matrix inverse_{};
    std::array<std::array<int, 3>, 3> recolour_{};
    Matrix recolourMatrix_{};
    int maxIntensity_ = 255;
    double logMax_ = 0.0;
    std::array<float, 256> odTable_{};
    std::vector<float> antilog_;
    std::unique_ptr<iqstrip::ODBytes> roundedBytes_;
    std::unique_ptr<iqstrip::ODBytes> truncatedBytes_;
    IQLogCallback logCallback_ = nullptr;
    void* logUser_ = nullptr;
    double gain_ = 1.0;
    std::array<int, 3> concentration_{};
    std::array<float, 3> concentrationOD_{};
    std::array<int, 3> boost_{};
    std::array<float, 3> boostOD_{};
    // Work buffers: concentration planes (3 x n floats), the scaled plane and the edge map
    // (n bytes each), with the capacity n and a ring of the last requested sizes.
    std::unique_ptr<float[]> planes_;
    std::unique_ptr<uint8_t[]> scaled_;
    std::unique_ptr<uint8_t[]> edges_;
    size_t capacity_ = 0;
    // The rebuild's transmission tables, kept from strip to strip while the rendering is alike.
    std::unique_ptr<iqstrip::Transmission> transmission_;
    // The wide loops' search for one stain alone, and the colour and maximum it was made for.
    std::unique_ptr<iqstrip::OneStainSearch> oneStain_;
    std::vector<double> oneStainKey_;
    // The threads that share the passes over large strips, kept from strip to strip.
    std::unique_ptr<iqkit::RangeWorkers> workers_ = std::make_unique<iqkit::RangeWorkers>();
    bool vectorised_ = iqkit::hasVectorUnits();
    std::array<size_t, kRecentSizes> recent_{};
    int recentPosition_ = 0;
    std::array<std::string, 3> slotNames_;
    std::vector<StainRec> stainList_;
    bool writeStainsOnExit_ = false;
    bool stainsChanged_ = false;
    std::vector<std::string> deletedStains_;
    // The user's stain file could not be used: keep it as ".bak" before it is replaced.
    bool keepOldStainFile_ = false;
};

inline float BoostTexture::adjusted(float value, size_t i) const
{
    const float add = edges[i] > threshold ? textured : untextured;
    return value > dIQCore::kStainedThreshold ? value + add : value;
}

// Counts the byte values of one channel (0, 1 or 2) of a 3-byte-per-pixel image over a
// rectangle into 256 bins, zeroing them first unless `accumulate`. Returns 1.
int Histogram(const uint8_t* pixels, int imageWidth, int imageHeight, int left, int top, int width, int height,
              int bins[256], int channel, bool accumulate);
// The index of the fullest bin (the lowest among equals), or -1 when it holds no more than
// `minimum`. Returns 1.
int PeakBin(const int bins[256], int minimum, int& peak);
