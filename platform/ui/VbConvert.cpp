#include "platform/ui/VbConvert.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <QScreen>

#include "platform/Numbers.h"
#include "platform/com/Variant.h"

namespace vb {

namespace {

template <class T>
Result<T> roundTo(double value)
{
    if (!std::isfinite(value))
        return {kOverflow, 0};
    const double r = com::roundHalfEven(value);
    if (r < static_cast<double>(std::numeric_limits<T>::min()) || r > static_cast<double>(std::numeric_limits<T>::max()))
        return {kOverflow, 0};
    return {com::S_OK, static_cast<T>(r)};
}

} // namespace

Result<int16_t> CInt(double value)
{
    return roundTo<int16_t>(value);
}

Result<int32_t> CLng(double value)
{
    return roundTo<int32_t>(value);
}

Result<int16_t> CInt(const QString& text)
{
    return com::toInt16(QVariant(text));
}

Result<int32_t> CLng(const QString& text)
{
    return com::toInt32(QVariant(text));
}

Result<int32_t> IntDiv(double a, double b)
{
    const Result<int32_t> x = CLng(a);
    if (x.failed())
        return x;
    const Result<int32_t> y = CLng(b);
    if (y.failed())
        return y;
    return IntDiv<int32_t>(x.value, y.value);
}

Result<int32_t> Mod(double a, double b)
{
    const Result<int32_t> x = CLng(a);
    if (x.failed())
        return x;
    const Result<int32_t> y = CLng(b);
    if (y.failed())
        return y;
    if (y.value == 0)
        return {kDivisionByZero, 0};
    if (y.value == -1)
        return {com::S_OK, 0};
    return {com::S_OK, x.value % y.value};
}

// ---------------------------------------------------------------------------------------------
// Val

double Val(QStringView text)
{
    // Blanks, tabs and line feeds do not count anywhere in the text.
    std::string s;
    s.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'\t' || u == u'\n')
            continue;
        s.push_back(u < 128 ? static_cast<char>(u) : '\x7f');
    }

    if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
        const bool hex = s[1] == 'H' || s[1] == 'h';
        uint64_t v = 0;
        size_t digits = 0;
        for (size_t i = 2; i < s.size(); ++i) {
            const char c = s[i];
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0 || (!hex && d > 7))
                break;
            v = v * (hex ? 16 : 8) + static_cast<uint64_t>(d);
            if (v > 0xFFFFFFFFull)
                return std::numeric_limits<double>::infinity();
            ++digits;
        }
        if (digits == 0)
            return 0.0;
        // As the integer types of the language: a 16-bit pattern when it fits, else 32-bit.
        if (v <= 0xFFFF)
            return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(v)));
        return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    }

    size_t p = 0;
    std::string number;
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
        number.push_back(s[p++]);
    size_t mantissa = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        number.push_back(s[p++]);
        ++mantissa;
    }
    if (p < s.size() && s[p] == '.') {
        number.push_back(s[p++]);
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
            number.push_back(s[p++]);
            ++mantissa;
        }
    }
    if (mantissa == 0)
        return 0.0;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E' || s[p] == 'd' || s[p] == 'D')) {
        size_t q = p + 1;
        std::string exponent = "e";
        if (q < s.size() && (s[q] == '+' || s[q] == '-'))
            exponent.push_back(s[q++]);
        size_t digits = 0;
        while (q < s.size() && s[q] >= '0' && s[q] <= '9') {
            exponent.push_back(s[q++]);
            ++digits;
        }
        if (digits)
            number += exponent;
    }
    return platform::cStrtod(number);
}

// ---------------------------------------------------------------------------------------------
// Format$ of numbers

