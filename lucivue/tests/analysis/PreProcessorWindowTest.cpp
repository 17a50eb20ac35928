// The classifier pre-processor from the analysis window, as a pathologist working on a served
// slide uses it: a new macro on the image server, the brightfield counter chosen, one of the
// server's two stored classifiers picked in the parameter list, one of its classes kept in the
// class editor and a run on the current screen. The counts are those of the slide's tumour
// half alone, as the host-level run test finds them.
#include "AnalysisTestSupport.h"

#include <map>
#include <sstream>

#include <QComboBox>
#include <QTreeWidget>

#include <pugixml.hpp>

#include "ServedImage.h"
#include "tools/classifier/tests/fixtures/ToolRunner.h"
#include "tools/classifier/tests/fixtures/TwoColourSlide.h"
#include "analysis/AlgorithmListDialog.h"
#include "analysis/ParameterEditors.h"
#include "analysis/ServerJobDialog.h"
#include "platform/ui/VbConvert.h"
#include "plugins/tests/HalvesSlide.h"
#include "plugins/tests/PreProcessorTestSupport.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/AttributeHeader.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Region.h"

namespace {

using analysis::PropertyItem;
using namespace analysis_test;

constexpr int kWidth = 2048;
constexpr int kHeight = 1536;
// Tissue over nearly the whole slide, the tumour half left of the middle.
constexpr halves::Layout kLayout{16, 16, kWidth - 16, kHeight - 16, kWidth / 2};

// The server's classifiers, trained once for this program: the tissue classifier of the slide
// and a second one of other colours.
const std::string& tissueSolution()
{
    static const std::string text = pptest::trainSolution("Pure Spectral", 0.5, &halves::trainingPixel);
    return text;
}

// The reply of "GetClassifierDefinitions" as the server writes it: one row per classifier, the
// solution texts escaped as element text.
std::string classifierDefinitionsReply(const std::vector<std::pair<std::string, std::string>>& classifiers)
{
    pugi::xml_document document;
    pugi::xml_node response = document.append_child("GetClassifierDefinitionsResponse");
    pugi::xml_node table = response.append_child("ClassifierDefinition");
    for (const auto& [name, definition] : classifiers) {
        pugi::xml_node row = table.append_child("DataRow");
        row.append_child("Name").text().set(name.c_str());
        row.append_child("Value").text().set(definition.c_str());
    }
    response.append_child("ASResult").text().set("0");
    std::ostringstream out;
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

PropertyItem* row(analysis::AnalysisWindow& w, const QString& caption)
{
    for (const auto& item : w.PropertiesListParameters->items())
        if (item->Caption() == caption)
            return item.get();
    return nullptr;
}

// The centre of a row's value cell, in the list's viewport.
QPoint valueCell(analysis::PropertyList& list, PropertyItem& item)
{
    return list.visualItemRect(item.row()).center() + QPoint(list.columnWidth(0) / 2, 0);
}

// A result region's attributes by the names the layer's headers give their IDs.
std::map<std::string, std::string> attributesOf(const ::annotations::CAnnotation& layer,
                                                const ::annotations::CRegion& region)
{
    std::map<QString, QString> names;
    const com::Ptr<::annotations::CAttributeHeaders> headers = layer.Regions()->AttributeHeaders();
    for (int32_t i = 1; headers && i <= headers->Count(); ++i)
        if (const com::Ptr<::annotations::CAttributeHeader> header = headers->Item(i).value)
            names[header->ID()] = header->Name();
    std::map<std::string, std::string> named;
    for (const auto& attribute : region.Attributes()->attributes())
        named[names.count(attribute->ID()) ? names[attribute->ID()].toStdString() : attribute->ID().toStdString()] =
            attribute->Value().toStdString();
    return named;
}

class PreProcessorWindow : public fixture::ServedImageTest {
protected:
    void SetUp() override
    {
        ServedImageTest::SetUp();
        // The counter and the shipped pre-processor, from the program's plug-in folder.
        const std::filesystem::path shipped = std::filesystem::path(brimcotPlugin().toStdString()).parent_path();
        env.setVariable("LUCIVUE_PLUGIN_DIR", shipped.string());
        platform::Registry::setString(platform::RegRoot::LocalMachine, "Software\\Tessaron\\Zelt\\Algorithms",
                                      "Halmet 2004-08-11", brimcotPlugin().toStdString());
        serveClassifiers({{"Tissue", tissueSolution()}, {"Nuclei", pptest::spectralSolution()}});
        makeFrame();
        frame->options.MarkupImagePath = QString::fromStdString(env.path("markup").string());
        frame->resize(1200, 900);
        frame->show();
    }

    // The server's classifier definitions, and no macros.
    void serveClassifiers(const std::vector<std::pair<std::string, std::string>>& classifiers)
    {
        const std::string reply = classifierDefinitionsReply(classifiers);
        server.setDbCallHandler([reply](const std::string& method, const std::string&) -> std::string {
            if (method == "GetClassifierDefinitions")
                return reply;
            if (method == "ListMacroNames")
                return "<ListMacroNamesResponse><MacroArray/><ASResult>0</ASResult></ListMacroNamesResponse>";
            return "<Result/>";
        });
    }

    // The slide at `mpp` microns per pixel.
    imagewindow::ImageWindow* openHalves(const char* mpp = "0.5")
    {
        fixture::SlidePlan plan;
        plan.width = kWidth;
        plan.height = kHeight;
        plan.levels = 2;
        plan.compression = fixture::TiffCompression::Lzw; // the counts need the exact colours
        plan.description = std::string("Halves slide|AppMag = 20|MPP = ") + mpp;
        plan.sample = [](int x, int y, int s) -> uint16_t {
            const fixture::Rgb c = kLayout.slidePixel(x, y);
            return s == 0 ? c.r : s == 1 ? c.g : c.b;
        };
        const QString local = writeSlide("halves.tif", plan);
        localSlide = local.toStdString();
        std::string error;
        EXPECT_TRUE(server.addSlide("/slides/halves.tif", local.toStdString(), &error)) << error;
        server.setVersion(10, 0);
        server.setUserRights(std::string("RunAnalysis=1\r\nSaveAnnotations=1\r\nSaveMacro=1\r\nViewLabel=1"));
        shell::OpenImageRequest request;
        request.imagePath = QString::fromStdString(server.location("/slides/halves.tif"));
        return dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(request));
    }

    analysis::AnalysisWindowHost& host()
    {
        return dynamic_cast<analysis::AnalysisWindowHost&>(*frame->neighbours.analysis);
    }

    // View > Analysis on a served slide: the server's job dialog, a new macro, the counter.
    void openCounterWindow(analysis::AnalysisWindow*& opened)
    {
        dialogs.queueDialog([](QDialog& d) {
            auto& jobs = dynamic_cast<analysis::ServerJobDialog&>(d);
            ASSERT_TRUE(jobs.CreateMacro->isEnabled());
            QTest::mouseClick(jobs.CreateMacro, Qt::LeftButton);
        });
        dialogs.queueDialog([](QDialog& d) {
            auto& list = dynamic_cast<analysis::AlgorithmListDialog&>(d);
            ASSERT_EQ(list.lstAlgorithms->topLevelItemCount(), 1);
            QTreeWidgetItem* counter = list.lstAlgorithms->topLevelItem(0);
            QTest::mouseClick(list.lstAlgorithms->viewport(), Qt::LeftButton, {},
                              list.lstAlgorithms->visualItemRect(counter).center());
            ASSERT_TRUE(list.cmdSelect->isEnabled());
            QTest::mouseClick(list.cmdSelect, Qt::LeftButton);
        });
        QAction* item = frame->menuItem(QStringLiteral("mnuViewAlgorithmsWindow"));
        ASSERT_TRUE(item && item->isEnabled());
        item->trigger();
        opened = host().form();
        ASSERT_NE(opened, nullptr) << (dialogs.messages().empty() ? "" : dialogs.messages().back().text.toStdString());
        ASSERT_TRUE(opened->IsRemote());
        ASSERT_TRUE(opened->isVisible());
        ASSERT_EQ(opened->m_AlgorithmDllPath, brimcotPlugin());
    }

    // Picks the classifier in the "Classifier" row's list with the keyboard. A choice the
    // plug-in refuses is not kept: the row shows the value it had.
    void chooseClassifier(analysis::AnalysisWindow& w, const QString& name, bool accepted = true)
    {
        analysis::PropertyList& list = *w.PropertiesListParameters;
        PropertyItem* classifier = row(w, QStringLiteral("Classifier"));
        ASSERT_NE(classifier, nullptr);
        const QString before = classifier->displayText();
        // An editor closed by an earlier pick goes first, so that the one found is the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        list.scrollToItem(classifier->row());
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, valueCell(list, *classifier));
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, valueCell(list, *classifier));
        auto* box = list.viewport()->findChild<QComboBox*>();
        ASSERT_NE(box, nullptr);
        const int wanted = box->findText(name);
        ASSERT_GT(wanted, 0);
        while (box->currentIndex() < wanted)
            QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(classifier->displayText(), accepted ? name : before);
    }

    // The class editor: nothing, then the one class.
    void keepOnlyClass(analysis::AnalysisWindow& w, const QString& name)
    {
        analysis::PropertyList& list = *w.PropertiesListParameters;
        PropertyItem* classes = row(w, QStringLiteral("Class List"));
        ASSERT_NE(classes, nullptr);
        dialogs.queueDialog([name](QDialog& d) {
            auto& checks = dynamic_cast<analysis::AlgorithmCheckList&>(d);
            EXPECT_EQ(checks.windowTitle(), QStringLiteral("Select Items for Class List"));
            QTest::mouseClick(checks.cmdNone, Qt::LeftButton);
            analysis::PropertyList& items = *checks.PropertiesList1;
            PropertyItem* kept = nullptr;
            for (const auto& entry : items.items())
                if (entry->Caption() == name)
                    kept = entry.get();
            ASSERT_NE(kept, nullptr);
            QTest::mouseClick(items.viewport(), Qt::LeftButton, {}, items.visualItemRect(kept->row()).center());
            QTest::keyClick(&items, Qt::Key_Space);
            ASSERT_TRUE(kept->Checked());
            QTest::mouseClick(checks.cmdOk, Qt::LeftButton);
        });
        list.scrollToItem(classes->row());
        auto* button = qobject_cast<QWidget*>(list.itemWidget(classes->row(), 2));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(classes->Value().toString(), name + QStringLiteral("|"));
    }

    // Runs on the current screen; the screen's corners on the slide, as the window sent them,
    // and the attributes of the one result region.
    void runOnScreen(analysis::AnalysisWindow& w, pindral::CPindric& nav, std::pair<int, int>& topLeft,
                     std::pair<int, int>& bottomRight, std::map<std::string, std::string>& counts)
    {
        QTest::mouseClick(w.optRoaScreen, Qt::LeftButton);
        ASSERT_TRUE(w.optRoaScreen->isChecked());
        ASSERT_TRUE(w.cmdAnalyzeCancel->isEnabled());
        const int before = nav.annotations()->Count();
        dialogs.clear();
        QTest::mouseClick(w.cmdAnalyzeCancel, Qt::LeftButton);
        // A run over views in pieces is minutes of work on a busy machine of two processors.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.cmdAnalyzeCancel->text() == QStringLiteral("Run"); }, 360000));
        ASSERT_EQ(w.statusText(), QStringLiteral("Analysis Complete"))
            << (dialogs.messages().empty() ? "" : dialogs.messages().back().text.toStdString());

        std::vector<std::pair<int, int>> corners;
        for (auto [sx, sy] : {std::pair{nav.viewX(), nav.viewY()},
                              {nav.viewX() + nav.ViewWidth(), nav.viewY() + nav.ViewHeight()}}) {
            double x = sx, y = sy;
            nav.UnTransformPoint(x, y);
            corners.emplace_back(vb::CLng(x).value, vb::CLng(y).value);
        }
        topLeft = corners[0];
        bottomRight = corners[1];
        ASSERT_EQ(nav.annotations()->Count(), before + 1);
        const com::Ptr<::annotations::CAnnotation> result = nav.annotations()->Item(before + 1).value;
        ASSERT_EQ(result->Regions()->Count(), 1);
        counts = attributesOf(*result, *result->Regions()->Item(1).value);
    }

    // Full resolution, on the border of the two halves.
    static void viewTheBorder(pindral::CPindric& nav)
    {
        nav.setZoom(1.0f);
        int32_t cx = kLayout.middle, cy = kHeight / 2;
        bool centred = true;
        nav.SetView(cx, cy, centred);
        ASSERT_EQ(nav.zoom(), 1.0f);
    }

    std::string localSlide;
};

