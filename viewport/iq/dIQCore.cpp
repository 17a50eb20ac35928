#include "viewport/iq/dIQCore.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "platform/Numbers.h"
#include "viewport/iq/IQLog.h"
#include "viewport/iq/SingularValues.h"
#include "viewport/iq/StripRender.h"
#include "platform/Text.h"

namespace {

constexpr const char* kPrefix = " dIQCore: ";
// A singular value at or below this share of the largest counts as zero.
constexpr float kSingularDrop = 0.0001f;
// Matrix elements at or below this are raised to it, so no stain is ever fully absent from a
// channel and the unmixing stays well defined.
constexpr double kFloor = 0.001;

} // namespace

dIQCore::dIQCore()
    : roundedBytes_(std::make_unique<iqstrip::ODBytes>()), truncatedBytes_(std::make_unique<iqstrip::ODBytes>()),
      transmission_(std::make_unique<iqstrip::Transmission>()), oneStain_(std::make_unique<iqstrip::OneStainSearch>())
{
    SetMaxIntensity(255);
    LoadStains();
}

dIQCore::~dIQCore()
{
    WriteStainXml();
    FreeWorkBufs();
}

// ---- Log ----

void dIQCore::SetLogCallback(void* user, IQLogCallback callback)
{
    logUser_ = user;
    logCallback_ = callback;
}

void dIQCore::vlog(bool, const char* format, va_list args)
{
    iqLogV(logCallback_, logUser_, kPrefix, format, args);
}

int dIQCore::LogInfo(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vlog(false, format, args);
    va_end(args);
    return 1;
}

int dIQCore::LogError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vlog(true, format, args);
    va_end(args);
    return 0;
}

// ---- Intensity and optical density ----

int dIQCore::SetMaxIntensity(int maximum)
{
    maxIntensity_ = std::clamp(maximum, 0, 255);
    logMax_ = std::log10(double(maxIntensity_));
    BuildODTables();
    return 1;
}

void dIQCore::BuildODTables()
{
    for (int i = 0; i < 256; ++i)
        odTable_[size_t(i)] = i < maxIntensity_ ? float(ODFromIntensity(i)) : 0.0f;
    antilog_.resize(kAntilogEntries);
    for (int j = 0; j < kAntilogEntries; ++j)
        antilog_[size_t(j)] = float(std::pow(10.0, j / 1000.0));
    buildODBytes(*roundedBytes_, false);
    buildODBytes(*truncatedBytes_, true);
    oneStainKey_.clear(); // made from the bytes of the old maximum
}

// maximum / Antilog(od) as the renderings write it: the float quotient rounded to nearest
// (limited to 0..255), or the double quotient truncated.
int dIQCore::byteOfOD(double od, bool truncated) const
{
    const double attenuation = Antilog(od);
    if (truncated)
        return int(double(maxIntensity_) / attenuation);
    const float v = float(maxIntensity_) / float(attenuation);
    return !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : int(std::lrint(v));
}

void dIQCore::buildODBytes(iqstrip::ODBytes& bytes, bool truncated) const
{
    bytes.outside = uint8_t(byteOfOD(0.0, truncated));
    // The ODs in the antilog's range, as the ordered bit patterns of positive doubles.
    const auto bitsOf = [](double od) {
        uint64_t bits;
        std::memcpy(&bits, &od, sizeof bits);
        return bits;
    };
    const auto odOf = [](uint64_t bits) {
        double od;
        std::memcpy(&od, &bits, sizeof od);
        return od;
    };
    // From the smallest positive double to the largest OD the antilog takes from its table.
    const uint64_t first = 1;
    uint64_t last = bitsOf(double(iqstrip::ODBytes::kGuessSteps) / 1000.0);
    while (odOf(last) * 1000.0 >= iqstrip::ODBytes::kGuessSteps)
        --last;
    bytes.below[0] = std::numeric_limits<double>::infinity();
    for (int b = 1; b <= 256; ++b) {
        double& below = bytes.below[b];
        if (b > 255 || byteOfOD(odOf(last), truncated) >= b) {
            below = b > byteOfOD(odOf(first), truncated) ? -std::numeric_limits<double>::infinity()
                                                          : std::numeric_limits<double>::infinity();
            continue;
        }
        if (byteOfOD(odOf(first), truncated) < b) {
            below = odOf(first);
            continue;
        }
        // The first OD whose byte is below b: the byte only falls as the OD grows.
        uint64_t low = first, high = last; // byte(low) >= b > byte(high)
        while (high - low > 1) {
            const uint64_t middle = low + (high - low) / 2;
            (byteOfOD(odOf(middle), truncated) >= b ? low : high) = middle;
        }
        below = odOf(high);
    }
    for (int e = 0; e < iqstrip::ODBytes::kGuessSteps; ++e)
        bytes.guess[e] = uint8_t(byteOfOD(e / 1000.0, truncated));
}

