// Display curves: identity and measures, the straight-line rebuild between points, the gamma
// table file (768 numbers) and the binary curve file, and how bad files are refused.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include "adjust/Gamma.h"
#include "platform/ui/DialogService.h"
#include "testing/TempEnv.h"

namespace {

// Drives adjust::gamma directly and through real files. The fixture builds a table text or a
// binary curve file in the test environment, a test loads it, and the three tables of 256 entries
// are compared with a known pattern. tableText and expectPattern hold the same formula and must
// change together. A scripted dialog service collects the messages, which separates a refusal with
// a message from a silent one. marked() supplies an object with one altered entry, so a refused
// load can be shown to leave the tables alone.
class GammaCurveFiles : public fixture::TempEnvTest {
protected:
    // A binary curve file: version 1, the curves given, each as (input, output) points with
    // high bytes set (the reader uses only the low bytes).
    QString writeCurveFile(const std::string& name, const std::vector<std::vector<std::pair<int, int>>>& curves,
                           size_t cutTo = std::string::npos)
    {
        std::string bytes;
        // High byte first: 300 is written as the bytes 1 and 44.
        const auto put16 = [&bytes](int v) {
            bytes.push_back(char((v >> 8) & 0xFF));
            bytes.push_back(char(v & 0xFF));
        };
        put16(4);
        put16(int(curves.size()));
        for (const auto& curve : curves) {
            put16(int(curve.size()));
            for (const auto& [input, output] : curve) {
                // Output goes before input on disk, the reverse of the pair's order, so (128, 192)
                // is stored as 192, 128. Swapping the two lines would mirror the curve.
                put16(output);
                put16(input);
            }
        }
        // cutTo is a length in bytes from the start of the file: 4 for the header, 2 for each
        // curve's count, 4 for each point.
        if (cutTo != std::string::npos)
            bytes.resize(cutTo);
        return writeText(name, bytes);
    }

    QString writeText(const std::string& name, const std::string& text)
    {
        const auto path = env.path(name);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. After a failed write the test goes on with the path.
        EXPECT_TRUE(fixture::writeFile(path, text));
        return QString::fromStdString(path.string());
    }

    // Red inverted, green as is, blue halved; `count` numbers joined by `separator`.
    static std::string tableText(int count, const std::string& separator)
    {
        std::string text;
        for (int n = 0; n < count; ++n) {
            // The channels follow one another: n = 300 is channel 1, index 44, value 44; n = 600
            // is channel 2, index 88, value 44.
            const int c = n / 256, i = n % 256;
            const int v = c == 0 ? 255 - i : c == 1 ? i : i / 2;
            if (n)
                text += separator;
            text += std::to_string(v);
        }
        return text;
    }

    // ASSERT leaves only this helper at the first mismatch; the calling test continues.
    static void expectPattern(const adjust::gamma& curves)
    {
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(curves.GammaValue(0, i), 255 - i) << i;
            ASSERT_EQ(curves.GammaValue(1, i), i) << i;
            ASSERT_EQ(curves.GammaValue(2, i), i / 2) << i;
        }
    }

    static adjust::gamma marked()
    {
        // Entry 5 of channel 0 is 5 in the identity and 250 in the pattern, so 42 can only mean
        // that the load left it alone.
        adjust::gamma curves;
        curves.setGammaValue(0, 5, 42);
        return curves;
    }

    // Messages add up over the loads of one test until clear() is called.
    ui::ScriptedDialogService dialogs;
};

TEST_F(GammaCurveFiles, NewAndResetObjectsHoldTheIdentityWithZeroMeasures)
{
    adjust::gamma curves;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(curves.GammaValues(c)[size_t(i)], i);
    for (int16_t selector = 0; selector <= 3; ++selector) {
        EXPECT_EQ(curves.CalculateBrightness(selector), 0.0);
        EXPECT_EQ(curves.CalculateContrast(selector, 0), 0.0);
    }
    // Alters a table entry, the point positions and the point count, to show which of them Reset
    // restores.
    curves.setGammaValue(1, 10, 99);
    curves.setCurvePoint(0, 0);
    curves.setCurvePoint(1, 255);
    curves.setCurvePointCount(2);
    curves.Reset();
    EXPECT_EQ(curves.GammaValue(1, 10), 10);
    EXPECT_EQ(curves.CurvePointCount(), 0);
    EXPECT_EQ(curves.CurvePoint(1), 255); // the positions stay
    EXPECT_EQ(adjust::gamma::CurvePointMax(), 16);

    // Out-of-range channels and indexes read 0 and write nothing.
    curves.setGammaValue(3, 0, 7);
    curves.setGammaValue(0, 256, 7);
    EXPECT_EQ(curves.GammaValue(3, 0), 0);
    EXPECT_EQ(curves.GammaValue(0, 256), 0);
    // Unlike GammaValue, the whole-table getter answers a bad channel with a usable table, here an
    // identity one.
    EXPECT_EQ(curves.GammaValues(5)[200], 200);
}

