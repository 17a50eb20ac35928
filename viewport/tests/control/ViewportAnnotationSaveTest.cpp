// The control's own annotations saved piecewise: what changed since the last load goes to the
// data server, the server's ids come back into the tree, and the saved state follows.
#include "testing/FakeImageServer.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

class ViewportAnnotationSaveTest : public ViewportTest {
protected:
    void SetUp() override
    {
        ViewportTest::SetUp();
        ASSERT_TRUE(server.ok());
        std::string error;
        ASSERT_TRUE(server.addSlide("/slides/a.tif", writeSlide(800, 600, false), &error)) << error;
        server.setDbCallHandler([this](const std::string& method, const std::string& input) -> std::string {
            if (method == "GetDbVersion")
                return "<DbVersion><Major>11</Major><Minor>1</Minor><Revision>0</Revision></DbVersion>";
            saves.push_back(input);
            return reply;
        });
    }

    // The fixture slide opened from the fake server, with its annotations object.
    void openServerSlide(CViewportCtrl& control)
    {
        showAt(control, 200, 100);
        ASSERT_TRUE(control.Open(QString::fromStdString(server.location("/slides/a.tif"))))
            << control.ErrorMessage().toStdString();
        ASSERT_NE(control.annotationsObject(), nullptr);
    }

    // Save request `i` from its AnnotationsNode on (the image id before it varies).
    std::string sentNode(size_t i) const
    {
        const size_t node = i < saves.size() ? saves[i].find("<AnnotationsNode>") : std::string::npos;
        return node == std::string::npos ? std::string() : saves[i].substr(node);
    }

    fixture::FakeImageServer server;
    std::string reply;
    std::vector<std::string> saves;
};

// A slide whose annotations were never loaded or saved compares with the empty document: the
// first drawn layer is a change (else closing would drop it unasked), a lone viewing track is
// none when tracks are skipped.
TEST_F(ViewportAnnotationSaveTest, WithoutAStoredDocumentEveryLayerIsAChange)
{
    CViewportCtrl control;
    annotations::CAnnotations* root = control.annotationsObject();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetSavedState(), nullptr);
    EXPECT_FALSE(control.IsAnnotationsChanged(0));

    const com::Ptr<annotations::CAnnotation> track = root->AddNew().value;
    ASSERT_TRUE(track);
    track->setType(QStringLiteral("7"));
    EXPECT_TRUE(control.IsAnnotationsChanged(0));
    EXPECT_FALSE(control.IsAnnotationsChanged(1));

    ASSERT_TRUE(root->AddNew().value);
    EXPECT_TRUE(control.IsAnnotationsChanged(1));
}

TEST_F(ViewportAnnotationSaveTest, SendsExactlyWhatChangedAndTakesTheServersIds)
{
    CViewportCtrl control;
    ASSERT_NO_FATAL_FAILURE(openServerSlide(control));
    annotations::CAnnotations* root = control.annotationsObject();
    ASSERT_EQ(root->DataServerVersion(), 11001000);

    // As loaded from the server: nothing to save yet.
    ASSERT_EQ(root->setXML(QStringLiteral("<Annotations><Annotation Id=\"5\" Name=\"a\"/>"
                                          "<Annotation Id=\"7\" Name=\"b\"/></Annotations>")),
              com::S_OK);
    EXPECT_FALSE(control.IsAnnotationsChanged(0));

    root->Remove(1);
    const com::Ptr<annotations::CAnnotation> renamed = root->Item(1).value;
    renamed->setName(QStringLiteral("c"));
    const com::Ptr<annotations::CAnnotation> fresh = root->AddNew().value;
    fresh->setAnnotationId(-1);
    fresh->setName(QStringLiteral("new"));
    EXPECT_TRUE(control.IsAnnotationsChanged(0));
    const std::string freshXml = fresh->XML().toStdString();

    reply = "<Reply><PutAnnotations3Result><ASResult>0</ASResult></PutAnnotations3Result>"
            "<AnnotationsNode><Annotations><Annotation Id=\"60\"/></Annotations></AnnotationsNode></Reply>";
    ASSERT_TRUE(control.SaveAnnotations(0));
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(sentNode(0),
              "<AnnotationsNode><Annotations>"
              "<Annotation Id=\"7\" Name=\"c\" ReadOnly=\"0\" NameReadOnly=\"0\" LineColorReadOnly=\"0\" "
              "Incremental=\"0\" Type=\"4\" LineColor=\"2293538\" Visible=\"1\" Selected=\"0\" "
              "MarkupImagePath=\"\" MacroName=\"\"></Annotation>" +
                  freshXml +
                  "</Annotations><DeletedAnnotations><Annotation Id=\"5\" /></DeletedAnnotations>"
                  "</AnnotationsNode>");
    EXPECT_EQ(fresh->AnnotationId(), 60);
    EXPECT_FALSE(control.IsAnnotationsChanged(0));

    // A refused save leaves the saved state: the change is still there to send.
    fresh->setVisible(0);
    reply = "<Reply><PutAnnotations3Result><ASResult>-1</ASResult></PutAnnotations3Result>"
            "<AnnotationsNode/></Reply>";
    EXPECT_FALSE(control.SaveAnnotations(0));
    EXPECT_TRUE(control.IsAnnotationsChanged(0));
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_NE(saves[1].find("<Annotations><Annotation Id=\"60\" Name=\"new\""), std::string::npos) << saves[1];
    EXPECT_EQ(saves[1].find("DeletedAnnotations"), std::string::npos) << saves[1];
}