FormatSymbols FormatSymbols::fromLocale(const QLocale& locale)
{
    FormatSymbols s;
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    s.decimal = decimal.isEmpty() ? QChar(u'.') : decimal.front();
    s.group = group.isEmpty() ? QChar(u',') : group.front();
    // The separators are the first non-letter characters of the locale's short pictures.
    auto separatorIn = [](const QString& picture, QChar fallback) {
        bool quoted = false;
        for (const QChar c : picture) {
            if (c == u'\'')
                quoted = !quoted;
            else if (!quoted && !c.isLetter() && !c.isSpace())
                return c;
        }
        return fallback;
    };
    s.date = separatorIn(locale.dateFormat(QLocale::ShortFormat), u'/');
    s.time = separatorIn(locale.timeFormat(QLocale::ShortFormat), u':');
    return s;
}

namespace {

// One section of a number pattern, taken apart.
struct NumberPattern {
    struct Piece {
        enum Kind { Literal, IntegerDigits, Point, FractionDigits } kind = Literal;
        QString text;
    };
    std::vector<Piece> pieces;
    int integerPlaces = 0;
    int minIntegerDigits = 0;
    int fractionPlaces = 0;
    int minFractionDigits = 0;
    bool grouping = false;
    bool percent = false;
    bool hasPoint = false;
};

std::vector<QString> splitSections(QStringView pattern)
{
    std::vector<QString> sections(1);
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && c == u'\\' && i + 1 < pattern.size()) {
            sections.back() += c;
            sections.back() += pattern[++i];
            continue;
        }
        if (!quoted && c == u';') {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

NumberPattern parseNumberPattern(QStringView section)
{
    NumberPattern p;
    bool afterPoint = false;
    int placesSeen = 0;
    int firstZero = -1;   // index among integer places
    int lastFracZero = 0; // 1-based position of the rightmost fraction "0"
    bool integerEmitted = false;
    bool fractionEmitted = false;
    auto literal = [&](const QString& text) {
        if (!p.pieces.empty() && p.pieces.back().kind == NumberPattern::Piece::Literal)
            p.pieces.back().text += text;
        else
            p.pieces.push_back({NumberPattern::Piece::Literal, text});
    };
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (c == u'"') {
            QString text;
            while (++i < section.size() && section[i] != u'"')
                text += section[i];
            literal(text);
        } else if (c == u'\\') {
            if (i + 1 < section.size())
                literal(QString(section[++i]));
        } else if (c == u'0' || c == u'#') {
            if (afterPoint) {
                ++p.fractionPlaces;
                if (c == u'0')
                    lastFracZero = p.fractionPlaces;
                if (!fractionEmitted) {
                    p.pieces.push_back({NumberPattern::Piece::FractionDigits, {}});
                    fractionEmitted = true;
                }
            } else {
                if (c == u'0' && firstZero < 0)
                    firstZero = placesSeen;
                ++placesSeen;
                if (!integerEmitted) {
                    p.pieces.push_back({NumberPattern::Piece::IntegerDigits, {}});
                    integerEmitted = true;
                }
            }
        } else if (c == u'.' && !afterPoint) {
            afterPoint = true;
            p.hasPoint = true;
            p.pieces.push_back({NumberPattern::Piece::Point, {}});
        } else if (c == u',' && !afterPoint && placesSeen > 0) {
            p.grouping = true;
        } else if (c == u'%') {
            p.percent = true;
            literal(QStringLiteral("%"));
        } else {
            literal(QString(c));
        }
    }
    p.integerPlaces = placesSeen;
    p.minIntegerDigits = firstZero < 0 ? 0 : placesSeen - firstZero;
    p.minFractionDigits = lastFracZero;
    // A pattern without integer places still shows the integer digits before its point.
    if (!integerEmitted) {
        size_t at = 0;
        while (at < p.pieces.size() && p.pieces[at].kind == NumberPattern::Piece::Literal)
            ++at;
        p.pieces.insert(p.pieces.begin() + static_cast<std::ptrdiff_t>(at), {NumberPattern::Piece::IntegerDigits, {}});
    }
    return p;
}

// |value| rounded to `decimals` places, halves away from zero, on its 15-digit decimal form:
// the integer digits (without leading zeros, "" for zero) and exactly `decimals` fraction digits.
void roundDecimal(double magnitude, int decimals, std::string& integerDigits, std::string& fractionDigits)
{
    integerDigits.clear();
    fractionDigits.assign(static_cast<size_t>(decimals), '0');
    if (magnitude == 0.0)
        return;
    const std::string e = platform::cFormat("%.14e", magnitude); // d.dddddddddddddde±xx
    std::string digits;
    digits.push_back(e[0]);
    digits.append(e, 2, 14);
    const int exponent = platform::cAtoi(std::string_view(e).substr(e.find('e') + 1));
    // digits[k] has the place value 10^(exponent - k); keep places down to 10^-decimals.
    const int keep = exponent + 1 + decimals; // number of digits kept
    std::vector<int> kept;                    // most significant first, for places 10^exponent ...
    if (keep < 0)
        return;
    for (int k = 0; k < keep; ++k)
        kept.push_back(k < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(k)] - '0' : 0);
    const bool roundUp = keep < static_cast<int>(digits.size()) && digits[static_cast<size_t>(keep)] >= '5';
    int top = exponent; // place value of kept[0]
    if (roundUp) {
        int k = static_cast<int>(kept.size()) - 1;
        while (k >= 0 && kept[static_cast<size_t>(k)] == 9)
            kept[static_cast<size_t>(k--)] = 0;
        if (k >= 0) {
            ++kept[static_cast<size_t>(k)];
        } else {
            kept.insert(kept.begin(), 1);
            ++top;
        }
    }
    // Lay the kept digits out by place value.
    for (int place = std::max(top, 0); place >= -decimals; --place) {
        const int index = top - place;
        const int d = (index >= 0 && index < static_cast<int>(kept.size())) ? kept[static_cast<size_t>(index)] : 0;
        if (place >= 0) {
            if (!integerDigits.empty() || d != 0)
                integerDigits.push_back(static_cast<char>('0' + d));
        } else {
            fractionDigits[static_cast<size_t>(-place - 1)] = static_cast<char>('0' + d);
        }
    }
}

