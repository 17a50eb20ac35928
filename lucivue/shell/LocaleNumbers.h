#pragma once
// Numbers and dates that the program stores use the English (United States) forms; the user
// sees and types them in the forms of their own locale. This unit keeps the separators and
// date and time pictures of both locales, tells whether a text is a correctly written number
// of the locale in force, and converts in both directions: InvariantToLocale for display,
// LocaleToInvariant for storing what the user typed. User-interface thread only.
//
// Pictures are kept in Qt's notation (d, M, yyyy, h, mm, ss, AP); the English entry holds the
// classic United States pictures ("M/d/yyyy", "dddd, MMMM d, yyyy", "h:mm:ss AP").
#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace shell {

inline constexpr int32_t kEnglishUnitedStatesLcid = 1033;

struct LocaleFormats {
    QString DecimalSeparator;
    QString ThousandSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString TimeFormat;
    QString DateSeparator;
    QString TimeSeparator;
};

// The locale-formatting component: puts a locale in force for the program's own number and
// date handling and rewrites number texts between the English and the user's form.
class VBLocale {
public:
    explicit VBLocale(const QLocale& userDefault);

    // "Language_Territory" ("English_United States") and the LCID of a locale; locales without
    // a classic LCID get 4096.
    static QString localeName(const QLocale& locale);
    static int32_t lcidOf(const QLocale& locale);

    // Operation 1: puts the locale in force (an empty name with LCID 0 is the user's default)
    // and returns the name of the locale now in force.
    QString selectLocale(const QString& name, int32_t lcid);
    // Operation 2: a number in the English form rewritten in the user's form; other text unchanged.
    QString englishToUser(const QString& text) const;
    // Operation 3: the number formatted by a printf-style pattern ("%5.1f") in the user's form.
    QString formatNumber(double value, const char* printfFormat) const;
    // Operation 4: a number in the user's form rewritten in the English form; other text unchanged.
    QString userToEnglish(const QString& text) const;

    const QLocale& inForce() const { return current_; }
    const QLocale& userDefault() const { return user_; }

private:
    QLocale user_;
    QLocale current_;
};

class LocaleNumbers {
public:
    // Runs the start-up steps against this user locale.
    explicit LocaleNumbers(const QLocale& userLocale = QLocale::system());

    QString UseEnglishLocale();
    QString UseUserLocale();
    QString SelectLocale(const QString& name, int32_t lcid);
    QString GetUserLocaleName();

    bool IsLocaleNumber(const QString& text) const;
    // Each returns the converted text and, when it converts, stores it into `text` as well.
    QString InvariantToLocale(QString& text);
    QString LocaleToInvariant(QString& text);

    // The date test and date reading of a locale entry (1 the user's, 2 English): the short and
    // long pictures with or without a time, the time alone, and numeric dates with "/", "-" or
    // "." in the entry's day-month-year order (day and month the other way round when the order
    // gives no date); two-digit years 00-29 are 2000-2029.
    std::optional<QDateTime> parseDate(const QString& text, int entry) const;

    int16_t currentLocaleIndex() const { return currentLocaleIndex_; }
    const LocaleFormats& formats(int entry) const { return formats_[entry == 2 ? 1 : 0]; }
    const QString& userLocaleName() const { return userLocaleName_; }
    const QString& englishLocaleName() const { return englishLocaleName_; }
    int32_t userLcid() const { return userLcid_; }
    VBLocale& control() { return control_; }

private:
    QString formatDate(const QDateTime& value, bool hasDate, bool hasTime, qsizetype originalLength, int entry) const;
    const QLocale& localeOf(int entry) const;
    static LocaleFormats readFormats(const QLocale& locale);

    VBLocale control_;
    QLocale english_;
    LocaleFormats formats_[2];
    int16_t currentLocaleIndex_ = 1;
    QString userLocaleName_;
    int32_t userLcid_ = 0;
    QString englishLocaleName_;
};

// The process's converters, made by InitLocaleSeparators (with QLocale::system() unless told
// otherwise) before the main frame is shown; the free functions below use them.
void InitLocaleSeparators(const QLocale& userLocale = QLocale::system());
LocaleNumbers& localeNumbers();
bool IsLocaleNumber(const QString& text);
QString InvariantToLocale(QString& text);
QString LocaleToInvariant(QString& text);
QString UseEnglishLocale();
QString UseUserLocale();
QString SelectLocale(const QString& name, int32_t lcid);
QString GetUserLocaleName();

// The general numeric test: blanks around; a sign before or after, or enclosing brackets;
// digits with group separators anywhere; at most one decimal separator; an exponent with
// "E", "e", "D" or "d". At least one digit before the exponent.
bool IsNumericText(const QString& text, QStringView decimal, QStringView group);

} // namespace shell