// A layer with two stored plots, one of them changed by a script: the save carries that plot's
// element alone, inside its layer's change element, and the server's ids come back into it.
TEST_F(ViewportAnnotationSaveTest, OnlyTheChangedPlotIsSentAndTakesTheServersIds)
{
    CViewportCtrl control;
    ASSERT_NO_FATAL_FAILURE(openServerSlide(control));
    annotations::CAnnotations* root = control.annotationsObject();
    ASSERT_EQ(root->setXML(QStringLiteral(
                  "<Annotations><Annotation Id=\"5\" Name=\"results\"><Plots>"
                  "<Plot><Id>10</Id><Title>Area</Title><Type>0</Type><DimensionCount>1</DimensionCount><DataSeries>"
                  "<Series><Id>30</Id><AxesData><AxisData><Id>40</Id><AxisId>20</AxisId><DataValues>"
                  "<Data Value=\"4\" Pos=\"1\"/></DataValues></AxisData></AxesData></Series></DataSeries>"
                  "<Axes><Axis><Id>20</Id><Label>um2</Label></Axis></Axes></Plot>"
                  "<Plot><Id>11</Id><Title>Intensity</Title><Type>2</Type><DimensionCount>1</DimensionCount>"
                  "<DataSeries></DataSeries><Axes><Axis><Id>21</Id><Label>grey</Label></Axis></Axes></Plot>"
                  "</Plots></Annotation></Annotations>")),
              com::S_OK);
    EXPECT_FALSE(control.IsAnnotationsChanged(0));

    // The script reaches the second plot late-bound and adds a curve to it.
    QVariant first = 1;
    const com::DispatchPtr layer =
        com::toObject(com::invoke(*root, "Item", com::InvokeKind::PropertyGet, std::span<QVariant>(&first, 1)).value);
    ASSERT_TRUE(layer);
    const com::DispatchPtr plots = com::toObject(com::invoke(*layer, "Plots", com::InvokeKind::PropertyGet).value);
    ASSERT_TRUE(plots);
    QVariant index = 2;
    const com::DispatchPtr plot =
        com::toObject(com::invoke(*plots, "Item", com::InvokeKind::PropertyGet, std::span<QVariant>(&index, 1)).value);
    ASSERT_TRUE(plot);
    const com::DispatchPtr series = com::toObject(com::invoke(*plot, "AddNewDataSeries", com::InvokeKind::Method).value);
    ASSERT_TRUE(series);
    QVariant colour = 0xFF0000;
    ASSERT_EQ(com::invoke(*series, "Color", com::InvokeKind::PropertyPut, std::span<QVariant>(&colour, 1)).hr, com::S_OK);
    const com::DispatchPtr data = com::toObject(com::invoke(*series, "AddNewAxisData", com::InvokeKind::Method).value);
    QVariant values = QVariantList{1, 2, 3};
    ASSERT_EQ(com::invoke(*data, "Data", com::InvokeKind::PropertyPut, std::span<QVariant>(&values, 1)).hr, com::S_OK);
    EXPECT_TRUE(control.IsAnnotationsChanged(0));

    auto* changedPlot = dynamic_cast<annotations::CPlot*>(plot.get());
    ASSERT_NE(changedPlot, nullptr);
    const std::string plotXml = changedPlot->XML().toStdString();
    EXPECT_NE(plotXml.find("<Id>-1</Id><AxesData><AxisData><Id>-1</Id><AxisId>21</AxisId>"), std::string::npos)
        << plotXml;

    reply = "<Reply><PutAnnotations3Result><ASResult>0</ASResult></PutAnnotations3Result><AnnotationsNode>"
            "<Annotations><Annotation Id=\"5\"><Plots><Plot><Id>11</Id><DataSeries><Series><Id>31</Id><AxesData>"
            "<AxisData><Id>41</Id><AxisId>21</AxisId></AxisData></AxesData></Series></DataSeries></Plot></Plots>"
            "</Annotation></Annotations></AnnotationsNode></Reply>";
    ASSERT_TRUE(control.SaveAnnotations(0));
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(sentNode(0), "<AnnotationsNode><Annotations><Annotation Id=\"5\"><Plots>" + plotXml +
                               "</Plots></Annotation></Annotations></AnnotationsNode>");

    auto* newSeries = dynamic_cast<annotations::CPlotDataSeries*>(series.get());
    auto* newData = dynamic_cast<annotations::CPlotAxisData*>(data.get());
    ASSERT_TRUE(newSeries && newData);
    EXPECT_EQ(newSeries->ID(), 31);
    EXPECT_EQ(newData->ID(), 41);
    EXPECT_FALSE(control.IsAnnotationsChanged(0));
    // The next save has nothing of the plots left to send.
    EXPECT_TRUE(control.SaveAnnotations(0));
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1].find("Plot"), std::string::npos) << saves[1];
}

