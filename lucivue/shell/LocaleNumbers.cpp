/*
 * Rewrites number and date texts between the stored English form and the user's form, taking a
 * text first as a number, then as a date, and handing back unchanged what is neither. A number is
 * converted by exchanging its separators; a date is parsed into a QDateTime and printed again with
 * the other locale's picture. Both conversions share the locale in force and its index, which the
 * number test reads, so they expect the user's locale on entry and leave it in force. The free
 * functions at the end forward to one process-wide converter.
 */
#include "shell/LocaleNumbers.h"

#include <memory>

#include <QRegularExpression>

#include "platform/Numbers.h"
#include "platform/ui/VbConvert.h"

namespace shell {

namespace {

// A row is read both ways: lcidOf goes from language and territory to the number, selectLocale
// from the number back to a locale. The numbers must stay unique, since that search stops at the
// first match.
struct LcidEntry {
    QLocale::Language language;
    QLocale::Territory territory;
    int32_t lcid;
};

// The classic identifiers of the locales users are likely to have.
constexpr LcidEntry kLcids[] = {
    {QLocale::English, QLocale::UnitedStates, 1033},   {QLocale::English, QLocale::UnitedKingdom, 2057},
    {QLocale::English, QLocale::Canada, 4105},         {QLocale::English, QLocale::Australia, 3081},
    {QLocale::German, QLocale::Germany, 1031},         {QLocale::German, QLocale::Austria, 3079},
    {QLocale::German, QLocale::Switzerland, 2055},     {QLocale::French, QLocale::France, 1036},
    {QLocale::French, QLocale::Canada, 3084},          {QLocale::French, QLocale::Switzerland, 4108},
    {QLocale::Italian, QLocale::Italy, 1040},          {QLocale::Spanish, QLocale::Spain, 3082},
    {QLocale::Dutch, QLocale::Netherlands, 1043},      {QLocale::Portuguese, QLocale::Brazil, 1046},
    {QLocale::Portuguese, QLocale::Portugal, 2070},    {QLocale::Swedish, QLocale::Sweden, 1053},
    {QLocale::Danish, QLocale::Denmark, 1030},         {QLocale::Finnish, QLocale::Finland, 1035},
    {QLocale::NorwegianBokmal, QLocale::Norway, 1044}, {QLocale::Polish, QLocale::Poland, 1045},
    {QLocale::Russian, QLocale::Russia, 1049},         {QLocale::Japanese, QLocale::Japan, 1041},
    {QLocale::Chinese, QLocale::China, 2052},          {QLocale::Korean, QLocale::SouthKorea, 1042},
};

// No table row carries this number, so selectLocale cannot find a locale by it; a user locale
// outside the table is recognised by its name instead.
constexpr int32_t kCustomLcid = 4096;

// Keeps the separators from being empty. An empty one would be found at the start of any text and
// upset the position arithmetic in LocaleNumbers::IsLocaleNumber.
QString firstOr(const QString& text, QChar fallback)
{
    return text.isEmpty() ? QString(fallback) : text;
}

// A picture with two-digit years widened to four: the stored and typed dates keep their century.
QString withFullYear(QString picture)
{
    // The test is needed because "yyyy" itself contains "yy" twice and would grow to eight
    // letters. "dd.MM.yy" becomes "dd.MM.yyyy".
    if (!picture.contains(QLatin1String("yyyy")))
        picture.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return picture;
}

// Replaces each character of `from` by the one at the same index of `to`, in one pass, so
// swapping "." and "," does not undo itself.
QString mapCharacters(const QString& text, QStringView from1, QStringView to1, QStringView from2, QStringView to2)
{
    QString out;
    out.reserve(text.size());
    // With "." to "," and "," to ".", "1,234.5" comes out as "1.234,5". A match skips the whole
    // separator, so separators may be longer than one character, and an empty `from` switches its
    // pair off.
    for (qsizetype i = 0; i < text.size();) {
        if (!from1.isEmpty() && QStringView(text).mid(i).startsWith(from1)) {
            out += to1;
            i += from1.size();
        } else if (!from2.isEmpty() && QStringView(text).mid(i).startsWith(from2)) {
            out += to2;
            i += from2.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::unique_ptr<LocaleNumbers>& processConverters()
{
    // As a function-local static the holder is built on the first call, whatever the order of
    // static initialisation. It starts empty until InitLocaleSeparators or localeNumbers fills it.
    static std::unique_ptr<LocaleNumbers> converters;
    return converters;
}

} // namespace

// Peels off brackets and one sign, scans digits and separators, then an exponent; the text is
// numeric only if the scan ends exactly at its end. The spacing of groups is not checked: "1,2,3"
// passes with "," as group separator, and LocaleNumbers::IsLocaleNumber adds the stricter rule.
bool IsNumericText(const QString& input, QStringView decimal, QStringView group)
{
    QStringView text = QStringView(input).trimmed();
    if (text.startsWith(u'(') && text.endsWith(u')') && text.size() >= 2)
        text = text.mid(1, text.size() - 2).trimmed();
    // Just one sign is removed, the leading one first: "5-" passes, while "+5-" fails because the
    // minus is left over after the digits.
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-'))
        text = text.mid(1).trimmed();
    else if (!text.isEmpty() && (text.back() == u'+' || text.back() == u'-'))
        text = text.first(text.size() - 1).trimmed();
    int digits = 0;
    bool point = false;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            ++digits;
            ++i;
        } else if (!decimal.isEmpty() && text.mid(i).startsWith(decimal)) {
            // Once a decimal separator has been seen, group separators no longer match either, so
            // "1.2,3" stops at the comma and fails the final test.
            if (point)
                return false;
            point = true;
            i += decimal.size();
        } else if (!point && !group.isEmpty() && text.mid(i).startsWith(group)) {
            i += group.size();
        } else {
            break;
        }
    }
    // Rejects empty text, a lone sign or separator, and an exponent with nothing before it, such
    // as "E5".
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        int exponentDigits = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            ++exponentDigits;
            ++i;
        }
        // "1E5" and "1E+5" pass; "1E" and "1E+" do not.
        if (exponentDigits == 0)
            return false;
    }
    return i == text.size();
}

