#include "platform/com/Variant.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/Numbers.h"

namespace com {

namespace {

// What a variant holds, reduced to the cases the conversions distinguish.
enum class Kind { Empty, Bool, Integer, Unsigned, Real, Text, Other };

struct Classified {
    Kind kind = Kind::Other;
    bool b = false;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0.0;
};

Classified classify(const QVariant& v) {
    Classified c;
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
        c.kind = Kind::Empty;
        break;
    case QMetaType::Bool:
        c.kind = Kind::Bool;
        c.b = v.toBool();
        break;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        c.kind = Kind::Integer;
        c.i = v.toLongLong();
        break;
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        c.kind = Kind::Unsigned;
        c.u = v.toULongLong();
        break;
    case QMetaType::Float:
        c.kind = Kind::Real;
        c.d = static_cast<double>(v.toFloat());
        break;
    case QMetaType::Double:
        c.kind = Kind::Real;
        c.d = v.toDouble();
        break;
    case QMetaType::QString:
        c.kind = Kind::Text;
        break;
    default:
        c.kind = Kind::Other;
        break;
    }
    return c;
}

bool isBlank(QChar ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n';
}

// An integer in [lo, hi] from any variant, the common road of the integer conversions.
Result<long long> toIntegral(const QVariant& v, long long lo, long long hi) {
    const Classified c = classify(v);
    double d = 0.0;
    switch (c.kind) {
    case Kind::Empty:
        return {S_OK, 0};
    case Kind::Bool: {
        const long long x = c.b ? -1 : 0;
        if (x < lo || x > hi)
            return {DISP_E_OVERFLOW, 0};
        return {S_OK, x};
    }
    case Kind::Integer:
        if (c.i < lo || c.i > hi)
            return {DISP_E_OVERFLOW, 0};
        return {S_OK, c.i};
    case Kind::Unsigned:
        if (c.u > static_cast<unsigned long long>(hi))
            return {DISP_E_OVERFLOW, 0};
        return {S_OK, static_cast<long long>(c.u)};
    case Kind::Real:
        d = c.d;
        break;
    case Kind::Text: {
        const Result<double> r = parseNumber(v.toString());
        if (r.failed())
            return {r.hr, 0};
        d = r.value;
        break;
    }
    case Kind::Other:
        return {DISP_E_TYPEMISMATCH, 0};
    }
    const double r = roundHalfEven(d);
    // Written so that NaN fails the test too.
    if (!(r >= static_cast<double>(lo) && r <= static_cast<double>(hi)))
        return {DISP_E_OVERFLOW, 0};
    return {S_OK, static_cast<long long>(r)};
}

QString formatReal(double value, int digits) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0.0)
        return QStringLiteral("0"); // also for -0
    return QString::fromStdString(platform::cFormat("%.*G", digits, value));
}

} // namespace

double roundHalfEven(double value) noexcept {
    if (!std::isfinite(value))
        return value;
    double r = std::round(value); // half away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5)
        r = 2.0 * std::round(value / 2.0);
    return r;
}

QString formatDouble(double value) {
    return formatReal(value, 15);
}

QString formatFloat(float value) {
    return formatReal(static_cast<double>(value), 7);
}

Result<double> parseNumber(const QString& text) {
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    // Check the whole text against the grammar first: the C parser would also take hex,
    // "inf", "nan" and stop silently at the first character that does not fit.
    std::string ascii;
    ascii.reserve(static_cast<size_t>(e - b));
    qsizetype p = b;
    auto digits = [&]() {
        qsizetype n = 0;
        while (p < e && text[p] >= u'0' && text[p] <= u'9') {
            ascii.push_back(static_cast<char>(text[p].unicode()));
            ++p;
            ++n;
        }
        return n;
    };
    if (p < e && (text[p] == u'+' || text[p] == u'-'))
        ascii.push_back(static_cast<char>(text[p++].unicode()));
    qsizetype mantissa = digits();
    if (p < e && text[p] == u'.') {
        ascii.push_back('.');
        ++p;
        mantissa += digits();
    }
    if (mantissa == 0)
        return {DISP_E_TYPEMISMATCH, 0.0};
    if (p < e && (text[p] == u'e' || text[p] == u'E')) {
        ascii.push_back('e');
        ++p;
        if (p < e && (text[p] == u'+' || text[p] == u'-'))
            ascii.push_back(static_cast<char>(text[p++].unicode()));
        if (digits() == 0)
            return {DISP_E_TYPEMISMATCH, 0.0};
    }
    if (p != e)
        return {DISP_E_TYPEMISMATCH, 0.0};
    const double d = platform::cStrtod(ascii);
    if (std::isinf(d))
        return {DISP_E_OVERFLOW, 0.0};
    return {S_OK, d};
}

