/*
 * Checks the conversion of numbers and dates between the stored English text and the text a user
 * sees and types, for an English and a German user. InvariantToLocale leads from the store to the
 * screen and LocaleToInvariant leads back; both write the result into the string passed in as well
 * as returning it. Text that is not a valid number or date for the direction must come through
 * unchanged. Tests build their own LocaleNumbers, while LocaleSelection also drives the free
 * functions, which depend on an earlier InitLocaleSeparators.
 */
#include "shell/LocaleNumbers.h"

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "platform/Numbers.h"

using namespace shell;

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
// German differs from English in both separators, in the order of day and month and in the 24-hour
// clock, so a conversion that did nothing shows up in the results.
const QLocale kGerman(QLocale::German, QLocale::Germany);

TEST(LocaleNumbers, IsLocaleNumberWithEnglishSeparators)
{
    settingstest::app();
    LocaleNumbers numbers(kEnglish);
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"1,234,567.89", true}, {"1234,567", true}, {"7", true},          {"1,234E5", true},  {"-1,234", true},
        {"1234.5", true},       {"12,34", false},   {"1,23,456", false},  {"1.5.2", false},   {"1.234,5", false},
        {"(1,234)", false},     {"1,234-", false},  {"abc", false},       {"", false},        {"1,234,56", false},    {"12,345.6e3", true},
    };
    // Once a comma appears, each group after it needs three digits: "1234,567" passes though its
    // first group has four, while "12,34" and "1,23,456" fail on a group of two. Parentheses and a
    // trailing minus are refused here, although IsNumericText takes both.
    for (const auto& c : cases)
        EXPECT_EQ(numbers.IsLocaleNumber(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(LocaleNumbers, EnglishUserLeavesEveryTextAlone)
{
    settingstest::app();
    LocaleNumbers numbers(kEnglish);
    EXPECT_EQ(numbers.userLcid(), kEnglishUnitedStatesLcid);
    for (const char* text : {"1234.5", "1,234.5", "3/14/2024", "abc", "2:30:00 PM"}) {
        // The converters overwrite their argument, so each direction gets a string of its own;
        // with one shared string, two errors that cancel out would go unnoticed.
        QString a = QString::fromLatin1(text);
        QString b = a;
        EXPECT_EQ(numbers.InvariantToLocale(a), QString::fromLatin1(text));
        EXPECT_EQ(numbers.LocaleToInvariant(b), QString::fromLatin1(text));
        EXPECT_EQ(a, QString::fromLatin1(text));
    }
}

// The stored forms stay English whatever the C locale and the user's locale.
TEST(LocaleNumbers, NumbersUnderACommaLocale)
{
    settingstest::app();
    // The process locale must really use a decimal comma, or the cFormat check at the end would
    // pass without proving anything. That is why a missing locale stops the test instead of being
    // passed over.
    settingstest::CLocale commaLocale("de_DE.UTF-8");
    ASSERT_TRUE(commaLocale.ok()) << "the de_DE.UTF-8 locale is not installed";
    LocaleNumbers numbers(kGerman);
    // Index 1 holds the formats of the user's locale and index 2 the English ones;
    // currentLocaleIndex answers with the same numbers.
    EXPECT_EQ(numbers.formats(1).DecimalSeparator, QStringLiteral(","));
    EXPECT_EQ(numbers.formats(1).ThousandSeparator, QStringLiteral("."));
    EXPECT_EQ(numbers.formats(2).DecimalSeparator, QStringLiteral("."));

    QString stored = QStringLiteral("1234.5");
    EXPECT_EQ(numbers.InvariantToLocale(stored), QStringLiteral("1234,5"));
    EXPECT_EQ(stored, QStringLiteral("1234,5")); // the argument takes the result
    // The two separators trade places in one step. Replacing first "," by "." and then "." by ","
    // would turn 1,234,567.25 into 1,234,567,25.
    QString grouped = QStringLiteral("1,234,567.25");
    EXPECT_EQ(numbers.InvariantToLocale(grouped), QStringLiteral("1.234.567,25"));

    QString typed = QStringLiteral("1234,5");
    EXPECT_EQ(numbers.LocaleToInvariant(typed), QStringLiteral("1234.5"));
    EXPECT_EQ(typed, QStringLiteral("1234.5"));
    // Grouping typed by the user survives the way back: "1.234,5" becomes "1,234.5", not "1234.5".
    QString typedGrouped = QStringLiteral("1.234,5");
    EXPECT_EQ(numbers.LocaleToInvariant(typedGrouped), QStringLiteral("1,234.5"));
    QString wrongGroups = QStringLiteral("12.34,5"); // not a correctly written German number
    EXPECT_EQ(numbers.LocaleToInvariant(wrongGroups), QStringLiteral("12.34,5"));

    // One string goes through both directions here, so the second call also depends on the first
    // having left it as it was.
    for (const char* text : {"abc", "12 apples", ""}) {
        QString a = QString::fromLatin1(text);
        EXPECT_EQ(numbers.InvariantToLocale(a), QString::fromLatin1(text));
        EXPECT_EQ(numbers.LocaleToInvariant(a), QString::fromLatin1(text));
    }
    EXPECT_TRUE(numbers.IsLocaleNumber(QStringLiteral("1.234,5")));
    EXPECT_FALSE(numbers.IsLocaleNumber(QStringLiteral("1,234.5")));

    // The printf-style operation of the control gives the user's separator, and the C
    // formatting of data is untouched by the process locale.
    EXPECT_EQ(numbers.control().formatNumber(2.5, "%5.1f"), QStringLiteral("  2,5"));
    EXPECT_EQ(platform::cFormat("%.1f", 2.5), "2.5");
    // The conversions must end with the user's locale selected; a later IsLocaleNumber would
    // otherwise judge text by English rules.
    EXPECT_EQ(numbers.currentLocaleIndex(), 1);
}

TEST(LocaleNumbers, DatesBothWays)
{
    settingstest::app();
    LocaleNumbers numbers(kGerman);
    const struct {
        const char* stored;
        const char* shown;
    } toLocale[] = {
        {"3/14/2024", "14.03.2024"},
        {"3/14/2024 2:30:00 PM", "14.03.2024 14:30:00"},
        {"2:30:00 PM", "14:30:00"},
    };
    // The time part appears only if the stored text has one, and a time alone gains no date. The
    // index is checked after each text, because reading the English form must not leave English
    // selected.
    for (const auto& c : toLocale) {
        QString text = QString::fromLatin1(c.stored);
        EXPECT_EQ(numbers.InvariantToLocale(text).toStdString(), c.shown) << c.stored;
        EXPECT_EQ(numbers.currentLocaleIndex(), 1);
    }
    // A date text longer than ten characters is shown in the long picture.
    QString longer = QStringLiteral(" 3/14/2024  ");
    // Blanks count towards the length: nine characters of date and three blanks make twelve. The
    // expected text is built from LongDateFormat itself, so the test does not depend on the
    // wording of that picture.
    EXPECT_EQ(numbers.InvariantToLocale(longer), kGerman.toString(QDate(2024, 3, 14), numbers.formats(1).LongDateFormat));

    const struct {
        const char* typed;
        const char* stored;
    } toInvariant[] = {
        {"14.03.2024", "3/14/2024"},
        {"14.03.2024 14:30:00", "3/14/2024 2:30:00 PM"},
        {"14:30:00", "2:30:00 PM"},
    };
    for (const auto& c : toInvariant) {
        QString text = QString::fromLatin1(c.typed);
        EXPECT_EQ(numbers.LocaleToInvariant(text).toStdString(), c.stored) << c.typed;
        EXPECT_EQ(numbers.currentLocaleIndex(), 1);
    }
    // The text has the shape of a German date, but February has no 31st day, so it is returned as
    // typed instead of rolling over into March.
    QString notADate = QStringLiteral("31.02.2024");
    EXPECT_EQ(numbers.LocaleToInvariant(notADate), QStringLiteral("31.02.2024"));
}

TEST(LocaleNumbers, OnlyADateOfTheUsersLocaleIsShownAsADate)
{
    settingstest::app();
    LocaleNumbers numbers(kGerman);
    // An English long date is no German date: it stays as stored, not a time of midnight.
    for (const char* stored : {"Thursday, March 14, 2024", "March 14, 2024"}) {
        QString text = QString::fromLatin1(stored);
        EXPECT_EQ(numbers.InvariantToLocale(text).toStdString(), stored);
        EXPECT_EQ(text.toStdString(), stored);
        EXPECT_EQ(numbers.currentLocaleIndex(), 1);
    }
    // A numeric date whose day cannot be a month still reads as a date, as the platform's
    // date test takes it, and is then read in the English order.
    QString swapped = QStringLiteral("3/14/2024");
    // The user's order would make 14 the month, which is impossible, so the text is read as March
    // 14. The missing time becomes midnight.
    EXPECT_EQ(numbers.parseDate(swapped, 1), QDateTime(QDate(2024, 3, 14), QTime(0, 0)));
    QString ambiguous = QStringLiteral("3/4/2024");
    // Stored text is month first even where both orders are possible: 3/4/2024 is the 4th of
    // March, shown as 04.03.2024, and not the 3rd of April.
    EXPECT_EQ(numbers.InvariantToLocale(ambiguous), QStringLiteral("04.03.2024"));
}

TEST(LocaleNumbers, LocaleSelection)
{
    settingstest::app();
    LocaleNumbers numbers(kGerman);
    EXPECT_EQ(numbers.userLocaleName(), QStringLiteral("German_Germany"));
    EXPECT_EQ(numbers.englishLocaleName(), QStringLiteral("English_United States"));
    EXPECT_EQ(numbers.userLcid(), 1031);
    // UseEnglishLocale returns the name of the locale it selects and moves the index to 2. From
    // then on IsLocaleNumber accepts "1,234.5", which the German rules refuse, until UseUserLocale
    // switches back.
    EXPECT_EQ(numbers.UseEnglishLocale(), QStringLiteral("English_United States"));
    EXPECT_EQ(numbers.currentLocaleIndex(), 2);
    EXPECT_TRUE(numbers.IsLocaleNumber(QStringLiteral("1,234.5")));
    EXPECT_EQ(numbers.UseUserLocale(), QStringLiteral("German_Germany"));
    EXPECT_EQ(numbers.GetUserLocaleName(), QStringLiteral("German_Germany"));
    EXPECT_EQ(VBLocale::lcidOf(QLocale(QLocale::Swahili, QLocale::Kenya)), 4096);

    // The process's converters.
    InitLocaleSeparators(kGerman);
    // The same string travels on through the three calls: "0.5" becomes "0,5", then "0.5" again,
    // and stays so once the separators are English.
    QString stored = QStringLiteral("0.5");
    EXPECT_EQ(InvariantToLocale(stored), QStringLiteral("0,5"));
    EXPECT_EQ(LocaleToInvariant(stored), QStringLiteral("0.5"));
    InitLocaleSeparators(kEnglish);
    EXPECT_EQ(InvariantToLocale(stored), QStringLiteral("0.5"));
}

TEST(LocaleNumbers, GeneralNumericTest)
{
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {" 12 ", true}, {"-1", true},  {"1-", true},   {"(5)", true}, {"1e5", true}, {"1D-2", true},
        {"1e", false},  {".", false},  {"1..2", false}, {"--1", false}, {"1a", false}, {"", false},
    };
    // The separators are passed in, so this check needs no LocaleNumbers object. It is looser than
    // IsLocaleNumber: blanks around the number, a sign on either side, parentheses and a D
    // exponent all pass. An exponent without digits, two signs or a point alone do not.
    for (const auto& c : cases)
        EXPECT_EQ(IsNumericText(QString::fromLatin1(c.text), u".", u","), c.expected) << c.text;
}

} // namespace
