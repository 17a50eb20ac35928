// Annotations of a local slide: what the navigation control stores is written beside the slide
// and comes back when the slide is opened again.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "platform/com/DispatchTable.h"
#include "platform/ui/DialogService.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Plots.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;

namespace {

// Writes a small slide into the test's own directory. Tests open it with one control, store
// annotations, and open it again with a second control that shares nothing with the first but the
// files on disk.
class PindricLocalAnnotationsTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        fixture::SlidePlan plan;
        plan.width = 800;
        plan.height = 600;
        plan.levels = 2;
        plan.compression = fixture::TiffCompression::Lzw;
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(env.path("slide.tif"), plan, &error)) << error;
    }

    // The dialog service is set before OpenImage so that messages raised while opening are
    // recorded and do not wait for a user.
    bool open(CPindric& control)
    {
        control.setDialogService(&dialogs);
        control.setTwipsScale({15, 15});
        control.resize(400, 300);
        return control.OpenImage(QString::fromStdString(env.path("slide.tif").string()));
    }

    // Reads the bytes unchanged. A file that does not exist gives an empty string, so the searches
    // in the tests fail and no separate check is needed.
    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A member of the fixture, so it outlives the controls, which are local to the test bodies and
    // hold a pointer to it.
    ui::ScriptedDialogService dialogs;
};

// A script's late-bound call: by name, arguments in order; the result must be S_OK.
QVariant call(com::IDispatchable& obj, const char* name, com::InvokeKind kind, QVariantList args = {})
{
    // args is a copy owned by this function, and the span lets the callee write into it. Values
    // handed back through arguments are therefore lost; only the return value reaches the caller.
    const com::Result<QVariant> r =
        com::invoke(obj, name, kind, std::span<QVariant>(args.data(), static_cast<size_t>(args.size())));
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void. After a failure the caller still gets r.value and has to check it before using it as
    // an object.
    EXPECT_EQ(r.hr, com::S_OK) << name << ": " << com::errorText().toStdString();
    return r.value;
}

com::DispatchPtr object(const QVariant& v)
{
    return com::toObject(v);
}

// The plots of the first layer of a control's annotations, as their element.
QString firstLayersPlots(const CPindric& control)
{
    // Gives an empty string when there are no annotations, no layer or no plots, so a caller must
    // rule out emptiness before comparing two results. Layers are counted from 1.
    const com::Ptr<annotations::CAnnotations> root = control.annotations();
    if (!root || root->Count() < 1)
        return {};
    const annotations::CPlots* plots = root->Item(1).value->plotsIfAny();
    return plots ? plots->XML() : QString();
}

TEST_F(PindricLocalAnnotationsTest, StoredLayersAreWrittenBesideTheSlideAndReadBack)
{
    {
        // The inner block destroys the first control before the file is read and the slide
        // reopened, so what comes back cannot be left over from its memory.
        CPindric control;
        ASSERT_TRUE(open(control));
        QString document = QStringLiteral(
            "<Annotations><Annotation Id=\"1\" Name=\"marked\" Type=\"4\" Selected=\"1\"><Regions>"
            "<Region Id=\"1\" Type=\"1\"><Vertices><Vertex X=\"10\" Y=\"20\"/><Vertex X=\"110\" Y=\"220\"/>"
            "</Vertices></Region></Regions></Annotation></Annotations>");
        // The document first goes into the control's own annotations; the PutNavAnnotationXML call
        // after it is what the test relies on to store them.
        ASSERT_TRUE(control.PutAnnotationXML(document).value);
        bool keepTracks = false;
        const auto stored = control.PutNavAnnotationXML(keepTracks);
        ASSERT_FALSE(stored.failed());
        EXPECT_TRUE(stored.value);
        EXPECT_TRUE(dialogs.messages().empty());
    }
    // The side file has the slide's name with the extension xml: slide.tif gives slide.xml.
    const std::string side = read(env.path("slide.xml"));
    EXPECT_NE(side.find("Name=\"marked\""), std::string::npos) << side;

    CPindric reopened;
    ASSERT_TRUE(open(reopened));
    const auto back = reopened.GetAnnotationXML();
    ASSERT_FALSE(back.failed());
    EXPECT_TRUE(back.value.contains(QStringLiteral("Name=\"marked\""))) << back.value.toStdString();
    EXPECT_TRUE(back.value.contains(QStringLiteral("X=\"110\""))) << back.value.toStdString();
}