// ---------------------------------------------------------------------------------------------

VBLocale::VBLocale(const QLocale& userDefault) : user_(userDefault), current_(userDefault) {}

QString VBLocale::localeName(const QLocale& locale)
{
    return QLocale::languageToString(locale.language()) + u'_' + QLocale::territoryToString(locale.territory());
}

// Language and territory must both match: German in Germany gives 1031, German in Luxembourg gives
// 4096.
int32_t VBLocale::lcidOf(const QLocale& locale)
{
    for (const LcidEntry& e : kLcids) {
        if (e.language == locale.language() && e.territory == locale.territory())
            return e.lcid;
    }
    return kCustomLcid;
}

// Tries the user's locale, then United States English, then the table by number. When nothing
// matches, current_ stays as it was, and the returned name is how a caller can tell.
QString VBLocale::selectLocale(const QString& name, int32_t lcid)
{
    if ((name.isEmpty() && lcid == 0) || name == localeName(user_)) {
        // Takes the user's own QLocale, not one rebuilt from language and territory, which would
        // lose separators or formats customised in the system settings.
        current_ = user_;
    } else if (lcid == kEnglishUnitedStatesLcid || name == QLatin1String("English_United States")) {
        current_ = QLocale(QLocale::English, QLocale::UnitedStates);
    } else {
        for (const LcidEntry& e : kLcids) {
            if (e.lcid == lcid) {
                current_ = QLocale(e.language, e.territory);
                break;
            }
        }
    }
    return localeName(current_);
}