double dIQCore::ODFromIntensity(int v) const
{
    return v <= 0 ? logMax_ : logMax_ - std::log10(double(v));
}

int dIQCore::ODToIntensity(double od) const
{
    const double v = double(maxIntensity_) / std::pow(10.0, od);
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return int(v);
}

double dIQCore::Antilog(double od) const
{
    if (!(od > 0.0))
        return 1.0;
    const double scaled = od * 1000.0;
    if (scaled >= kAntilogEntries - 1)
        return 1.0;
    const int e = int(scaled);
    const double f = scaled - e;
    return (1.0 - f) * antilog_[size_t(e)] + f * antilog_[size_t(e) + 1];
}

// ---- Stain list and slots ----

int dIQCore::FindStain(std::string_view name) const
{
    for (size_t i = 0; i < stainList_.size(); ++i)
        if (stainList_[i].name == name)
            return int(i);
    return -1;
}

int dIQCore::GetStainNames(std::vector<std::string>& names) const
{
    names.clear();
    for (const StainRec& s : stainList_)
        names.push_back(s.name);
    return 1;
}

int dIQCore::GetStainOD(std::string_view name, double od[3])
{
    const int i = FindStain(name);
    if (i < 0)
        return LogError("%s Unknown stain name '%s'", "GetStainOD: ", std::string(name).c_str());
    const StainRec& s = stainList_[size_t(i)];
    od[0] = s.ODr;
    od[1] = s.ODg;
    od[2] = s.ODb;
    return 1;
}

bool dIQCore::slotEmpty(int slot) const
{
    return platform::iequals(slotNames_[size_t(slot)], kNullStain);
}

bool dIQCore::isSlotName(std::string_view name) const
{
    return std::any_of(slotNames_.begin(), slotNames_.end(),
                       [&](const std::string& slot) { return platform::iequals(slot, name); });
}

int dIQCore::SetStainByName(int slot, const char* name)
{
    constexpr const char* prefix = "SetStainByName: ";
    if (!name)
        return LogError("%s Null stain name", prefix);
    if (slot < 0 || slot > 2)
        return LogError("%s Illegal stain number", prefix);
    // An empty slot is "null" in any case and always stored as the list's closing "Null".
    const bool empty = platform::iequals(name, kNullStain);
    if (!empty && FindStain(name) < 0)
        return LogError("%s Unknown stain name '%s'", prefix, name);
    slotNames_[size_t(slot)] = empty ? kNullStain : name;
    matrixDirty_ = true;
    return 1;
}

int dIQCore::SetRecStainRGB(int slot, int r, int g, int b)
{
    if (slot < 0 || slot > 2)
        return LogError("SetRecStainRGB: Illegal stain number");
    recolour_[size_t(slot)] = slotEmpty(slot) ? std::array<int, 3>{255, 255, 255} : std::array<int, 3>{r, g, b};
    matrixDirty_ = true;
    return 1;
}

int dIQCore::ResetRecStainRGB()
{
    for (int slot = 0; slot < 3; ++slot) {
        const int i = FindStain(slotNames_[size_t(slot)]);
        if (i < 0)
            continue; // a slot without its stain keeps its colour
        const StainRec& s = stainList_[size_t(i)];
        recolour_[size_t(slot)] = {ODToIntensity(s.ODr), ODToIntensity(s.ODg), ODToIntensity(s.ODb)};
    }
    matrixDirty_ = true;
    return 1;
}