// A script builds a histogram through the navigation control's late-bound face; the document
// stored beside the slide carries it, and it comes back equal when the slide is opened again.
TEST_F(PindricLocalAnnotationsTest, PlotsMadeByAScriptAreStoredBesideTheSlideAndReadBack)
{
    using com::InvokeKind;
    // Declared outside the block so that the plots of the first control can still be compared
    // after that control is gone.
    QString written;
    {
        CPindric control;
        ASSERT_TRUE(open(control));
        // From here on each object is reached by name through the one before it: annotations,
        // layer, plots, plot, then axes and series. Each pointer is checked before it is
        // dereferenced.
        const com::DispatchPtr root = object(call(control, "annotations", InvokeKind::PropertyGet));
        ASSERT_TRUE(root);
        const com::DispatchPtr layer = object(call(*root, "AddNew", InvokeKind::Method));
        ASSERT_TRUE(layer);
        call(*layer, "Name", InvokeKind::PropertyPut, {QStringLiteral("results")});
        const com::DispatchPtr plots = object(call(*layer, "Plots", InvokeKind::PropertyGet));
        ASSERT_TRUE(plots);
        const com::DispatchPtr plot = object(call(*plots, "AddNew", InvokeKind::Method));
        ASSERT_TRUE(plot);
        // The angle brackets are chosen on purpose: they must be escaped in the file and come back
        // as plain characters.
        call(*plot, "Title", InvokeKind::PropertyPut, {QStringLiteral("Nuclear area <um2>")});
        call(*plot, "Description", InvokeKind::PropertyPut, {QStringLiteral("histogram")});
        call(*plot, "Type", InvokeKind::PropertyPut, {0});
        call(*plot, "DimensionCount", InvokeKind::PropertyPut, {2});
        for (const char* label : {"area", "count"}) {
            const com::DispatchPtr axis = object(call(*plot, "AddNewAxis", InvokeKind::Method));
            ASSERT_TRUE(axis);
            call(*axis, "Label", InvokeKind::PropertyPut, {QString::fromLatin1(label)});
            call(*axis, "MinValue", InvokeKind::PropertyPut, {0.5});
            // 1e10 does not fit in 32 bits and 0.5 is no integer, so the limits have to be carried
            // as floating-point numbers.
            call(*axis, "MaxValue", InvokeKind::PropertyPut, {1e10});
            call(*axis, "AddTickLabel", InvokeKind::Method, {QStringLiteral("low")});
        }
        const com::DispatchPtr series = object(call(*plot, "AddNewDataSeries", InvokeKind::Method));
        ASSERT_TRUE(series);
        call(*series, "Description", InvokeKind::PropertyPut, {QStringLiteral("all nuclei")});
        call(*series, "Color", InvokeKind::PropertyPut, {0x00FF8000});
        // One list of values for each axis, mixing integers and fractions. A zero in the middle
        // shows that such a value is kept and not skipped.
        const QVariantList columns[] = {{10, 20.25, 30}, {4, 0, 1e10}};
        for (const QVariantList& values : columns) {
            const com::DispatchPtr data = object(call(*series, "AddNewAxisData", InvokeKind::Method));
            ASSERT_TRUE(data);
            call(*data, "Data", InvokeKind::PropertyPut, {values});
        }
        EXPECT_EQ(call(*plot, "AxisCount", InvokeKind::PropertyGet), QVariant(2));

        // Taken before storing, so the later comparison is between the plots as built and the
        // plots as read from disk.
        written = firstLayersPlots(control);
        ASSERT_FALSE(written.isEmpty());
        const QVariant stored = call(control, "PutNavAnnotationXML", InvokeKind::Method, {false});
        EXPECT_EQ(stored, QVariant(true));
        EXPECT_TRUE(dialogs.messages().empty());
    }
    const std::string side = read(env.path("slide.xml"));
    EXPECT_NE(side.find("<Title>Nuclear area &lt;um2&gt;</Title>"), std::string::npos) << side;
    // 20.25 is the second value of the first list, hence Pos 2 counted from 1, and it is written
    // with six decimals.
    EXPECT_NE(side.find("<Data Value=\"20.250000\" Pos=\"2\"/>"), std::string::npos) << side;

    CPindric reopened;
    ASSERT_TRUE(open(reopened));
    // The stored document, read into the control's annotations as the viewer's opening does.
    const QString document = call(reopened, "GetAnnotationXML", InvokeKind::Method).toString();
    EXPECT_TRUE(document.contains(QStringLiteral("<Plots><Plot>"))) << document.toStdString();
    EXPECT_EQ(firstLayersPlots(reopened), written);
    const com::DispatchPtr root = object(call(reopened, "annotations", InvokeKind::PropertyGet));
    const com::DispatchPtr layer = object(call(*root, "Item", InvokeKind::PropertyGet, {1}));
    const com::DispatchPtr plots = object(call(*layer, "Plots", InvokeKind::PropertyGet));
    const com::DispatchPtr plot = object(call(*plots, "Item", InvokeKind::PropertyGet, {1}));
    const com::DispatchPtr series = object(call(*plot, "DataSeries", InvokeKind::PropertyGet, {1}));
    // The value put in was 0x00FF8000. After the round trip the test expects its lowest and third
    // bytes exchanged, with 80 in the middle unchanged.
    EXPECT_EQ(call(*series, "Color", InvokeKind::PropertyGet), QVariant(0x000080FF));
    const com::DispatchPtr data = object(call(*series, "AxisData", InvokeKind::PropertyGet, {2}));
    // Index 2 is the second list. Its integers 4 and 0 come back as doubles, because the file
    // holds decimal text.
    EXPECT_EQ(call(*data, "Data", InvokeKind::PropertyGet), QVariant(QVariantList{4.0, 0.0, 1e10}));
}

} // namespace
