/*
 * Reads and writes typed settings as texts in a platform::SettingsStore. The typed methods all
 * pass through ReadSetting and WriteSetting, which convert between QString and the store's UTF-8
 * strings. A typed read turns its default into text as well, or takes it as text, so stored and
 * default values go through the same parser. Conversion failures come back in the com::Result and
 * are not replaced by the default.
 */
#include "shell/Settings.h"

#include <QLocale>
#include <QVariant>

#include "platform/com/Variant.h"

namespace shell {

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

Settings::Settings(const QString& application) : store_(utf8(application)) {}

QString Settings::ReadSetting(const QString& section, const QString& key, const QString& defaultValue) const
{
    // The default makes the same trip through UTF-8 as a stored value would.
    const std::string value = store_.getSetting(utf8(section), utf8(key), utf8(defaultValue));
    return QString::fromStdString(value);
}

bool Settings::WriteSetting(const QString& section, const QString& key, const QString& value)
{
    return store_.saveSetting(utf8(section), utf8(key), utf8(value));
}

bool Settings::RemoveSetting(const QString& section, const QString& key)
{
    return store_.deleteSetting(utf8(section), utf8(key));
}

QList<Settings::KeyValue> Settings::ReadSection(const QString& section) const
{
    QList<KeyValue> out;
    // The store's order is kept; the recent-files list takes its newest entry from the front.
    for (const auto& [key, value] : store_.getAllSettings(utf8(section)))
        out.append({QString::fromStdString(key), QString::fromStdString(value)});
    return out;
}

com::Result<bool> Settings::ParseBoolean(const QString& text)
{
    return com::toBool(QVariant(text));
}

QString Settings::SingleText(float value)
{
    return com::formatFloat(value);
}

QString Settings::DateText(const QDate& value)
{
    // The C locale and a fixed picture keep the text independent of the user's settings: 5 March
    // 2024 is "3/5/2024".
    return QLocale::c().toString(value, QStringLiteral("M/d/yyyy"));
}

com::Result<QDate> Settings::ParseDate(const QString& text)
{
    const QString t = text.trimmed();
    // The pictures are tried in turn and the first valid date wins. The third is accepted on
    // reading, though DateText does not write it.
    for (const QString& picture : {QStringLiteral("M/d/yyyy"), QStringLiteral("M/d/yy"), QStringLiteral("yyyy-MM-dd")}) {
        QDate d = QLocale::c().toDate(t, picture);
        if (d.isValid()) {
            // Qt reads a two-digit year as 19xx, so "5/6/07" arrives as 1907 and becomes 2007,
            // while "5/6/30" stays 1930. The picture is tested as well so that a year written out
            // as 1907 is left alone.
            if (picture == QLatin1String("M/d/yy") && d.year() < 1930)
                d = d.addYears(100); // two-digit years 00-29 are 2000-2029
            return {com::S_OK, d};
        }
    }
    return {com::DISP_E_TYPEMISMATCH, QDate()};
}

com::Result<bool> Settings::ReadBoolean(const QString& section, const QString& key, const QString& defaultText) const
{
    return ParseBoolean(ReadSetting(section, key, defaultText));
}

com::Result<int16_t> Settings::ReadInt16(const QString& section, const QString& key, int16_t defaultValue) const
{
    // Only a missing key brings in the default; a stored text that is no number gives an error
    // result.
    return com::toInt16(QVariant(ReadSetting(section, key, QString::number(defaultValue))));
}

com::Result<int32_t> Settings::ReadInt32(const QString& section, const QString& key, int32_t defaultValue) const
{
    return com::toInt32(QVariant(ReadSetting(section, key, QString::number(defaultValue))));
}

com::Result<float> Settings::ReadSingle(const QString& section, const QString& key, float defaultValue) const
{
    // SingleText also writes the stored values, so default and stored numbers have one form.
    return com::toFloat(QVariant(ReadSetting(section, key, SingleText(defaultValue))));
}

com::Result<QDate> Settings::ReadDate(const QString& section, const QString& key, const QString& defaultText) const
{
    return ParseDate(ReadSetting(section, key, defaultText));
}

bool Settings::WriteBoolean(const QString& section, const QString& key, bool value)
{
    return WriteSetting(section, key, BooleanText(value));
}

bool Settings::WriteInteger(const QString& section, const QString& key, int64_t value)
{
    return WriteSetting(section, key, QString::number(value));
}

bool Settings::WriteSingle(const QString& section, const QString& key, float value)
{
    return WriteSetting(section, key, SingleText(value));
}

bool Settings::WriteDate(const QString& section, const QString& key, const QDate& value)
{
    return WriteSetting(section, key, DateText(value));
}

} // namespace shell