// ---- Matrices ----

void dIQCore::completeAndFloor(Matrix& m, double longest) const
{
    if (slotEmpty(2)) {
        // The empty third slot takes up whatever density the two stains leave in a channel.
        for (size_t c = 0; c < 3; ++c) {
            const double q = m[0][c] * m[0][c] + m[1][c] * m[1][c];
            if (longest >= q)
                m[2][c] = std::sqrt(longest - q);
        }
    }
    for (auto& row : m)
        for (double& v : row)
            if (!(v > kFloor))
                v = kFloor;
}

int dIQCore::ConstructStainMatrix()
{
    if (!matrixDirty_)
        return 1;
    Matrix m{};
    double longest = 0.0;
    for (int s = 0; s < 3; ++s) {
        const int i = FindStain(slotNames_[size_t(s)]);
        if (i < 0)
            return LogError("%s: Do not have a stain profile for %s", "ConstructStainMatrix: ",
                            slotNames_[size_t(s)].c_str());
        const StainRec& stain = stainList_[size_t(i)];
        m[size_t(s)] = {stain.ODr, stain.ODg, stain.ODb};
        longest = std::max(longest, std::sqrt(stain.ODr * stain.ODr + stain.ODg * stain.ODg + stain.ODb * stain.ODb));
    }
    completeAndFloor(m, longest);
    Matrix inverse = inverse_;
    if (!PseudoInverse(m, inverse))
        return 0;

    Matrix r{};
    double longestRecolour = 0.0;
    for (size_t s = 0; s < 3; ++s) {
        double square = 0.0;
        for (size_t c = 0; c < 3; ++c) {
            r[s][c] = ODFromIntensity(recolour_[s][c]);
            square += r[s][c] * r[s][c];
        }
        longestRecolour = std::max(longestRecolour, std::sqrt(square));
    }
    completeAndFloor(r, longestRecolour);

    // The new matrices follow R, G, B byte order until a strip asks for another.
    stainMatrix_ = m;
    inverse_ = inverse;
    recolourMatrix_ = r;
    channelOrder_ = 1;
    matrixDirty_ = false;
    return 1;
}

int dIQCore::PseudoInverse(const Matrix& stainMatrix, Matrix& inverse)
{
    // One column per stain: optical density = A x concentrations; A = U W V-transposed.
    iqsvd::Matrix3 u{};
    for (size_t c = 0; c < 3; ++c)
        for (size_t s = 0; s < 3; ++s)
            u[c][s] = float(stainMatrix[s][c]);
    iqsvd::Vector3 w{};
    iqsvd::Matrix3 v{};
    if (!iqsvd::decompose(u, w, v))
        return LogError("%s", "no convergence in 30 svdcmp iterations");
    const float wmax = std::max({w[0], w[1], w[2]});
    Matrix result{};
    for (size_t s = 0; s < 3; ++s)
        for (size_t c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (size_t l = 0; l < 3; ++l)
                if (wmax > 0.0f && float(w[l] / wmax) > kSingularDrop)
                    sum += double(v[s][l]) * double(u[c][l]) / double(w[l]);
            result[s][c] = sum;
        }
    inverse = result;
    return 1;
}

int dIQCore::SetChannelOrder(uint8_t order)
{
    if (order == channelOrder_)
        return 1;
    Matrix m = stainMatrix_;
    Matrix r = recolourMatrix_;
    for (size_t s = 0; s < 3; ++s) {
        std::swap(m[s][0], m[s][2]);
        std::swap(r[s][0], r[s][2]);
    }
    Matrix inverse = inverse_;
    if (!PseudoInverse(m, inverse))
        return 0;
    stainMatrix_ = m;
    recolourMatrix_ = r;
    inverse_ = inverse;
    channelOrder_ = order;
    return 1;
}