// Works from user_, not current_, so the result does not depend on the locale in force. For a
// German user "1,234.5" gives "1.234,5".
QString VBLocale::englishToUser(const QString& text) const
{
    if (!IsNumericText(text, u".", u","))
        return text;
    return mapCharacters(text, u".", user_.decimalPoint(), u",", user_.groupSeparator());
}

// Only the decimal point is translated; the empty second pair matches nothing. With a comma as the
// user's decimal separator, 3.14159 and "%.2f" give "3,14".
QString VBLocale::formatNumber(double value, const char* printfFormat) const
{
    const std::string c = platform::cFormat(printfFormat, value);
    return mapCharacters(QString::fromStdString(c), u".", user_.decimalPoint(), u"", u"");
}

// The test here is lenient about groups: the German date "04.03.2024" passes and would become
// "04,03,2024". LocaleToInvariant therefore calls this only after IsLocaleNumber has accepted the
// text.
QString VBLocale::userToEnglish(const QString& text) const
{
    const QString decimal = user_.decimalPoint();
    const QString group = user_.groupSeparator();
    if (!IsNumericText(text, decimal, group))
        return text;
    return mapCharacters(text, decimal, u".", group, u",");
}

// ---------------------------------------------------------------------------------------------

LocaleNumbers::LocaleNumbers(const QLocale& userLocale)
    : control_(userLocale), english_(QLocale::English, QLocale::UnitedStates)
{
    // The order matters: UseUserLocale selects by the name and LCID stored here, and being the
    // last selection it leaves the user's locale in force. formats_[0] belongs to entry 1, the
    // user's, and formats_[1] to entry 2, English.
    userLocaleName_ = GetUserLocaleName();
    userLcid_ = VBLocale::lcidOf(userLocale);
    englishLocaleName_ = UseEnglishLocale();
    formats_[1] = {QStringLiteral("."),        QStringLiteral(","),         QStringLiteral("M/d/yyyy"),
                   QStringLiteral("dddd, MMMM d, yyyy"), QStringLiteral("h:mm:ss AP"), QStringLiteral("/"),
                   QStringLiteral(":")};
    UseUserLocale();
    formats_[0] = readFormats(userLocale);
}

LocaleFormats LocaleNumbers::readFormats(const QLocale& locale)
{
    const vb::FormatSymbols symbols = vb::FormatSymbols::fromLocale(locale);
    LocaleFormats f;
    f.DecimalSeparator = firstOr(locale.decimalPoint(), u'.');
    f.ThousandSeparator = firstOr(locale.groupSeparator(), u',');
    f.ShortDateFormat = withFullYear(locale.dateFormat(QLocale::ShortFormat));
    f.LongDateFormat = locale.dateFormat(QLocale::LongFormat);
    f.TimeFormat = locale.timeFormat(QLocale::LongFormat);
    // The long time picture of Qt may name the zone; the stored forms carry none.
    f.TimeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*$")));
    // The conversions search a text for these two separators to decide whether it holds a date
    // part, a time part or both.
    f.DateSeparator = QString(symbols.date);
    f.TimeSeparator = QString(symbols.time);
    return f;
}

// The index and the locale must change together, because IsLocaleNumber picks its separators by
// the index alone.
QString LocaleNumbers::UseEnglishLocale()
{
    currentLocaleIndex_ = 2;
    return SelectLocale(QStringLiteral("English_United States"), kEnglishUnitedStatesLcid);
}

QString LocaleNumbers::UseUserLocale()
{
    currentLocaleIndex_ = 1;
    return SelectLocale(userLocaleName_, userLcid_);
}

QString LocaleNumbers::SelectLocale(const QString& name, int32_t lcid)
{
    return control_.selectLocale(name, lcid);
}

// Learns the name by selecting, so the user's locale is in force afterwards, while
// currentLocaleIndex_ stays as it was.
QString LocaleNumbers::GetUserLocaleName()
{
    return SelectLocale(QString(), 0);
}

