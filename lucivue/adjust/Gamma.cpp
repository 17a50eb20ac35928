#include "adjust/Gamma.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

#include <QFile>

#include "platform/ui/DialogService.h"

namespace adjust {

namespace {

// Curve files are a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxGammaFileBytes = 1 << 20;
constexpr int kTableEntries = 256;
constexpr int kTextNumbers = 3 * kTableEntries;

std::optional<QByteArray> readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.size() > kMaxGammaFileBytes)
        return std::nullopt;
    QByteArray bytes = file.read(kMaxGammaFileBytes + 1);
    if (bytes.size() > kMaxGammaFileBytes)
        return std::nullopt;
    return bytes;
}

uint16_t bigEndian16(const QByteArray& bytes, qsizetype at)
{
    return uint16_t((uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1]));
}

uint8_t clampToByte(double value)
{
    if (!std::isfinite(value))
        return 0;
    return uint8_t(std::clamp(std::nearbyint(value), 0.0, 255.0));
}

// A natural cubic spline through the points (x strictly increasing), held flat beyond the end
// points, sampled at 0 to 255.
gamma::Table interpolateCurve(const std::vector<QPointF>& points)
{
    gamma::Table table{};
    const size_t n = points.size();
    std::vector<double> second(n, 0.0);
    if (n > 2) {
        // Tridiagonal system for the second derivatives, natural ends.
        std::vector<double> u(n, 0.0);
        for (size_t i = 1; i + 1 < n; ++i) {
            const double sig = (points[i].x() - points[i - 1].x()) / (points[i + 1].x() - points[i - 1].x());
            const double p = sig * second[i - 1] + 2.0;
            second[i] = (sig - 1.0) / p;
            const double slopeRight = (points[i + 1].y() - points[i].y()) / (points[i + 1].x() - points[i].x());
            const double slopeLeft = (points[i].y() - points[i - 1].y()) / (points[i].x() - points[i - 1].x());
            u[i] = (6.0 * (slopeRight - slopeLeft) / (points[i + 1].x() - points[i - 1].x()) - sig * u[i - 1]) / p;
        }
        second[n - 1] = 0.0;
        for (size_t k = n - 1; k-- > 0;)
            second[k] = second[k] * second[k + 1] + u[k];
    }
    size_t segment = 0;
    for (int x = 0; x < kTableEntries; ++x) {
        if (x <= points.front().x()) {
            table[size_t(x)] = clampToByte(points.front().y());
            continue;
        }
        if (x >= points.back().x()) {
            table[size_t(x)] = clampToByte(points.back().y());
            continue;
        }
        while (segment + 1 < n && points[segment + 1].x() < x)
            ++segment;
        const QPointF& lo = points[segment];
        const QPointF& hi = points[segment + 1];
        const double h = hi.x() - lo.x();
        const double a = (hi.x() - x) / h;
        const double b = (x - lo.x()) / h;
        const double y = a * lo.y() + b * hi.y() +
                         ((a * a * a - a) * second[segment] + (b * b * b - b) * second[segment + 1]) * h * h / 6.0;
        table[size_t(x)] = clampToByte(y);
    }
    return table;
}

// The first curve of a binary curve file: big-endian 16-bit version, curve count, then per
// curve a point count and (output, input) pairs.
std::optional<std::vector<QPointF>> parseCurveFile(const QByteArray& bytes)
{
    if (bytes.size() < 6)
        return std::nullopt;
    const uint16_t curves = bigEndian16(bytes, 2);
    if (curves < 1)
        return std::nullopt;
    const uint16_t count = bigEndian16(bytes, 4);
    if (count < 2 || count > kTableEntries || bytes.size() < 6 + qsizetype(count) * 4)
        return std::nullopt;
    std::vector<QPointF> points;
    points.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const uint16_t output = bigEndian16(bytes, 6 + i * 4);
        const uint16_t input = bigEndian16(bytes, 8 + i * 4);
        if (output > 255 || input > 255)
            return std::nullopt;
        points.emplace_back(input, output);
    }
    std::sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    for (size_t i = 1; i < points.size(); ++i) {
        if (points[i].x() == points[i - 1].x())
            return std::nullopt;
    }
    return points;
}

// Exactly 768 numbers 0 to 255 (red, green, blue), separated by blanks, line breaks, commas or
// semicolons; read without regard to the user's locale.
std::optional<std::array<gamma::Table, 3>> parseTableText(const QByteArray& bytes)
{
    std::array<gamma::Table, 3> tables{};
    const std::string text = bytes.toStdString();
    const auto isSeparator = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';' || c == '\f' || c == '\v';
    };
    int count = 0;
    size_t at = 0;
    while (at < text.size()) {
        if (isSeparator(text[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !isSeparator(text[end]))
            ++end;
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, value);
        if (ec != std::errc() || ptr != text.data() + end || !std::isfinite(value))
            return std::nullopt;
        const double rounded = std::nearbyint(value);
        if (rounded < 0.0 || rounded > 255.0 || count >= kTextNumbers)
            return std::nullopt;
        tables[size_t(count / kTableEntries)][size_t(count % kTableEntries)] = uint8_t(rounded);
        ++count;
        at = end;
    }
    if (count != kTextNumbers)
        return std::nullopt;
    return tables;
}

gamma::Table identity()
{
    gamma::Table table{};
    for (int i = 0; i < kTableEntries; ++i)
        table[size_t(i)] = uint8_t(i);
    return table;
}

} // namespace

gamma::gamma()
{
    Reset();
}

void gamma::Reset()
{
    tables_.fill(identity());
    points_.clear();
}

bool gamma::LoadFromFile(const QString& path, ui::DialogService& dialogs)
{
    bool loaded = false;
    if (const std::optional<QByteArray> bytes = readSmallFile(path)) {
        if (path.endsWith(QLatin1String(".acv"), Qt::CaseInsensitive)) {
            if (std::optional<std::vector<QPointF>> points = parseCurveFile(*bytes)) {
                tables_.fill(interpolateCurve(*points));
                points_ = std::move(*points);
                loaded = true;
            }
        } else if (std::optional<std::array<Table, 3>> tables = parseTableText(*bytes)) {
            tables_ = *tables;
            points_.clear();
            loaded = true;
        }
    }
    if (!loaded)
        dialogs.message(QStringLiteral("Error loading gamma file '") + path + QStringLiteral("'"),
                        ui::MsgButtons::Ok, ui::MsgIcon::Critical);
    return loaded;
}

uint8_t gamma::GammaValue(int channel, int index) const
{
    if (channel < 0 || channel > 2 || index < 0 || index >= kTableEntries)
        return 0;
    return tables_[size_t(channel)][size_t(index)];
}

void gamma::setGammaValue(int channel, int index, uint8_t value)
{
    if (channel < 0 || channel > 2 || index < 0 || index >= kTableEntries)
        return;
    tables_[size_t(channel)][size_t(index)] = value;
}

gamma::Table gamma::GammaValues(int channel) const
{
    if (channel < 0 || channel > 2)
        return identity();
    return tables_[size_t(channel)];
}

} // namespace adjust