TEST_F(PreProcessorWindow, AServerClassifierChosenInTheWindowKeepsOneClassForTheCounter)
{
    imagewindow::ImageWindow* image = openHalves();
    ASSERT_NE(image, nullptr);
    pindral::CPindric& nav = *image->Pindric1;
    viewTheBorder(nav);

    analysis::AnalysisWindow* w = nullptr;
    openCounterWindow(w);
    ASSERT_NE(w, nullptr);
    const auto calls = server.dbCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const auto& call) { return call.first == "GetClassifierDefinitions"; }),
              1);

    // "Classifier" offers the server's classifiers after "None"; the user picks "Tissue".
    PropertyItem* classifier = row(*w, QStringLiteral("Classifier"));
    PropertyItem* classes = row(*w, QStringLiteral("Class List"));
    ASSERT_NE(classifier, nullptr);
    ASSERT_NE(classes, nullptr);
    ASSERT_EQ(classifier->entryCount(), 3);
    EXPECT_EQ(classifier->entry(1).caption, QStringLiteral("None"));
    EXPECT_EQ(classifier->displayText(), QStringLiteral("None"));
    std::vector<QString> captions{classifier->entry(2).caption, classifier->entry(3).caption};
    std::sort(captions.begin(), captions.end());
    EXPECT_EQ(captions, (std::vector<QString>{QStringLiteral("Nuclei"), QStringLiteral("Tissue")}));
    EXPECT_EQ(classes->Value().toString(), QString());

    chooseClassifier(*w, QStringLiteral("Tissue"));
    // The class list fills from the classifier: every class chosen, offered last to first.
    EXPECT_EQ(classes->Value().toString(), QStringLiteral("Background|Tumor|Stroma|"));
    const analysis::ZeltObject offered = w->m_CurrentAlgorithm()->getParameterByName(QStringLiteral("Class List"));
    ASSERT_EQ(offered.value(zelt::parameter::kStringCount).toInt(), 3);
    EXPECT_EQ(offered.value(zelt::parameter::kString, {1}).toString(), QStringLiteral("Stroma"));
    EXPECT_EQ(offered.value(zelt::parameter::kString, {3}).toString(), QStringLiteral("Background"));
    EXPECT_GT(w->m_CurrentAlgorithm()
                  ->getParameterByName(QStringLiteral("Classifier Neighborhood"))
                  .value(zelt::parameter::kValue)
                  .toDouble(),
              0.0);

    keepOnlyClass(*w, QStringLiteral("Tumor"));
    EXPECT_EQ(w->m_CurrentAlgorithm()
                  ->getParameterByName(QStringLiteral("Class List"))
                  .value(zelt::parameter::kValue)
                  .toString(),
              QStringLiteral("Tumor|"));

    std::pair<int, int> topLeft, bottomRight;
    std::map<std::string, std::string> counts;
    runOnScreen(*w, nav, topLeft, bottomRight, counts);
    const auto [x0, y0] = topLeft;
    const auto [x1, y1] = bottomRight;
    ASSERT_GT(x0, kLayout.left);
    ASSERT_LT(x0, kLayout.middle);
    ASSERT_GT(x1, kLayout.middle);
    ASSERT_LT(x1, kLayout.right);
    ASSERT_GT(y0, kLayout.top);
    ASSERT_LT(y1, kLayout.bottom);

    const regionAccumulator kept =
        halves::expectedIn([](int x, int y) { return kLayout.keptPixel(x, y); }, x0, y0, x1 + 1, y1 + 1);
    ASSERT_GT(kept.Nsp, 0);
    EXPECT_EQ(kept.Nwp, 0);
    halves::expectCounts(counts, kept);
}

