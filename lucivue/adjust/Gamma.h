#pragma once
// Display curves of an image: one 256-entry byte table per colour channel (0 red, 1 green,
// 2 blue) and an optional list of curve points (input positions) from which the tables are
// rebuilt by straight lines. A point's output is the table entry at its input, per channel, so
// one list of positions serves all three channels. A new object holds the identity curves.
#include <array>
#include <cstdint>

#include <QString>

namespace ui {
class DialogService;
}

namespace adjust {

class gamma {
public:
    using Table = std::array<uint8_t, 256>;
    // The editor adds points only while fewer than this many exist; a binary curve file may
    // carry one more.
    static constexpr int16_t kCurvePointMax = 16;
    static constexpr int kCurvePointSlots = 17;

    gamma();

    // All three tables become the identity; the point count becomes 0 (the positions stay).
    void Reset();
    // The load first sets the point count to 0. A name ending exactly in ".acv" is read as a
    // binary curve file (its first curve, for all three channels); any other as text of 768
    // numbers (red, then green, then blue) separated by commas or line ends. A text with fewer
    // numbers answers false and changes nothing, without a message; any other failure (no file,
    // a number outside 0 to 255, a binary file that is short or has more than 17 points) shows
    // "Error loading gamma file '<path>'" through `dialogs`, changes nothing and answers false.
    bool LoadFromFile(const QString& path, ui::DialogService& dialogs);
    // Writes the tables as 768 lines ended by CR LF; false with `error` set when the file could
    // not be written (an existing file is then left as it was).
    bool WriteToFile(const QString& path, QString* error = nullptr) const;

    // Out-of-range channels or indexes read 0 and are not written.
    uint8_t GammaValue(int channel, int index) const;
    void setGammaValue(int channel, int index, uint8_t value);
    // The channel's 256 entries; the identity for an unknown channel.
    Table GammaValues(int channel) const;
    void setGammaValues(int channel, const Table& table);

    int16_t CurvePointCount() const { return pointCount_; }
    void setCurvePointCount(int16_t count);
    // Point positions 0 to 16; others read 0 and are not written.
    int16_t CurvePoint(int index) const;
    void setCurvePoint(int index, int16_t position);
    static int16_t CurvePointMax() { return kCurvePointMax; }

    // The mean offset from the identity over the selected channels (0 all, 1 red, 2 green,
    // 3 blue; other selectors are taken as 0).
    double CalculateBrightness(int16_t selector) const;
    // The slope measure of the selected channels around the middle input, for the rounded
    // brightness `brightness`; clipped entries (0, 255) are left out, and 0 when nothing is left.
    double CalculateContrast(int16_t selector, double brightness) const;
    // Rebuilds all three tables with straight lines between consecutive points.
    void CalculateCurve();

    bool operator==(const gamma& other) const = default;

private:
    std::array<Table, 3> tables_{};
    std::array<int16_t, kCurvePointSlots> points_{};
    int16_t pointCount_ = 0;
};

} // namespace adjust
