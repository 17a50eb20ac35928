/*
 * Holds the three channel tables of a display curve, loads them from a text or a binary curve
 * file, writes them as text and measures how far they depart from the identity. Both file readers
 * parse into local storage first, so the tables change only once the whole file has been accepted.
 * Curve points store input positions alone; their outputs are the table entries at those
 * positions, which is why the entries must be set before CalculateCurve draws the lines between
 * them.
 */
#include "adjust/Gamma.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <QFile>
#include <QSaveFile>

#include "platform/ui/DialogService.h"

namespace adjust {

namespace {

// Curve files are a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxGammaFileBytes = 1 << 20;
constexpr int kTableEntries = 256;
constexpr int kTextNumbers = 3 * kTableEntries;

std::optional<QByteArray> readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than the limit is requested, so an oversized file shows itself without being
    // read whole.
    QByteArray bytes = file.read(kMaxGammaFileBytes + 1);
    if (bytes.size() > kMaxGammaFileBytes)
        return std::nullopt;
    return bytes;
}

gamma::Table identity()
{
    gamma::Table table{};
    for (int i = 0; i < kTableEntries; ++i)
        table[size_t(i)] = uint8_t(i);
    return table;
}

// Halves go to the even neighbour (the default rounding mode).
double roundEven(double value)
{
    return std::nearbyint(value);
}

// Drops spaces and tabs only; line ends never reach it because the parser already splits on them.
std::string_view trimmed(std::string_view field)
{
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
        field.remove_prefix(1);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
        field.remove_suffix(1);
    return field;
}

// A whole field that reads as a number, in the neutral notation whatever the user's locale.
std::optional<double> numericField(std::string_view field)
{
    field = trimmed(field);
    // from_chars does not accept a leading plus sign, so it is taken off here.
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    if (field.empty())
        return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The number must fill the whole field, so 12abc is refused. from_chars also reads infinities
    // and NaN, which the last test keeps out.
    if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// LoadFromFile treats the two failures differently: TooFew is silent, OutOfRange brings up the
// error message.
enum class TextResult { Loaded, TooFew, OutOfRange };

// Fields are separated by commas and line ends; fields that are not numbers are skipped;
// reading stops at the 768th number.
TextResult parseTableText(const QByteArray& bytes, std::array<gamma::Table, 3>& tables)
{
    const std::string_view text(bytes.constData(), size_t(bytes.size()));
    int count = 0;
    size_t at = 0;
    // The test includes the position just past the text, so a last field that is empty is still
    // looked at; the next step then moves beyond the size and ends the loop.
    while (at <= text.size() && count < kTextNumbers) {
        size_t end = at;
        // CR LF counts as two separators with an empty field between them, which numericField
        // rejects and the loop skips.
        while (end < text.size() && text[end] != ',' && text[end] != '\r' && text[end] != '\n')
            ++end;
        if (const std::optional<double> value = numericField(text.substr(at, end - at))) {
            const double rounded = roundEven(*value);
            // The range is tested after rounding: 255.4 becomes 255 and is accepted, 255.5 becomes
            // 256 and the file is refused.
            if (rounded < 0.0 || rounded > 255.0)
                return TextResult::OutOfRange;
            // The running count selects channel and entry: count 300 goes to table 1, entry 44.
            tables[size_t(count / kTableEntries)][size_t(count % kTableEntries)] = uint8_t(rounded);
            ++count;
        }
        at = end + 1;
    }
    return count == kTextNumbers ? TextResult::Loaded : TextResult::TooFew;
}

struct FilePoint {
    uint8_t input;
    uint8_t output;
};

// The first curve of a binary curve file: big-endian 16-bit fields of which only the low bytes
// count: version, curve count, point count, then (output, input) per point.
std::optional<std::vector<FilePoint>> parseCurveFile(const QByteArray& bytes)
{
    if (bytes.size() < 6)
        return std::nullopt;
    const int count = uint8_t(bytes[5]);
    // The size is checked against the declared points before the loop, so the indexing below stays
    // inside the bytes. The upper limit matches the slots of points_.
    if (count > gamma::kCurvePointSlots || bytes.size() < 6 + 4 * qsizetype(count))
        return std::nullopt;
    std::vector<FilePoint> points;
    // Point k starts at byte 6 + 4k, with the low byte of its output at +1 and of its input at +3.
    // For k = 1 these are bytes 11 and 13.
    for (int k = 0; k < count; ++k)
        points.push_back({uint8_t(bytes[6 + 4 * k + 3]), uint8_t(bytes[6 + 4 * k + 1])});
    return points;
}

} // namespace

gamma::gamma()
{
    Reset();
}

void gamma::Reset()
{
    tables_.fill(identity());
    pointCount_ = 0;
}

bool gamma::LoadFromFile(const QString& path, ui::DialogService& dialogs)
{
    // The count is cleared before anything is read, so it is 0 after a failed load too, although
    // the tables are kept.
    pointCount_ = 0;
    const auto fail = [&] {
        dialogs.message(QStringLiteral("Error loading gamma file '") + path + QStringLiteral("'"),
                        ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        return false;
    };
    const std::optional<QByteArray> bytes = readSmallFile(path);
    if (!bytes)
        return fail();

    if (path.endsWith(QLatin1String(".acv"), Qt::CaseSensitive)) {
        // A file that ends before its declared points is refused whole rather than read past.
        const std::optional<std::vector<FilePoint>> points = parseCurveFile(*bytes);
        if (!points)
            return fail();
        for (size_t k = 0; k < points->size(); ++k) {
            // Only the input is stored as a point; the output goes into all three tables at that
            // input. If two points share an input, the later one decides.
            points_[k] = (*points)[k].input;
            for (Table& table : tables_)
                table[(*points)[k].input] = (*points)[k].output;
        }
        pointCount_ = int16_t(points->size());
        // Needs the outputs in the tables and the new point count, so it comes last.
        CalculateCurve();
        return true;
    }

    std::array<Table, 3> tables{};
    switch (parseTableText(*bytes, tables)) {
    case TextResult::Loaded:
        tables_ = tables;
        return true;
    case TextResult::TooFew:
        return false;
    case TextResult::OutOfRange:
        break;
    }
    return fail();
}

bool gamma::WriteToFile(const QString& path, QString* error) const
{
    QByteArray text;
    // Five bytes are enough for a line: up to three digits and CR LF.
    text.reserve(kTextNumbers * 5);
    for (const Table& table : tables_) {
        for (uint8_t value : table) {
            text += QByteArray::number(value);
            text += "\r\n";
        }
    }
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failed write
    // leaves the old file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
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

void gamma::setGammaValues(int channel, const Table& table)
{
    if (channel >= 0 && channel <= 2)
        tables_[size_t(channel)] = table;
}

void gamma::setCurvePointCount(int16_t count)
{
    // Keeping the count within the slots is what lets CalculateCurve index points_ without a check
    // of its own.
    pointCount_ = std::clamp<int16_t>(count, 0, kCurvePointSlots);
}

int16_t gamma::CurvePoint(int index) const
{
    if (index < 0 || index >= kCurvePointSlots)
        return 0;
    return points_[size_t(index)];
}

void gamma::setCurvePoint(int index, int16_t position)
{
    if (index >= 0 && index < kCurvePointSlots)
        points_[size_t(index)] = position;
}

double gamma::CalculateBrightness(int16_t selector) const
{
    if (selector < 0 || selector > 3)
        selector = 0;
    // Selector 0 spans channels 0 to 2; selector 2 gives first = last = 1, the green table alone.
    const int first = selector == 0 ? 0 : selector - 1;
    const int last = selector == 0 ? 2 : selector - 1;
    double sum = 0.0;
    for (int c = first; c <= last; ++c) {
        for (int j = 0; j < kTableEntries; ++j)
            sum += double(tables_[size_t(c)][size_t(j)]) - j;
    }
    // Averages over the entries visited, 256 for one channel or 768 for all. Tables lying 10 above
    // the identity on average give 10.
    return sum / double((last - first + 1) * kTableEntries);
}

// Each unclipped entry adds its deviation from the identity, less 1.5 times the brightness,
// weighted by its signed distance from 127.5; the sum is divided by the absolute distances. With
// brightness 0, entries 5 too high in the upper half and 5 too low in the lower half each add 5
// times their distance, so the result is 5.
double gamma::CalculateContrast(int16_t selector, double brightness) const
{
    if (selector < 0 || selector > 3)
        selector = 0;
    const int first = selector == 0 ? 0 : selector - 1;
    const int last = selector == 0 ? 2 : selector - 1;
    double numerator = 0.0;
    double denominator = 0.0;
    for (int c = first; c <= last; ++c) {
        for (int j = 0; j < kTableEntries; ++j) {
            const int v = tables_[size_t(c)][size_t(j)];
            if (v == 0 || v == 255)
                continue;
            const double d = j - 127.5;
            numerator += ((v - j) - 1.5 * brightness) * d;
            denominator += std::abs(d);
        }
    }
    return denominator == 0.0 ? 0.0 : numerator / denominator;
}

// Fills the entries strictly between two neighbouring points; the entries at the points are the
// fixed ends, and those before the first and after the last point are left alone. With points 10
// and 14 holding 20 and 40, entries 11, 12 and 13 become 25, 30 and 35. Fewer than two points
// change nothing.
void gamma::CalculateCurve()
{
    for (Table& table : tables_) {
        for (int i = 0; i + 1 < pointCount_; ++i) {
            const int p0 = points_[size_t(i)];
            const int p1 = points_[size_t(i + 1)];
            // Positions outside the table or out of order describe no segment.
            if (p0 < 0 || p1 > 255 || p1 - p0 < 2)
                continue;
            const int y0 = table[size_t(p0)];
            const int y1 = table[size_t(p1)];
            for (int x = p0 + 1; x < p1; ++x)
                table[size_t(x)] = uint8_t(std::clamp(roundEven(double((x - p0) * (y1 - y0)) / (p1 - p0) + y0), 0.0, 255.0));
        }
    }
}

} // namespace adjust