QString formatSection(double magnitude, const NumberPattern& p, const FormatSymbols& symbols, bool& isZero)
{
    if (p.percent)
        magnitude *= 100.0;
    std::string integerDigits;
    std::string fractionDigits;
    roundDecimal(magnitude, p.fractionPlaces, integerDigits, fractionDigits);
    isZero = integerDigits.empty() && fractionDigits.find_first_not_of('0') == std::string::npos;

    if (static_cast<int>(integerDigits.size()) < p.minIntegerDigits)
        integerDigits.insert(0, static_cast<size_t>(p.minIntegerDigits) - integerDigits.size(), '0');
    while (static_cast<int>(fractionDigits.size()) > p.minFractionDigits && !fractionDigits.empty()
           && fractionDigits.back() == '0')
        fractionDigits.pop_back();

    QString integerText;
    for (size_t i = 0; i < integerDigits.size(); ++i) {
        if (p.grouping && i > 0 && (integerDigits.size() - i) % 3 == 0)
            integerText += symbols.group;
        integerText += QChar(integerDigits[i]);
    }
    QString out;
    for (const NumberPattern::Piece& piece : p.pieces) {
        switch (piece.kind) {
        case NumberPattern::Piece::Literal:
            out += piece.text;
            break;
        case NumberPattern::Piece::IntegerDigits:
            out += integerText;
            break;
        case NumberPattern::Piece::Point:
            out += symbols.decimal;
            break;
        case NumberPattern::Piece::FractionDigits:
            out += QString::fromLatin1(fractionDigits.data(), static_cast<qsizetype>(fractionDigits.size()));
            break;
        }
    }
    return out;
}

} // namespace