bool LocaleNumbers::IsLocaleNumber(const QString& text) const
{
    const LocaleFormats& f = formats(currentLocaleIndex_);
    const QString& d = f.DecimalSeparator;
    const QString& t = f.ThousandSeparator;
    if (!IsNumericText(text, d, t))
        return false;
    // Positions count from 1, as the rules are written.
    const qsizetype firstD = text.indexOf(d) + 1;
    if (firstD > 0 && text.lastIndexOf(d) + 1 != firstD)
        return false;
    const qsizetype lastT = text.lastIndexOf(t) + 1;
    if (lastT == 0)
        return true;
    QString kept = text;
    if (firstD > 0) {
        if (firstD < lastT)
            return false;
        kept = text.left(firstD - 1);
    }
    // Without a decimal separator the exponent is still attached; it is cut off so that "1,234E5"
    // is measured as "1,234".
    if (const qsizetype e = kept.indexOf(u'E'); e >= 0)
        kept = kept.left(e);
    else if (const qsizetype e2 = kept.indexOf(u'e'); e2 >= 0)
        kept = kept.left(e2);
    // Exactly three places must follow the last group separator. "1,234" has it at 2 and is 5
    // long, so it passes; the German date "04.03.2024" has it at 6 and is 10 long, not 9, and so
    // is left for the date reading.
    if (kept.size() != lastT + 3)
        return false;
    // Every earlier group separator stands four places left of the next one.
    qsizetype right = lastT;
    // In "1,234,567" `right` starts at 6, the previous separator stands at 2, which is 6 - 4, and
    // the next search finds none. With `right` at 1 the search would start at -1, which Qt counts
    // from the end of the text, hence the bound.
    while (right >= 2) {
        const qsizetype previous = text.lastIndexOf(t, right - 2); // at or before the place left of `right`
        if (previous < 0)
            break;
        if (previous + 1 != right - 4)
            return false;
        right = previous + 1;
    }
    return true;
}

const QLocale& LocaleNumbers::localeOf(int entry) const
{
    return entry == 2 ? english_ : control_.userDefault();
}

