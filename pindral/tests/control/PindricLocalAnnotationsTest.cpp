// Annotations of a local slide: what the navigation control stores is written beside the slide
// and comes back when the slide is opened again.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;

namespace {

class PindricLocalAnnotationsTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        fixture::SlideSpec plan;
        plan.width = 800;
        plan.height = 600;
        plan.levels = 2;
        plan.compression = fixture::TiffCompression::Lzw;
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(env.path("slide.tif"), plan, &error)) << error;
    }

    bool open(CPindric& control)
    {
        control.setDialogService(&dialogs);
        control.setTwipsScale({15, 15});
        control.resize(400, 300);
        return control.OpenImage(QString::fromStdString(env.path("slide.tif").string()));
    }

    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ui::ScriptedDialogService dialogs;
};

TEST_F(PindricLocalAnnotationsTest, StoredLayersAreWrittenBesideTheSlideAndReadBack)
{
    {
        CPindric control;
        ASSERT_TRUE(open(control));
        QString document = QStringLiteral(
            "<Annotations><Annotation Id=\"1\" Name=\"marked\" Type=\"4\" Selected=\"1\"><Regions>"
            "<Region Id=\"1\" Type=\"1\"><Vertices><Vertex X=\"10\" Y=\"20\"/><Vertex X=\"110\" Y=\"220\"/>"
            "</Vertices></Region></Regions></Annotation></Annotations>");
        ASSERT_TRUE(control.PutAnnotationXML(document).value);
        bool keepTracks = false;
        const auto stored = control.PutNavAnnotationXML(keepTracks);
        ASSERT_FALSE(stored.failed());
        EXPECT_TRUE(stored.value);
        EXPECT_TRUE(dialogs.messages().empty());
    }
    const std::string side = read(env.path("slide.xml"));
    EXPECT_NE(side.find("Name=\"marked\""), std::string::npos) << side;

    CPindric reopened;
    ASSERT_TRUE(open(reopened));
    const auto back = reopened.GetAnnotationXML();
    ASSERT_FALSE(back.failed());
    EXPECT_TRUE(back.value.contains(QStringLiteral("Name=\"marked\""))) << back.value.toStdString();
    EXPECT_TRUE(back.value.contains(QStringLiteral("X=\"110\""))) << back.value.toStdString();
}

} // namespace
