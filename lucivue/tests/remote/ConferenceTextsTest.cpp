// The conference protocol texts the viewer writes and reads.
#include <gtest/gtest.h>

#include <QLocale>

#include "remote/ConferenceTexts.h"

namespace {

using namespace remote;

// German writes a decimal comma, so a formatter that went through the default locale would give "
// ,5" for 0.5 and fail here.
TEST(ConferenceTexts, NumbersTakeTheSignedBlankFormInAnyLocale)
{
    // QLocale::setDefault acts on the whole process, which is why the last line of the test sets
    // the C locale again for the tests that run after it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        double value;
        const char* text;
    };
    // A number that is not negative gets a blank where the minus would stand, and the zero before
    // the point is dropped: 0.5 gives " .5" and -0.25 gives "-.25". One third shows the limit of
    // fifteen significant digits. Very large and very small values change to an exponent with a
    // sign and at least two digits.
    for (const Case& c : {Case{100, " 100"}, Case{0.5, " .5"}, Case{-0.25, "-.25"}, Case{0, " 0"}, Case{-7, "-7"},
                          Case{1.0 / 3.0, " .333333333333333"}, Case{1e20, " 1E+20"}, Case{2.5e-7, " 2.5E-07"}})
        EXPECT_EQ(SignedBlank(c.value).toStdString(), c.text) << c.value;
    // A single-precision zoom travels with all the digits of its widened value.
    EXPECT_EQ(SignedBlank(double(0.3f)).toStdString(), " .300000011920929");
    QLocale::setDefault(QLocale::c());
}

// The readers do not report bad input: a text without a usable number gives 0 or false, so a
// caller cannot tell it from a real 0.
TEST(ConferenceTexts, ReadersTakeTheLeadingNumberAndRoundHalvesToEven)
{
    // The blank in front, as the signed blank form writes it, is skipped, and reading stops at the
    // first character that cannot belong to the number.
    EXPECT_EQ(ReadLong(QStringLiteral(" 12abc")), 12);
    // This and the next line belong together: 2.5 goes down to 2 and 3.5 goes up to 4, both to the
    // even neighbour. Rounding halves upwards would give 3 and 4.
    EXPECT_EQ(ReadLong(QStringLiteral("2.5")), 2);
    EXPECT_EQ(ReadLong(QStringLiteral("3.5")), 4);
    EXPECT_EQ(ReadLong(QStringLiteral("x80")), 0);
    // The exponent is read as part of the number, and the result, far beyond 32 bits, is held at
    // the largest value instead of wrapping round.
    EXPECT_EQ(ReadLong(QStringLiteral("1E12")), INT32_MAX);
    EXPECT_TRUE(ReadBool(QStringLiteral("TRUE")));
    EXPECT_TRUE(ReadBool(QStringLiteral("true")));
    EXPECT_FALSE(ReadBool(QStringLiteral("FALSE")));
    // A text that is not one of the two words is judged as a number, where any value but zero is
    // true; "yes" below has no number and so counts as false.
    EXPECT_TRUE(ReadBool(QStringLiteral("-1")));
    EXPECT_FALSE(ReadBool(QStringLiteral("0")));
    EXPECT_FALSE(ReadBool(QStringLiteral("yes")));
}

// The argument is in milliseconds: 90000 is 1.5 minutes and becomes 2, while 150000 is 2.5 minutes
// and also becomes 2.
TEST(ConferenceTexts, ElapsedMinutesRoundTwiceHalvesToEven)
{
    EXPECT_EQ(FormatElapsedMinutes(90000).toStdString(), " 2 min.");
    EXPECT_EQ(FormatElapsedMinutes(150000).toStdString(), " 2 min.");
    EXPECT_EQ(FormatElapsedMinutes(0).toStdString(), " 0 min.");
    // This value shows the two steps. 209999 ms is first rounded to 210 seconds, which is 3.5
    // minutes and goes to the even 4. Rounded once, from 3.49998 minutes, it would be 3.
    EXPECT_EQ(FormatElapsedMinutes(209999).toStdString(), " 4 min.");
}