// Tries the locale's pictures first, then looser numeric patterns, and returns at the first
// reading that succeeds.
std::optional<QDateTime> LocaleNumbers::parseDate(const QString& input, int entry) const
{
    const QString text = input.simplified();
    if (text.isEmpty())
        return std::nullopt;
    const LocaleFormats& f = formats(entry);
    const QLocale& locale = localeOf(entry);

    // The entry's own pictures first.
    const QString shortDate = f.ShortDateFormat;
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    const QString dateTimePictures[] = {shortDate + u' ' + f.TimeFormat, shortDate + u' ' + shortTime,
                                        f.LongDateFormat + u' ' + f.TimeFormat, f.LongDateFormat + u' ' + shortTime};
    for (const QString& picture : dateTimePictures) {
        const QDateTime dt = locale.toDateTime(text, picture);
        if (dt.isValid())
            return dt;
    }
    for (const QString& picture : {shortDate, f.LongDateFormat, locale.dateFormat(QLocale::ShortFormat)}) {
        const QDate d = locale.toDate(text, picture);
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    // A time alone is put on 30 December 1899, the zero day of Automation dates, so its date part
    // counts as nothing.
    for (const QString& picture : {f.TimeFormat, shortTime}) {
        const QTime t = locale.toTime(text, picture);
        if (t.isValid())
            return QDateTime(QDate(1899, 12, 30), t);
    }

    // Numeric dates with any of the usual separators, in the entry's field order.
    const QString timeSep = QRegularExpression::escape(f.TimeSeparator);
    // Captures hour, minute, seconds and marker. These are groups 1 to 4 in `timeOnly` but 4 to 7
    // behind the three date groups, which is what `first` tells makeTime.
    const QString timePart = QStringLiteral("(\\d{1,2})(?:%1|:)(\\d{1,2})(?:(?:%1|:)(\\d{1,2}))?\\s*([AaPp][Mm]?)?")
                                 .arg(timeSep);
    static const QRegularExpression dateOnly(QStringLiteral("^(\\d{1,4})[/.-](\\d{1,2})[/.-](\\d{1,4})\\.?$"));
    const QRegularExpression dateTime(QStringLiteral("^(\\d{1,4})[/.-](\\d{1,2})[/.-](\\d{1,4})\\.?(?:\\s+%1)?$").arg(timePart));
    const QRegularExpression timeOnly(QStringLiteral("^%1$").arg(timePart));

    auto makeTime = [](const QRegularExpressionMatch& m, int first) -> std::optional<QTime> {
        int h = m.captured(first).toInt();
        const int mi = m.captured(first + 1).toInt();
        const int s = m.captured(first + 2).isEmpty() ? 0 : m.captured(first + 2).toInt();
        const QString marker = m.captured(first + 3).toUpper();
        if (!marker.isEmpty()) {
            // With a marker the hour must be 1 to 12: 12 AM becomes 0, 12 PM stays 12 and 3 PM
            // becomes 15.
            if (h < 1 || h > 12)
                return std::nullopt;
            h = (h % 12) + (marker.startsWith(u'P') ? 12 : 0);
        }
        const QTime t(h, mi, s);
        return t.isValid() ? std::optional<QTime>(t) : std::nullopt;
    };

    // A text shaped like a time is decided here: "25:10" matches, makes no valid time, and is not
    // tried as a date.
    if (const auto m = timeOnly.match(text); m.hasMatch()) {
        if (const auto t = makeTime(m, 1))
            return QDateTime(QDate(1899, 12, 30), *t);
        return std::nullopt;
    }
    auto m = dateTime.match(text);
    if (!m.hasMatch())
        m = dateOnly.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    const int a = m.captured(1).toInt();
    const int b = m.captured(2).toInt();
    const int c = m.captured(3).toInt();
    // Field order from the short picture: where the day, the month and the year stand.
    const QString order = shortDate.toLower();
    const qsizetype dPos = order.indexOf(u'd');
    const qsizetype mPos = order.indexOf(u'm');
    const qsizetype yPos = order.indexOf(u'y');
    int day = 0, month = 0, year = 0;
    // Three or more digits in front can only be a year, so "2024-3-14" is read year first whatever
    // the picture says.
    if (m.captured(1).size() >= 3 || (yPos >= 0 && yPos < mPos && yPos < dPos)) {
        year = a, month = b, day = c;
    } else if (dPos >= 0 && dPos < mPos) {
        day = a, month = b, year = c;
    } else {
        month = a, day = b, year = c;
    }
    // 24 becomes 2024, 29 becomes 2029 and 30 becomes 1930.
    if (year < 100)
        year += year < 30 ? 2000 : 1900;
    // As the platform's date reading does, a day and month that cannot stand in the locale's
    // order are taken the other way round ("3/14/2024" under a day-first locale).
    QDate d(year, month, day);
    // A date that is possible in the locale's order is never swapped, so "3/4/2024" keeps that
    // order; "31/31/2024" fails both ways.
    if (!d.isValid())
        d = QDate(year, day, month);
    if (!d.isValid())
        return std::nullopt;
    QTime t(0, 0);
    // Without a time part only three groups are captured and midnight stays. A time that matches
    // but is impossible rejects the whole text instead of being dropped.
    if (m.lastCapturedIndex() >= 5 && !m.captured(4).isEmpty()) {
        const auto time = makeTime(m, 4);
        if (!time)
            return std::nullopt;
        t = *time;
    }
    return QDateTime(d, t);
}

QString LocaleNumbers::formatDate(const QDateTime& value, bool hasDate, bool hasTime, qsizetype originalLength,
                                  int entry) const
{
    const LocaleFormats& f = formats(entry);
    const QLocale& locale = localeOf(entry);
    if (hasDate && hasTime)
        return locale.toString(value, f.ShortDateFormat + u' ' + f.TimeFormat);
    // "12/31/2024", the longest text of the form M/d/yyyy, has ten characters; a longer original
    // is given the long picture.
    if (hasDate)
        return locale.toString(value.date(), originalLength <= 10 ? f.ShortDateFormat : f.LongDateFormat);
    return locale.toString(value.time(), f.TimeFormat);
}

QString LocaleNumbers::InvariantToLocale(QString& text)
{
    if (englishLocaleName_ == userLocaleName_)
        return text;
    // Kept apart from `text`, so a later failure still returns the stored text untouched.
    const QString s = control_.englishToUser(text);
    if (IsLocaleNumber(s)) {
        text = s;
        return s;
    }
    // The date test is the user's: a stored text in a form only English reads (a long date
    // with English names) is no date to this user and is shown as stored.
    if (!parseDate(s, 1))
        return text;
    UseEnglishLocale();
    // The first reading only tested the text. This one takes the value in English order:
    // "3/4/2024" is 4 March and becomes "04.03.2024" for a German user, whose own order would have
    // read 3 April.
    const std::optional<QDateTime> value = parseDate(s, 2);
    const LocaleFormats& english = formats(2);
    const bool hasDate = s.contains(english.DateSeparator);
    const bool hasTime = s.contains(english.TimeSeparator);
    // Comes before the check of `value`, so that return also leaves the user's locale in force.
    UseUserLocale();
    if (!value)
        return text;
    text = formatDate(*value, hasDate, hasTime, text.size(), 1);
    return text;
}

QString LocaleNumbers::LocaleToInvariant(QString& text)
{
    if (userLcid_ == kEnglishUnitedStatesLcid)
        return text;
    if (IsLocaleNumber(text)) {
        text = control_.userToEnglish(text);
        return text;
    }
    const std::optional<QDateTime> value = parseDate(text, 1);
    if (!value)
        return text;
    const LocaleFormats& user = formats(1);
    // The parts present and the length are taken from the typed text, before it is overwritten.
    // The German "04.03.2024" is read as 4 March and stored as "3/4/2024".
    const bool hasDate = text.contains(user.DateSeparator);
    const bool hasTime = text.contains(user.TimeSeparator);
    UseEnglishLocale();
    const QString result = formatDate(*value, hasDate, hasTime, text.size(), 2);
    UseUserLocale();
    text = result;
    return text;
}

// ---------------------------------------------------------------------------------------------

void InitLocaleSeparators(const QLocale& userLocale)
{
    // Destroys any earlier converter, so a reference obtained from localeNumbers() must not be
    // kept across this call.
    processConverters() = std::make_unique<LocaleNumbers>(userLocale);
}

LocaleNumbers& localeNumbers()
{
    auto& converters = processConverters();
    // Falls back to the system locale when no converter has been set up yet; a later
    // InitLocaleSeparators replaces it.
    if (!converters)
        converters = std::make_unique<LocaleNumbers>();
    return *converters;
}

bool IsLocaleNumber(const QString& text)
{
    return localeNumbers().IsLocaleNumber(text);
}

QString InvariantToLocale(QString& text)
{
    return localeNumbers().InvariantToLocale(text);
}

QString LocaleToInvariant(QString& text)
{
    return localeNumbers().LocaleToInvariant(text);
}

// Acts on the shared converter: later IsLocaleNumber calls use the English separators until
// UseUserLocale is called.
QString UseEnglishLocale()
{
    return localeNumbers().UseEnglishLocale();
}

QString UseUserLocale()
{
    return localeNumbers().UseUserLocale();
}

QString SelectLocale(const QString& name, int32_t lcid)
{
    return localeNumbers().SelectLocale(name, lcid);
}

QString GetUserLocaleName()
{
    return localeNumbers().GetUserLocaleName();
}

} // namespace shell