QString FormatNumber(double value, QStringView pattern, const FormatSymbols& symbols)
{
    if (!std::isfinite(value)) {
        if (std::isnan(value))
            return QStringLiteral("NaN");
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    }
    if (pattern.isEmpty()) {
        QString general = com::formatDouble(value);
        general.replace(u'.', symbols.decimal);
        return general;
    }
    const std::vector<QString> sections = splitSections(pattern);
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);

    if (negative && sections.size() >= 2 && !sections[1].isEmpty()) {
        bool zero = false;
        const QString text = formatSection(magnitude, parseNumberPattern(sections[1]), symbols, zero);
        if (!zero || sections.size() < 3 || sections[2].isEmpty())
            return text;
    }
    bool zero = false;
    const QString text = formatSection(magnitude, parseNumberPattern(sections[0]), symbols, zero);
    if (zero && sections.size() >= 3 && !sections[2].isEmpty()) {
        bool ignored = false;
        return formatSection(0.0, parseNumberPattern(sections[2]), symbols, ignored);
    }
    // A value that rounds to zero shows no sign.
    return negative && !zero ? QStringLiteral("-") + text : text;
}

QString FormatNumber(double value, QStringView pattern, const QLocale& locale)
{
    return FormatNumber(value, pattern, FormatSymbols::fromLocale(locale));
}

// ---------------------------------------------------------------------------------------------
// Format$ of dates

namespace {

enum class DateToken { Literal, Day, Month, Year, Hour, Minute, Second, AmPm, DayOfWeek, Quarter };

struct DatePiece {
    DateToken token = DateToken::Literal;
    int count = 0;
    QString text; // literal text, or the AM/PM marker form
};

std::vector<DatePiece> parseDatePattern(QStringView pattern, const FormatSymbols& symbols)
{
    std::vector<DatePiece> pieces;
    auto literal = [&](const QString& text) {
        if (!pieces.empty() && pieces.back().token == DateToken::Literal)
            pieces.back().text += text;
        else
            pieces.push_back({DateToken::Literal, 0, text});
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        const QChar lower = c.toLower();
        auto run = [&](QChar letter) {
            qsizetype n = 0;
            while (i + n < pattern.size() && pattern[i + n].toLower() == letter)
                ++n;
            return static_cast<int>(n);
        };
        if (c == u'"') {
            QString text;
            while (++i < pattern.size() && pattern[i] != u'"')
                text += pattern[i];
            ++i;
            literal(text);
        } else if (c == u'\\') {
            if (i + 1 < pattern.size())
                literal(QString(pattern[i + 1]));
            i += 2;
        } else if (c == u'/') {
            literal(QString(symbols.date));
            ++i;
        } else if (c == u':') {
            literal(QString(symbols.time));
            ++i;
        } else if (pattern.mid(i, 5).compare(u"AM/PM", Qt::CaseInsensitive) == 0) {
            pieces.push_back({DateToken::AmPm, 5, pattern.mid(i, 5).toString()});
            i += 5;
        } else if (pattern.mid(i, 3).compare(u"A/P", Qt::CaseInsensitive) == 0) {
            pieces.push_back({DateToken::AmPm, 3, pattern.mid(i, 3).toString()});
            i += 3;
        } else if (lower == u'd' || lower == u'm' || lower == u'y' || lower == u'h' || lower == u'n' || lower == u's'
                   || lower == u'w' || lower == u'q') {
            const int n = run(lower);
            DateToken t = DateToken::Day;
            switch (lower.unicode()) {
            case u'd': t = DateToken::Day; break;
            case u'm': t = DateToken::Month; break;
            case u'y': t = DateToken::Year; break;
            case u'h': t = DateToken::Hour; break;
            case u'n': t = DateToken::Minute; break;
            case u's': t = DateToken::Second; break;
            case u'w': t = DateToken::DayOfWeek; break;
            default: t = DateToken::Quarter; break;
            }
            pieces.push_back({t, n, {}});
            i += n;
        } else {
            literal(QString(c));
            ++i;
        }
    }
    // "m" right after an hour, or right before seconds, is minutes.
    for (size_t k = 0; k < pieces.size(); ++k) {
        if (pieces[k].token != DateToken::Month || pieces[k].count > 2)
            continue;
        auto neighbour = [&](int step) -> DateToken {
            for (auto j = static_cast<std::ptrdiff_t>(k) + step; j >= 0 && j < static_cast<std::ptrdiff_t>(pieces.size());
                 j += step) {
                if (pieces[static_cast<size_t>(j)].token != DateToken::Literal)
                    return pieces[static_cast<size_t>(j)].token;
            }
            return DateToken::Literal;
        };
        if (neighbour(-1) == DateToken::Hour || neighbour(+1) == DateToken::Second)
            pieces[k].token = DateToken::Minute;
    }
    return pieces;
}

QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QChar(u'0'));
}

} // namespace