// A region's stored plot edited by a script: the change is seen and goes to the server inside
// the region's element at the next save; a removed plot is reported deleted.
TEST_F(ViewportAnnotationSaveTest, AnEditedRegionPlotReachesTheServer)
{
    CViewportCtrl control;
    ASSERT_NO_FATAL_FAILURE(openServerSlide(control));
    annotations::CAnnotations* root = control.annotationsObject();
    ASSERT_EQ(root->setXML(QStringLiteral(
                  "<Annotations><Annotation Id=\"5\" Name=\"cells\"><Regions><Region Id=\"8\" Type=\"1\">"
                  "<Vertices><Vertex X=\"1\" Y=\"2\"/></Vertices><Plots><Plot><Id>30</Id><Title>Area</Title>"
                  "<Axes><Axis><Id>20</Id><Label>um2</Label></Axis></Axes></Plot></Plots></Region></Regions>"
                  "</Annotation></Annotations>")),
              com::S_OK);
    EXPECT_FALSE(control.IsAnnotationsChanged(0));

    const com::Ptr<annotations::CRegion> region = root->Item(1).value->Regions()->Item(1).value;
    ASSERT_TRUE(region);
    const com::Ptr<annotations::CPlot> plot = region->Plots()->Item(1).value;
    ASSERT_TRUE(plot);
    plot->setTitle(QStringLiteral("Perimeter"));
    EXPECT_TRUE(control.IsAnnotationsChanged(0));
    const std::string plotXml = plot->XML().toStdString();

    reply = "<Reply><PutAnnotations3Result><ASResult>0</ASResult></PutAnnotations3Result><AnnotationsNode/></Reply>";
    ASSERT_TRUE(control.SaveAnnotations(0));
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(sentNode(0), "<AnnotationsNode><Annotations><Annotation Id=\"5\"><Regions><Region Id=\"8\">"
                           "<Plots>" + plotXml + "</Plots></Region></Regions></Annotation></Annotations>"
                           "</AnnotationsNode>");
    EXPECT_FALSE(control.IsAnnotationsChanged(0));

    // Removing the plot is a deletion the next save reports.
    region->Plots()->ClearPlots();
    EXPECT_TRUE(control.IsAnnotationsChanged(0));
    ASSERT_TRUE(control.SaveAnnotations(0));
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_NE(saves[1].find("<DeletedAnnotations><Annotation Id=\"5\"><Regions><Region Id=\"8\"><Plots>"
                            "<Plot Id=\"30\" /></Plots></Region></Regions></Annotation></DeletedAnnotations>"),
              std::string::npos)
        << saves[1];
}

} // namespace