TEST_F(GammaCurveFiles, MeasuresOfSaturatedAndClippedTables)
{
    adjust::gamma curves;
    adjust::gamma::Table white{};
    white.fill(255);
    curves.setGammaValues(1, white);
    // Selector 2 reads channel 1, as 0 stands for all channels. The table averages 255 and the
    // identity 127.5, and the measure is the difference, 127.5.
    EXPECT_DOUBLE_EQ(curves.CalculateBrightness(2), 127.5);
    // Every entry clipped: no contrast measure, reported as 0 rather than a division by zero.
    adjust::gamma::Table steps{};
    for (int i = 0; i < 256; ++i)
        steps[size_t(i)] = i < 128 ? 0 : 255;
    // Selector 0 reads all three channels, so one left as identity would still supply unclipped
    // entries.
    for (int c = 0; c < 3; ++c)
        curves.setGammaValues(c, steps);
    EXPECT_EQ(curves.CalculateContrast(0, 0), 0.0);
    // A selector outside 0-3 reads all channels.
    EXPECT_EQ(curves.CalculateBrightness(9), curves.CalculateBrightness(0));
}

TEST_F(GammaCurveFiles, CurveIsRebuiltWithStraightLinesBetweenPoints)
{
    adjust::gamma curves;
    for (int c = 0; c < 3; ++c) {
        // A curve point stores only a position; its height is the table entry there. With 10 at
        // both ends, the rebuild must flatten everything between to 10.
        curves.setGammaValue(c, 0, 10);
        curves.setGammaValue(c, 255, 10);
    }
    curves.setCurvePoint(0, 0);
    curves.setCurvePoint(1, 255);
    curves.setCurvePointCount(2);
    curves.CalculateCurve();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(curves.GammaValue(2, i), 10) << i;

    // Points one apart describe nothing.
    adjust::gamma close;
    // The jump to 200 would show up in neighbouring entries if the rebuild touched them.
    close.setGammaValue(0, 10, 200);
    close.setCurvePoint(0, 10);
    close.setCurvePoint(1, 11);
    close.setCurvePointCount(2);
    const adjust::gamma before = close;
    close.CalculateCurve();
    EXPECT_TRUE(close == before);
}