TEST(ConferenceTexts, PathStepsGiveNameAndNumber)
{
    EXPECT_EQ(PathStepName(QStringLiteral("Image[ 3]")), QStringLiteral("Image"));
    // The blank inside the brackets has to be accepted, since numbers may arrive in the signed
    // blank form.
    EXPECT_EQ(PathStepIndex(QStringLiteral("Image[ 3]")), 3);
    EXPECT_EQ(PathStepName(QStringLiteral("Position")), QStringLiteral("Position"));
    // A step without brackets has no number at all, which is kept apart from an index of 0.
    EXPECT_FALSE(PathStepIndex(QStringLiteral("Position")).has_value());
    // The root //Attribute_List is not counted as a step, so the first entry is the image and a
    // path to the root alone gives an empty list.
    EXPECT_EQ(PathSteps(QStringLiteral("//Attribute_List/Image[2]/Annotations[1]")),
              (QStringList{QStringLiteral("Image[2]"), QStringLiteral("Annotations[1]")}));
    EXPECT_TRUE(PathSteps(QStringLiteral("//Attribute_List")).isEmpty());
}

// The texts are compared character by character, so the order of elements, the blanks before
// numbers and the escaping are all part of what is fixed here.
TEST(ConferenceTexts, DataTextsOfTheMessagesSent)
{
    EXPECT_EQ(NewParticipantData(QStringLiteral("A&B"), QStringLiteral("pw")).toStdString(),
              "<User Name=\"A&amp;B\" password=\"pw\"/>");
    // The last argument decides whether the Grab element is written; its Forced attribute stays
    // empty, so the presence of the element carries the request.
    EXPECT_EQ(JoinConferenceData(QStringLiteral("C<1"), QStringLiteral("qv"), true).toStdString(),
              "<Data><Conference Name=\"C&lt;1\"/><Password Value=\"qv\"/><Grab Forced=\"\"/></Data>");
    EXPECT_EQ(JoinConferenceData(QStringLiteral("C"), QStringLiteral("qv"), false).toStdString(),
              "<Data><Conference Name=\"C\"/><Password Value=\"qv\"/></Data>");
    EXPECT_EQ(NewConferenceData(QStringLiteral("C"), QStringLiteral("qv")).toStdString(),
              "<Data><Name>C</Name><Password>qv</Password><Attribute_List/></Data>");
    // The two kinds of number differ: the index in the path is plain, Image[12], while the values
    // in the elements take the signed blank form, " 100" but "-3".
    EXPECT_EQ(UpdatePositionData(12, 100, -3, 0.5, 0).toStdString(),
              "<Data><Path_List><Path>//Attribute_List/Image[12]/Position[1]</Path></Path_List><Attribute_List>"
              "<Position><X> 100</X><Y>-3</Y><Zoom> .5</Zoom><Focus> 0</Focus></Position></Attribute_List></Data>");
    EXPECT_EQ(UpdateMarkerData(1, -999, -999, false).toStdString(),
              "<Data><Path_List><Path>//Attribute_List/Image[1]/Marker[1]</Path></Path_List><Attribute_List>"
              "<Marker><Visible>False</Visible><MarkerX>-999</MarkerX><MarkerY>-999</MarkerY></Marker>"
              "</Attribute_List></Data>");
    EXPECT_EQ(DeleteImageData(2).toStdString(),
              "<Data><Path_List><Path>//Attribute_List/Image[2]</Path></Path_List></Data>");
    // An annotation text that does not parse leaves the list empty.
    EXPECT_EQ(UpdateAnnotationsData(3, QStringLiteral("<Annotations")).toStdString(),
              "<Data><Path_List><Path>//Attribute_List/Image[3]/Annotations[1]</Path></Path_List>"
              "<Attribute_List/></Data>");
    // The annotations come as a document of their own with an XML declaration. A declaration may
    // stand only at the very start of a document, so just the Annotations element is taken over.
    const QString insert = InsertImageData(QStringLiteral("//h:1/a.tif"), 5, 6, 1, 0, 0,
                                           QStringLiteral("<?xml version=\"1.0\"?><Annotations><Annotation Id=\"1\"/></Annotations>"),
                                           QStringLiteral("u"), QStringLiteral("Vkt abc"), 0);
    EXPECT_EQ(insert.toStdString(),
              "<Data><Path_List><Path>//Attribute_List</Path></Path_List><Attribute_List><Image ImagePath=\"//h:1/a.tif\">"
              "<UserID>u</UserID><Authtok>Vkt abc</Authtok><Position><X> 5</X><Y> 6</Y><Zoom> 1</Zoom><Focus> 0</Focus>"
              "</Position><Marker><MarkerX> 0</MarkerX><MarkerY> 0</MarkerY></Marker><Annotations><Annotation Id=\"1\"/>"
              "</Annotations></Image></Attribute_List></Data>");
}

