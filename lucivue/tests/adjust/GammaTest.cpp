// Display curves: identity, curve files, table texts and the error box of a bad file.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QString>

#include "adjust/Gamma.h"
#include "platform/ui/DialogService.h"
#include "testing/TempEnv.h"

namespace {

class GammaTest : public fixture::TempEnvTest {
protected:
    // A binary curve file: version 1, the curves given, each as (input, output) points.
    QString writeCurveFile(const std::string& name, const std::vector<std::vector<std::pair<int, int>>>& curves,
                           size_t cutTo = std::string::npos)
    {
        std::string bytes;
        const auto put16 = [&bytes](int v) {
            bytes.push_back(char((v >> 8) & 0xFF));
            bytes.push_back(char(v & 0xFF));
        };
        put16(1);
        put16(int(curves.size()));
        for (const auto& curve : curves) {
            put16(int(curve.size()));
            for (const auto& [input, output] : curve) {
                put16(output);
                put16(input);
            }
        }
        if (cutTo != std::string::npos)
            bytes.resize(cutTo);
        return writeText(name, bytes);
    }

    QString writeText(const std::string& name, const std::string& text)
    {
        const auto path = env.path(name);
        EXPECT_TRUE(fixture::writeFile(path, text));
        return QString::fromStdString(path.string());
    }

    static std::string tableText(int channels, int entries, const std::string& separator = " ")
    {
        std::string text;
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < entries; ++i) {
                // Red inverted, green as is, blue halved.
                const int v = c == 0 ? 255 - i : c == 1 ? i : i / 2;
                text += std::to_string(v) + separator;
            }
            text += "\n";
        }
        return text;
    }

    ui::ScriptedDialogService dialogs;
};

TEST_F(GammaTest, NewObjectAndResetHoldTheIdentity)
{
    adjust::gamma curves;
    for (int c = 0; c < 3; ++c) {
        const adjust::gamma::Table table = curves.GammaValues(c);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(table[size_t(i)], i);
    }
    curves.setGammaValue(1, 10, 99);
    EXPECT_EQ(curves.GammaValue(1, 10), 99);
    EXPECT_EQ(curves.GammaValues(1)[10], 99);
    curves.Reset();
    EXPECT_EQ(curves.GammaValue(1, 10), 10);
    EXPECT_TRUE(curves.points().empty());
}

TEST_F(GammaTest, OutOfRangeChannelsAndIndexesAreIgnored)
{
    adjust::gamma curves;
    curves.setGammaValue(3, 0, 7);
    curves.setGammaValue(0, 256, 7);
    curves.setGammaValue(-1, 0, 7);
    EXPECT_EQ(curves.GammaValue(3, 0), 0);
    EXPECT_EQ(curves.GammaValue(0, -1), 0);
    EXPECT_EQ(curves.GammaValue(0, 256), 0);
    EXPECT_EQ(curves.GammaValues(5)[200], 200);
    EXPECT_EQ(curves.GammaValue(0, 255), 255);
}

TEST_F(GammaTest, CurveFileFirstCurveAppliesToAllChannels)
{
    // An inverting first curve; the second curve is ignored.
    const QString path = writeCurveFile("invert.acv", {{{0, 255}, {255, 0}}, {{0, 0}, {255, 128}}});
    adjust::gamma curves;
    ASSERT_TRUE(curves.LoadFromFile(path, dialogs));
    EXPECT_TRUE(dialogs.messages().empty());
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(curves.GammaValue(c, i), 255 - i) << c << " " << i;
    }
    ASSERT_EQ(curves.points().size(), 2u);
    EXPECT_EQ(curves.points()[0], QPointF(0, 255));
}

TEST_F(GammaTest, CurveIsASmoothCurveThroughItsPoints)
{
    // Points given out of order, with flat ends beyond the first and last point.
    const QString path = writeCurveFile("lift.ACV", {{{200, 240}, {64, 100}, {32, 20}}});
    adjust::gamma curves;
    ASSERT_TRUE(curves.LoadFromFile(path, dialogs));
    const adjust::gamma::Table table = curves.GammaValues(2);
    EXPECT_EQ(table[0], 20);
    EXPECT_EQ(table[32], 20);
    EXPECT_EQ(table[64], 100);
    EXPECT_EQ(table[200], 240);
    EXPECT_EQ(table[255], 240);
    // Between the points the curve rises without steps back.
    for (int i = 33; i <= 200; ++i)
        EXPECT_GE(table[size_t(i)], table[size_t(i - 1)]) << i;
    // Smooth, not straight: past the steep first segment the curve bends above the chord.
    EXPECT_GT(table[132], 100 + (240 - 100) * (132 - 64) / (200 - 64));
}

TEST_F(GammaTest, TableTextGivesThreeChannels)
{
    for (const std::string separator : {" ", ",", "\r\n", ";\t"}) {
        SCOPED_TRACE(separator);
        const QString path = writeText("table.txt", tableText(3, 256, separator));
        adjust::gamma curves;
        ASSERT_TRUE(curves.LoadFromFile(path, dialogs));
        EXPECT_EQ(curves.GammaValue(0, 0), 255);
        EXPECT_EQ(curves.GammaValue(0, 255), 0);
        EXPECT_EQ(curves.GammaValue(1, 77), 77);
        EXPECT_EQ(curves.GammaValue(2, 255), 127);
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(GammaTest, BadFilesShowTheErrorBoxAndKeepTheCurves)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string outOfRange = tableText(3, 256);
    outOfRange.replace(0, 3, "256");
    const std::vector<Case> cases = {
        {"short.txt", tableText(3, 255)},
        {"long.txt", tableText(3, 256) + "1"},
        {"range.txt", outOfRange},
        {"word.txt", "abc " + tableText(3, 256)},
        {"comma-decimal.txt", "1,5 " + tableText(3, 255)},
        {"empty.acv", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        const QString path = writeText(c.name, c.bytes);
        adjust::gamma curves;
        curves.setGammaValue(0, 5, 42);
        EXPECT_FALSE(curves.LoadFromFile(path, dialogs));
        EXPECT_EQ(curves.GammaValue(0, 5), 42);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Error loading gamma file '") + path + "'");
        EXPECT_EQ(dialogs.messages()[0].title, QStringLiteral("Lucivue"));
        EXPECT_EQ(dialogs.messages()[0].buttons, ui::MsgButtons::Ok);
    }
}

TEST_F(GammaTest, MalformedCurveFilesAreRefused)
{
    const std::vector<QString> paths = {
        writeCurveFile("cut.acv", {{{0, 0}, {128, 200}, {255, 255}}}, 12), // points cut off
        writeCurveFile("none.acv", {}),                                    // no curve
        writeCurveFile("one.acv", {{{0, 0}}}),                             // a single point
        writeCurveFile("twice.acv", {{{0, 0}, {10, 5}, {10, 9}}}),         // one input twice
        writeCurveFile("big.acv", {{{0, 0}, {300, 255}}}),                 // past the table
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        adjust::gamma curves;
        EXPECT_FALSE(curves.LoadFromFile(path, dialogs));
        EXPECT_EQ(curves.GammaValue(1, 100), 100);
    }
    adjust::gamma curves;
    EXPECT_FALSE(curves.LoadFromFile(QString::fromStdString(env.path("missing.txt").string()), dialogs));
    EXPECT_EQ(dialogs.messages().size(), paths.size() + 1);
}

} // namespace