// A slide scanned four times coarser than the classifier was made for: the current screen's
// views, brought to the classifier's pixels, are more than one piece of work, and the filter
// classifies them in pieces. The stroma half goes; the tumour's spots are counted.
TEST_F(PreProcessorWindow, CoarseViewsAreClassifiedInPiecesOnTheCurrentScreen)
{
    imagewindow::ImageWindow* image = openHalves("2");
    ASSERT_NE(image, nullptr);
    pindral::CPindric& nav = *image->Pindric1;
    analysis::AnalysisWindow* w = nullptr;
    openCounterWindow(w);
    ASSERT_NE(w, nullptr);
    chooseClassifier(*w, QStringLiteral("Tissue"));
    keepOnlyClass(*w, QStringLiteral("Tumor"));
    std::pair<int, int> topLeft, bottomRight;
    std::map<std::string, std::string> counts;
    runOnScreen(*w, nav, topLeft, bottomRight, counts);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_GT(halves::number(counts, "Nsp = Number of Strong Positive"), 0);
    EXPECT_EQ(halves::number(counts, "Nwp = Number of Weak Positive"), 0);
}

// A stored classifier whose text is not a solution at all: picking it is refused, the window
// tells the user why, and the next pick of a sound classifier works as ever.
TEST_F(PreProcessorWindow, AnUnreadableServerClassifierIsRefusedWithItsReasonAndTheWindowGoesOn)
{
    serveClassifiers({{"Broken", "this is no stored solution"}, {"Tissue", tissueSolution()}});
    imagewindow::ImageWindow* image = openHalves();
    ASSERT_NE(image, nullptr);

    analysis::AnalysisWindow* w = nullptr;
    openCounterWindow(w);
    ASSERT_NE(w, nullptr);
    PropertyItem* classes = row(*w, QStringLiteral("Class List"));
    ASSERT_NE(classes, nullptr);

    dialogs.clear();
    chooseClassifier(*w, QStringLiteral("Broken"), false);
    EXPECT_NE(w->m_CurrentAlgorithm()
                  ->getParameterByName(QStringLiteral("Classifier"))
                  .value(zelt::parameter::kValue)
                  .toString(),
              QStringLiteral("Broken"));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const QString shown = dialogs.messages().back().text;
    EXPECT_TRUE(shown.contains(QStringLiteral("'Classifier'"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("PreProcessor: classifier 'Broken' cannot be read")))
        << shown.toStdString();
    EXPECT_EQ(classes->Value().toString(), QString());
    EXPECT_EQ(w->m_CurrentAlgorithm()
                  ->getParameterByName(QStringLiteral("Class List"))
                  .value(zelt::parameter::kStringCount)
                  .toInt(),
              0);

    // Still the window's to use: the sound classifier fills the class list, with no message.
    ASSERT_TRUE(w->isVisible());
    chooseClassifier(*w, QStringLiteral("Tissue"));
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(classes->Value().toString(), QStringLiteral("Background|Tumor|Stroma|"));
    EXPECT_TRUE(w->cmdAnalyzeCancel->isEnabled());
}

// A classifier trained from a painted label raster with the command-line program, stored on the
// server as the program wrote it, keeps for the counter exactly the pixels of the view that the
// program's result file gives the kept class.
TEST_F(PreProcessorWindow, ASolutionFromTheCommandLineClassifiesTheViewAsItsResultFile)
{
    imagewindow::ImageWindow* image = openHalves();
    ASSERT_NE(image, nullptr);
    pindral::CPindric& nav = *image->Pindric1;
    viewTheBorder(nav);

    // Marks: glass in the left margin, tumour and stroma in squares that hold a few spots.
    const auto mark = [](int x, int y) -> uint8_t {
        if (x >= 2 && x < 14 && y >= 100 && y < 400)
            return 0;
        if (x >= 300 && x < 380 && y >= 300 && y < 380)
            return 1;
        if (x >= 1500 && x < 1580 && y >= 300 && y < 380)
            return 2;
        return 255;
    };
    const std::string labels = env.path("painted.png").string();
    ASSERT_TRUE(tool_test::writeLabelRaster(labels, "PNG", kWidth, kHeight, mark));
    const std::string training = env.path("painted.stf.tif").string();
    const std::string solution = env.path("tissue.sol").string();
    const std::string resultFile = env.path("result.tif").string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"label", localSlide, labels, "--classes", "Background,Tumor,Stroma"},
          {"train", "--out", solution, "--preset", "Pure Spectral", training},
          {"apply", solution, localSlide, resultFile}}) {
        const tool_test::ToolRun run = tool_test::runTool(args);
        ASSERT_EQ(run.status, 0) << args.front() << "\n" << run.out << run.err;
    }
    int width = 0, height = 0;
    const std::vector<uint8_t> classes = tool_test::readBand(resultFile, &width, &height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    const std::optional<std::string> text = fixture::readFile(solution);
    ASSERT_TRUE(text.has_value());
    serveClassifiers({{"Painted", *text}});

    analysis::AnalysisWindow* w = nullptr;
    openCounterWindow(w);
    ASSERT_NE(w, nullptr);
    chooseClassifier(*w, QStringLiteral("Painted"));
    keepOnlyClass(*w, QStringLiteral("Tumor"));
    std::pair<int, int> topLeft, bottomRight;
    std::map<std::string, std::string> counts;
    runOnScreen(*w, nav, topLeft, bottomRight, counts);

    const auto [x0, y0] = topLeft;
    const auto [x1, y1] = bottomRight;
    ASSERT_GE(x0, 0);
    ASSERT_GE(y0, 0);
    ASSERT_LT(x1, kWidth);
    ASSERT_LT(y1, kHeight);
    // The view as the result file classifies it: pixels of other classes turn white.
    const auto asTheFileKeeps = [&](int x, int y) {
        return classes[size_t(y) * size_t(kWidth) + size_t(x)] == 1 ? kLayout.slidePixel(x, y) : halves::kWhite;
    };
    const regionAccumulator kept = halves::expectedIn(asTheFileKeeps, x0, y0, x1 + 1, y1 + 1);
    ASSERT_GT(kept.Nsp, 0);
    halves::expectCounts(counts, kept);
}

} // namespace