Result<int32_t> toInt32(const QVariant& v) {
    const auto r = toIntegral(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return {r.hr, static_cast<int32_t>(r.value)};
}

Result<int16_t> toInt16(const QVariant& v) {
    const auto r = toIntegral(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
    return {r.hr, static_cast<int16_t>(r.value)};
}

Result<uint32_t> toUInt32(const QVariant& v) {
    const auto r = toIntegral(v, 0, std::numeric_limits<uint32_t>::max());
    return {r.hr, static_cast<uint32_t>(r.value)};
}

Result<double> toDouble(const QVariant& v) {
    const Classified c = classify(v);
    switch (c.kind) {
    case Kind::Empty:
        return {S_OK, 0.0};
    case Kind::Bool:
        return {S_OK, c.b ? -1.0 : 0.0};
    case Kind::Integer:
        return {S_OK, static_cast<double>(c.i)};
    case Kind::Unsigned:
        return {S_OK, static_cast<double>(c.u)};
    case Kind::Real:
        return {S_OK, c.d};
    case Kind::Text:
        return parseNumber(v.toString());
    case Kind::Other:
        break;
    }
    return {DISP_E_TYPEMISMATCH, 0.0};
}

Result<float> toFloat(const QVariant& v) {
    const Result<double> r = toDouble(v);
    if (r.failed())
        return {r.hr, 0.0f};
    if (std::isfinite(r.value) && std::fabs(r.value) > static_cast<double>(FLT_MAX))
        return {DISP_E_OVERFLOW, 0.0f};
    return {S_OK, static_cast<float>(r.value)};
}

Result<QString> toString(const QVariant& v) {
    const Classified c = classify(v);
    switch (c.kind) {
    case Kind::Empty:
        return {S_OK, QString()};
    case Kind::Bool:
        return {S_OK, c.b ? QStringLiteral("True") : QStringLiteral("False")};
    case Kind::Integer:
        return {S_OK, QString::number(c.i)};
    case Kind::Unsigned:
        return {S_OK, QString::number(c.u)};
    case Kind::Real:
        if (v.metaType().id() == QMetaType::Float)
            return {S_OK, formatFloat(v.toFloat())};
        return {S_OK, formatDouble(c.d)};
    case Kind::Text:
        return {S_OK, v.toString()};
    case Kind::Other:
        break;
    }
    return {DISP_E_TYPEMISMATCH, QString()};
}

Result<bool> toBool(const QVariant& v) {
    const Classified c = classify(v);
    switch (c.kind) {
    case Kind::Empty:
        return {S_OK, false};
    case Kind::Bool:
        return {S_OK, c.b};
    case Kind::Integer:
        return {S_OK, c.i != 0};
    case Kind::Unsigned:
        return {S_OK, c.u != 0};
    case Kind::Real:
        return {S_OK, c.d != 0.0};
    case Kind::Text: {
        const QString t = v.toString().trimmed();
        if (t.compare(u"True", Qt::CaseInsensitive) == 0)
            return {S_OK, true};
        if (t.compare(u"False", Qt::CaseInsensitive) == 0)
            return {S_OK, false};
        const Result<double> r = parseNumber(t);
        if (r.failed())
            return {DISP_E_TYPEMISMATCH, false};
        return {S_OK, r.value != 0.0};
    }
    case Kind::Other:
        break;
    }
    return {DISP_E_TYPEMISMATCH, false};
}

} // namespace com