TEST_F(GammaCurveFiles, TableFileIs768CrLfLinesAndReadsBackEqual)
{
    adjust::gamma curves;
    ASSERT_TRUE(curves.LoadFromFile(writeText("pattern.txt", tableText(768, "\r\n")), dialogs));
    expectPattern(curves);
    const QString out = QString::fromStdString(env.path("written.txt").string());
    ASSERT_TRUE(curves.WriteToFile(out));
    // Opened without QIODevice::Text, which would turn CR LF into LF and spoil the counts below.
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Equal counts mean that no LF stands without its CR, and 768 that the last number ends its
    // line too.
    EXPECT_EQ(bytes.count("\r\n"), 768);
    EXPECT_EQ(bytes.count('\n'), 768);
    EXPECT_TRUE(bytes.startsWith("255\r\n254\r\n"));
    // Blue entries 254 and 255 both halve to 127.
    EXPECT_TRUE(bytes.endsWith("127\r\n127\r\n"));
    adjust::gamma back;
    ASSERT_TRUE(back.LoadFromFile(out, dialogs));
    EXPECT_TRUE(back == curves);
    EXPECT_TRUE(dialogs.messages().empty());

    // A file that cannot be written says why and does not claim success.
    QString error;
    EXPECT_FALSE(curves.WriteToFile(QString::fromStdString(env.path("no/such/folder/x.txt").string()), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(GammaCurveFiles, TextForms)
{
    struct Case {
        const char* name;
        std::string text;
        bool loads;
    };
    // Commas and line breaks separate fields, blanks do not. Fields that are not numbers are
    // passed over, and reading needs 768 numbers; later ones are not range-checked, so the
    // trailing 999 does no harm.
    const std::vector<Case> cases = {
        {"one comma-separated line", tableText(768, ","), true},
        {"blanks around fields, LF lines", " " + tableText(768, " \n "), true},
        {"words skipped", "red,x y\n" + tableText(768, ",n/a,"), true},
        {"trailing numbers ignored", tableText(768, ",") + ",999,abc", true},
        {"blank-separated is one field", tableText(768, " "), false},
        {"767 numbers", tableText(767, "\r\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        adjust::gamma curves = marked();
        const bool loaded = curves.LoadFromFile(writeText("t.txt", c.text), dialogs);
        EXPECT_EQ(loaded, c.loads);
        if (c.loads)
            expectPattern(curves);
        else
            EXPECT_EQ(curves.GammaValue(0, 5), 42);
    }
    // Too few numbers is a silent refusal: false, but no message.
    EXPECT_TRUE(dialogs.messages().empty());

    // Rounding: 2.5 gives 2, 3.5 gives 4.
    std::string text = "2.5,3.5";
    for (int n = 2; n < 768; ++n)
        text += ",0";
    adjust::gamma rounded;
    ASSERT_TRUE(rounded.LoadFromFile(writeText("r.txt", text), dialogs));
    // Ties go to the even neighbour; rounding halves up would give 3 here.
    EXPECT_EQ(rounded.GammaValue(0, 0), 2);
    EXPECT_EQ(rounded.GammaValue(0, 1), 4);
}

TEST_F(GammaCurveFiles, OutOfRangeValueShowsTheErrorAndKeepsTheTables)
{
    std::string text = tableText(768, "\r\n");
    // Turns the first number, 255, into the smallest value above the range; the count stays 768.
    text.replace(0, 3, "256");
    adjust::gamma curves = marked();
    const QString path = writeText("range.txt", text);
    EXPECT_FALSE(curves.LoadFromFile(path, dialogs));
    EXPECT_EQ(curves.GammaValue(0, 5), 42);
    // Must be ASSERT, since the lines below index the first message.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Error loading gamma file '") + path + "'");
    EXPECT_EQ(dialogs.messages()[0].title, QStringLiteral("Lucivue"));
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Critical);
}

TEST_F(GammaCurveFiles, BinaryCurvePointsAreInterpolatedForEveryChannel)
{
    adjust::gamma curves;
    // Only the first curve counts: the second, an inversion, would give 191 at input 64.
    ASSERT_TRUE(curves.LoadFromFile(writeCurveFile("lift.acv", {{{0, 0}, {128, 192}, {255, 255}}, {{0, 255}, {255, 0}}}),
                                    dialogs));
    EXPECT_EQ(curves.CurvePointCount(), 3);
    EXPECT_EQ(curves.CurvePoint(1), 128);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(curves.GammaValue(c, 64), 96);
        EXPECT_EQ(curves.GammaValue(c, 128), 192);
        // Between (128, 192) and (255, 255): 192 + 64 * 63 / 127 = 223.7, rounded to 224. Input 64
        // lies halfway to 128 and gives 96.
        EXPECT_EQ(curves.GammaValue(c, 192), 224);
    }
    adjust::gamma straight;
    ASSERT_TRUE(straight.LoadFromFile(writeCurveFile("id.acv", {{{0, 0}, {255, 255}}}), dialogs));
    EXPECT_TRUE(straight.CurvePointCount() == 2);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(straight.GammaValue(1, i), i);
    EXPECT_TRUE(dialogs.messages().empty());

    // The extension compares exactly: ".ACV" is a table file.
    adjust::gamma text;
    ASSERT_TRUE(text.LoadFromFile(writeText("table.ACV", tableText(768, "\n")), dialogs));
    expectPattern(text);
}

TEST_F(GammaCurveFiles, BadBinaryFilesAreRefusedWithTheMessage)
{
    std::vector<std::pair<int, int>> eighteen;
    // Inputs run from 0 to 17 * 15 = 255, all in range, so only the number of points can cause the
    // refusal.
    for (int k = 0; k < 18; ++k)
        eighteen.emplace_back(k * 15, k * 15);
    // Twelve bytes hold the header, the count, the first point and the output of the second. The
    // last path is never written.
    const std::vector<QString> paths = {
        writeCurveFile("cut.acv", {{{0, 0}, {128, 200}, {255, 255}}}, 12), // ends inside the points
        writeCurveFile("header.acv", {}, 4),                               // no point count
        writeCurveFile("eighteen.acv", {eighteen}),                        // more than 17 points
        QString::fromStdString(env.path("missing.acv").string()),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        dialogs.clear();
        adjust::gamma curves = marked();
        // A nonzero count shows that a refused binary load still clears the points, although the
        // tables keep their values.
        curves.setCurvePointCount(3);
        EXPECT_FALSE(curves.LoadFromFile(path, dialogs));
        EXPECT_EQ(curves.GammaValue(0, 5), 42);
        EXPECT_EQ(curves.CurvePointCount(), 0);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Error loading gamma file '") + path + "'");
    }
}

} // namespace
