#pragma once
// The members of a fused image as the fusion window edits them, and the texts of the fused-image
// commands of the navigation control (`DoFuseCmd`) that carry them: the adjustments of every
// member, one member's tone settings, histogram and display-curve requests, the thumbnail
// auto-contrast switch, and the readers of the replies.
#include <array>
#include <cstdint>
#include <vector>

#include <QString>

namespace adjust {

// One member of a fused image.
struct cFusion {
    QString Path;
    QString Name;
    QString Dye;
    QString desc;
    int32_t Id = 0;
    int32_t DefaultHue = -1;
    int32_t Channels = 1;
    int32_t FalseHue = -1;
    int32_t Brightness = 0;
    int32_t Contrast = 0;
    int32_t LowClip = 0;
    int32_t HighClip = 256;
    int32_t XOffset = 0;
    int32_t YOffset = 0;
    double GammaVal = 1.0;
    bool Visible = true;
    bool FalseColor = false;
    bool MakeGray = false;
    bool InvertColors = false;
};

namespace fuse {

inline constexpr int kMaxMembers = 12;
inline constexpr int kBins = 261;
using Curve = std::array<double, kBins>;

// The hues of the eight colour presets: red, magenta, violet, blue, cyan, green, yellow, orange.
inline constexpr std::array<int16_t, 8> kHuePresets{255, 220, 195, 171, 128, 86, 40, 20};

// The gamma value written as its shortest decimal form (1, 1.25, 0.3).
QString GammaText(double gamma);

QString SetAdjustmentsText(const std::vector<cFusion>& members);
QString SetBCGText(int member, const cFusion& fusion); // member: 1-based
QString GetHistoText(int member);
QString GetGammaText(int member);
QString ThumbAutoConText(bool on);

enum class Reply { Ok, Fail, InvalidXml };

// "GetMembers": the thumbnail auto-contrast flag and at most 12 members (appended to `into`).
Reply ParseMembers(const QString& reply, bool& autoConThumb, std::vector<cFusion>& into);
// The `bin` or `gam` values of a reply into `curve`, from entry 0; at most 261 are read and
// the entries beyond the reply's keep their values. A failed or unreadable reply changes nothing.
Reply ParseCurve(const QString& reply, const char* element, Curve& curve);

// The preset whose hue is within one of `hue` (the red preset also for hues 0 and 1); -1: none.
int FindHuePreset(int hue);
// The gamma of a slider position -19..20 and the position showing a gamma value. Positions
// above 0 step by 0.25 from 1.00; below 0 they fall evenly towards 0.145 so that the scale
// rises with the position.
double GammaOfPosition(int position);
int PositionOfGamma(double gamma);

} // namespace fuse
} // namespace adjust