TEST(ConferenceTexts, SecretsAreMaskedInLoggedLines)
{
    // One line joins the four places a secret can stand: the password attribute of User, the Value
    // attribute of Password, the text of Password and the text of Authtok.
    const QString line = QStringLiteral("New Participant   <User Name=\"a\" password=\"s3cretA\"/>") +
                         JoinConferenceData(QStringLiteral("C"), QStringLiteral("s3cretB"), false) +
                         NewConferenceData(QStringLiteral("C"), QStringLiteral("s3cretC")) +
                         InsertImageData(QStringLiteral("//h/a"), 1, 1, 1, 0, 0, {}, QStringLiteral("u"),
                                         QStringLiteral("Vkt s3cretD"), 0);
    const QString masked = MaskSecrets(line);
    for (const char* secret : {"s3cretA", "s3cretB", "s3cretC", "s3cretD"})
        EXPECT_FALSE(masked.contains(QLatin1String(secret))) << secret;
    EXPECT_TRUE(masked.contains(QStringLiteral("Name=\"a\"")));

    // Screen and conference names that look like secrets are shown as they are, and do not
    // hide the secret behind them.
    const QString tricky = QStringLiteral("New Participant   ") +
                           NewParticipantData(QStringLiteral("x password="), QStringLiteral("s3cretE")) +
                           JoinConferenceData(QStringLiteral("<Password>"), QStringLiteral("s3cretF"), false);
    const QString shown = MaskSecrets(tricky);
    EXPECT_FALSE(shown.contains(QLatin1String("s3cret"))) << shown.toStdString();
    // The mask has four asterisks whatever the length of the secret. The conference name keeps its
    // bare > because only the < is escaped, so "Password>" does occur inside an attribute and must
    // not be taken for an element.
    EXPECT_EQ(shown, QStringLiteral("New Participant   <User Name=\"x password=\" password=\"****\"/>"
                                    "<Data><Conference Name=\"&lt;Password>\"/><Password Value=\"****\"/></Data>"))
        << shown.toStdString();
}

TEST(ConferenceTexts, ReceivedDataIsReadAtAnyDepth)
{
    const QString nested = QStringLiteral(
        "<Data><Data><Status><Value>-1</Value><Description>No such conference</Description></Status></Data></Data>");
    EXPECT_EQ(ReadStatus(nested).value, -1);
    EXPECT_EQ(ReadStatus(nested).description, QStringLiteral("No such conference"));
    // An absent Status and an empty one both read as 0, so neither looks like the failure value -1
    // above.
    EXPECT_EQ(ReadStatus(QStringLiteral("<Data/>")).value, 0);
    EXPECT_EQ(ReadStatus(QStringLiteral("<Data><Status/></Data>")).value, 0);

    // Name and count are trimmed after the entities are resolved: " A&amp;B " becomes "A&B", and "
    // 2" becomes "2", still as text.
    const auto rows = ReadConferences(QStringLiteral(
        "<Data><Conference_List><Conference Name=\" A&amp;B \" Creator=\"x\" EllapsedTime=\"90000\" "
        "ParticipantCount=\" 2\"/></Conference_List></Data>"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, QStringLiteral("A&B"));
    EXPECT_EQ(rows[0].participants, QStringLiteral("2"));
    EXPECT_TRUE(ReadConferences(QStringLiteral("<Data><Conference_List/></Data>")).empty());

    // Paths and elements are paired by position, the first path with the first child of
    // Attribute_List, so the shorter of the two lists sets the number of edits.
    const auto edits = ReadAttributeEdits(
        QStringLiteral("<Data><Data><Path_List><Path>//Attribute_List/Image[1]/Position[1]</Path><Path>p2</Path>"
                       "</Path_List><Attribute_List><Position><X> 7</X></Position></Attribute_List></Data></Data>"),
        true);
    ASSERT_EQ(edits.size(), 1u); // the second path has nothing to pair with
    EXPECT_EQ(ReadLong(ChildText(edits[0].elementXml, "X")), 7);
}

TEST(ConferenceTexts, OnlyServerLocationsAreOpened)
{
    // The scheme is matched without regard to case, and a port after the host is allowed in both
    // forms.
    for (const char* ok : {"//host/slides/a.tif", "//10.0.0.1:8080/a", "http://h/a", "HTTPS://h:1/a"})
        EXPECT_TRUE(IsServerLocation(QString::fromLatin1(ok))) << ok;
    // Two leading slashes are not enough: a host name must follow them, which is why
    // "///etc/passwd" and "//" are refused along with drive, relative and empty paths.
    for (const char* refused : {"/tmp/a.tif", "file:///etc/passwd", "C:\\a.tif", "a.tif", "///etc/passwd", "//", ""})
        EXPECT_FALSE(IsServerLocation(QString::fromLatin1(refused))) << refused;
}

} // namespace