QString FormatDateTime(const QDateTime& value, QStringView pattern, const QLocale& locale)
{
    const FormatSymbols symbols = FormatSymbols::fromLocale(locale);
    const std::vector<DatePiece> pieces = parseDatePattern(pattern, symbols);
    const bool twelveHour =
        std::any_of(pieces.begin(), pieces.end(), [](const DatePiece& p) { return p.token == DateToken::AmPm; });
    const QDate d = value.date();
    const QTime t = value.time();
    QString out;
    for (const DatePiece& p : pieces) {
        switch (p.token) {
        case DateToken::Literal:
            out += p.text;
            break;
        case DateToken::Day:
            if (p.count == 1)
                out += QString::number(d.day());
            else if (p.count == 2)
                out += twoDigits(d.day());
            else if (p.count == 3)
                out += locale.dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else
                out += locale.dayName(d.dayOfWeek(), QLocale::LongFormat);
            break;
        case DateToken::Month:
            if (p.count == 1)
                out += QString::number(d.month());
            else if (p.count == 2)
                out += twoDigits(d.month());
            else if (p.count == 3)
                out += locale.monthName(d.month(), QLocale::ShortFormat);
            else
                out += locale.monthName(d.month(), QLocale::LongFormat);
            break;
        case DateToken::Year:
            if (p.count == 1)
                out += QString::number(d.dayOfYear());
            else if (p.count <= 3)
                out += twoDigits(d.year() % 100);
            else
                out += QStringLiteral("%1").arg(d.year(), 4, 10, QChar(u'0'));
            break;
        case DateToken::Hour: {
            int h = t.hour();
            if (twelveHour) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += p.count == 1 ? QString::number(h) : twoDigits(h);
            break;
        }
        case DateToken::Minute:
            out += p.count == 1 ? QString::number(t.minute()) : twoDigits(t.minute());
            break;
        case DateToken::Second:
            out += p.count == 1 ? QString::number(t.second()) : twoDigits(t.second());
            break;
        case DateToken::AmPm: {
            const bool pm = t.hour() >= 12;
            const bool lowerCase = p.text.front().isLower();
            QString marker = p.count == 5 ? (pm ? QStringLiteral("PM") : QStringLiteral("AM"))
                                          : (pm ? QStringLiteral("P") : QStringLiteral("A"));
            out += lowerCase ? marker.toLower() : marker;
            break;
        }
        case DateToken::DayOfWeek:
            // Sunday is day 1.
            out += QString::number(d.dayOfWeek() % 7 + 1);
            break;
        case DateToken::Quarter:
            out += QString::number((d.month() - 1) / 3 + 1);
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Twips

double TwipsPerPixelX(const QScreen* screen)
{
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    return dpi > 0 ? kTwipsPerInch / dpi : 15.0;
}

double TwipsPerPixelY(const QScreen* screen)
{
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? kTwipsPerInch / dpi : 15.0;
}

Result<int32_t> PixelsToTwips(double pixels, double twipsPerPixel)
{
    return CLng(pixels * twipsPerPixel);
}

double TwipsToPixels(double twips, double twipsPerPixel)
{
    return twipsPerPixel > 0 ? twips / twipsPerPixel : 0.0;
}

} // namespace vb
