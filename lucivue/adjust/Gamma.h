#pragma once
// Display curves of an image: one 256-entry byte table per colour channel (0 red, 1 green,
// 2 blue) and the curve points they were made from. A new object holds the identity curves.
#include <array>
#include <cstdint>
#include <vector>

#include <QPointF>
#include <QString>

namespace ui {
class DialogService;
}

namespace adjust {

class gamma {
public:
    using Table = std::array<uint8_t, 256>;

    gamma();

    // All three tables become the identity (entry = index); the curve points are cleared.
    void Reset();
    // A name ending in ".acv" is read as a binary curve file (its first curve, for all three
    // channels); any other as text of 3 x 256 numbers (red, then green, then blue). On failure
    // the tables are unchanged, the error box "Error loading gamma file '<path>'" is shown
    // through `dialogs` and the answer is false.
    bool LoadFromFile(const QString& path, ui::DialogService& dialogs);

    // Out-of-range channels or indexes read 0 and are not written.
    uint8_t GammaValue(int channel, int index) const;
    void setGammaValue(int channel, int index, uint8_t value);
    // The channel's 256 entries; the identity for an unknown channel.
    Table GammaValues(int channel) const;

    const std::vector<QPointF>& points() const { return points_; }

private:
    std::array<Table, 3> tables_{};
    std::vector<QPointF> points_;
};

} // namespace adjust
