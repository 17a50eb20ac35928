// Tool enabling: what the frame offers with no image, with a local slide, during a region
// extraction; the two negative-pen rules; the link stepping tools; the Image menu's open event;
// the analysis window following the active image's server.
#include <string>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "../FrameFixture.h"
#include "imagewindow/ImageWindow.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationLink.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace {

using mainframe::ToolbarId;
using LayerPtr = com::Ptr<::annotations::CAnnotation>;

class FakeExtractWindow : public imagewindow::ExtractWindowApi {
public:
    bool isLoaded() const override { return true; }
    bool bImageExtractAct() const override { return active; }
    bool active = false;
};

class FakeAnalysisWindow : public imagewindow::AnalysisWindowApi {
public:
    bool isLoaded() const override { return true; }
    QString RemoteServerName() const override { return server; }
    bool isVisible() const override { return visible; }
    void show() override
    {
        visible = true;
        calls.push_back("show");
    }
    void hide() override
    {
        visible = false;
        calls.push_back("hide");
    }
    QString server;
    bool visible = false;
    std::vector<std::string> calls;
};

class FakeAdjustWindows : public imagewindow::AdjustWindowsApi {
public:
    bool falseColorLoaded() const override { return falseColorOpen; }
    void unloadFalseColor() override
    {
        falseColorOpen = false;
        ++falseColorUnloads;
    }
    bool falseColorOpen = false;
    int falseColorUnloads = 0;
};

// The items and buttons that take the enable flag as they are.
const char* const kFlagItems[] = {
    "mnuFileSaveSnapshot", "mnuFileMailSnapshot", "mnuFileSaveView",     "mnuFileCloseImage",
    "mnuFileCloseAllImages", "mnuImageAdjustments", "mnuImageInformation", "mnuImageResolution",
    "mnuImageFuseThis",    "mnuImageFalseColor",  "mnuImagePinned",      "mnuImageGoto",
    "mnuViewRotateWindow", "mnuWindowCascade",    "mnuWindowTileHorizontal", "mnuWindowTileVertical",
    "mnuCopy",             "mnuToolsManualSync",  "mnuToolsTandrel",     "mnuPopupAutopan",
    "mnuPopupPan",         "mnuPopupZoom",        "mnuPopupRuler",       "mnuPopupPen",
    "mnuPopupRectangle",   "mnuPopupEllipse",     "mnuPopupArrow",       "mnuPopupReport",
    "mnuPopupExtract",
};
const char* const kFlagButtons[] = {
    "CloseImage", "ExtractRegion", "Snapshot", "MailSnapshot", "SaveView", "Adjust", "Information",
    "Manual Synchronize", "Smart Synchronize", "LinkManager", "Pan", "Zoom", "Ruler", "Pen",
    "Rectangle", "Ellipse", "Arrow", "Report", "ICM",
};
// Buttons that tool enabling never touches.
const char* const kUntouchedButtons[] = {"OpenLocal", "ShowAxes", "ShowZoom", "LabelImage", "Thumbnail",
                                         "Magnifier", "FullScreen", "Annotations", "Help"};

class EnableTools : public fixture::FrameTest {
protected:
    // The enabling rules decide alone here, also for commands this build does not have yet.
    EnableTools() { lockMissingCommands = false; }
    void SetUp() override
    {
        FrameTest::SetUp();
        makeFrame(false);
        auto extractWindow = std::make_unique<FakeExtractWindow>();
        extract = extractWindow.get();
        frame->neighbours.extract = std::move(extractWindow);
        auto analysisWindow = std::make_unique<FakeAnalysisWindow>();
        analysis = analysisWindow.get();
        frame->neighbours.analysis = std::move(analysisWindow);
        auto adjustWindows = std::make_unique<FakeAdjustWindows>();
        adjust = adjustWindows.get();
        frame->neighbours.adjust = std::move(adjustWindows);
        frame->Load();
        frame->show();
    }

    // Opens the slide and makes its window the active one.
    imagewindow::ImageWindow* openSlide(const std::string& name, const fixture::SlidePlan& plan = {})
    {
        auto* window = FrameTest::openSlide(name, plan);
        if (window && window->subWindow())
            frame->mdiArea()->setActiveSubWindow(window->subWindow());
        return window;
    }

    QAction* item(const char* name) const { return frame->menuItem(QString::fromLatin1(name)); }
    bool itemEnabled(const char* name) const
    {
        const QAction* action = item(name);
        EXPECT_NE(action, nullptr) << name;
        return action && action->isEnabled();
    }
    bool buttonEnabled(ToolbarId toolbar, const char* key) const
    {
        const QAction* action = frame->toolbarButton(toolbar, QString::fromLatin1(key));
        EXPECT_NE(action, nullptr) << key;
        return action && action->isEnabled();
    }
    // The key's state on every toolbar that has it.
    void expectButton(const char* key, bool enabled) const
    {
        for (ToolbarId id : {ToolbarId::Standard, ToolbarId::Clinical}) {
            if (const QAction* action = frame->toolbarButton(id, QString::fromLatin1(key))) {
                EXPECT_EQ(action->isEnabled(), enabled)
                    << key << (id == ToolbarId::Standard ? " standard" : " clinical");
            }
        }
    }
    bool negativePenItem() const { return itemEnabled("mnuPopupNegativePen"); }
    bool negativePenButton() const { return buttonEnabled(ToolbarId::Standard, "NegativePen"); }

    FakeExtractWindow* extract = nullptr;
    FakeAnalysisWindow* analysis = nullptr;
    FakeAdjustWindows* adjust = nullptr;
};

TEST_F(EnableTools, AfterTheLoadEveryImageToolIsOff)
{
    ASSERT_EQ(frame->ActiveForm(), nullptr);
    for (const char* name : kFlagItems)
        EXPECT_FALSE(itemEnabled(name)) << name;
    for (const char* key : kFlagButtons)
        expectButton(key, false);
    EXPECT_FALSE(negativePenItem());
    EXPECT_FALSE(negativePenButton());
    expectButton("IQ", false);
    expectButton("Back", false);
    expectButton("Forward", false);
    expectButton("LinkNext", false);
    expectButton("LinkPrev", false);
    // Only EnableLinkTools sets the link items; the Tracker item follows the flag only with an image.
    EXPECT_TRUE(itemEnabled("mnuViewNextLink"));
    EXPECT_TRUE(itemEnabled("mnuViewPrevLink"));
    EXPECT_TRUE(itemEnabled("mnuViewTrackingWindow"));
    for (const char* key : kUntouchedButtons)
        expectButton(key, true);
    EXPECT_TRUE(itemEnabled("mnuFileOpenLocalImage"));

    // Switching the tools off also clears Keep Open.
    item("mnuImagePinned")->setChecked(true);
    frame->EnableTools(false);
    EXPECT_FALSE(item("mnuImagePinned")->isChecked());
}

TEST_F(EnableTools, ALocalSlideEnablesTheImageTools)
{
    imagewindow::ImageWindow* window = openSlide("local.tif");
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(frame->ActiveForm(), window);
    frame->pic2S->show();
    frame->pic2Sclinical->show();

    frame->EnableTools(true);
    for (const char* name : kFlagItems)
        EXPECT_TRUE(itemEnabled(name)) << name;
    for (const char* key : kFlagButtons)
        expectButton(key, true);
    EXPECT_TRUE(itemEnabled("mnuViewTrackingWindow"));
    // No layer is selected: the negative pen may be used.
    EXPECT_TRUE(negativePenItem());
    EXPECT_TRUE(negativePenButton());
    // The view history decides Back and Forward.
    EXPECT_EQ(buttonEnabled(ToolbarId::Standard, "Back"), window->Pindric1->CanGoBack());
    EXPECT_EQ(buttonEnabled(ToolbarId::Standard, "Forward"), window->Pindric1->CanGoForward());
    // Image quality where the image allows it, with the plain picture.
    expectButton("IQ", window->IQPermitted());
    if (window->IQPermitted()) {
        EXPECT_EQ(frame->buttonImage(ToolbarId::Standard, QStringLiteral("IQ")), QStringLiteral("IQ_white"));
        EXPECT_EQ(frame->buttonImage(ToolbarId::Clinical, QStringLiteral("IQ")), QStringLiteral("IQ_white"));
    }
    EXPECT_TRUE(frame->pic2S->isHidden());
    EXPECT_TRUE(frame->pic2Sclinical->isHidden());

    // Switched off with the window still active (an extraction starting).
    item("mnuImagePinned")->setChecked(true);
    frame->EnableTools(false);
    for (const char* name : kFlagItems)
        EXPECT_FALSE(itemEnabled(name)) << name;
    EXPECT_FALSE(item("mnuImagePinned")->isChecked());
    EXPECT_FALSE(itemEnabled("mnuViewTrackingWindow"));
    expectButton("IQ", false);
    expectButton("LinkNext", false);
    expectButton("LinkPrev", false);
    // Rule B does not look at the flag.
    EXPECT_TRUE(negativePenItem());
}

TEST_F(EnableTools, ARunningExtractionKeepsExtractRegionOff)
{
    ASSERT_NE(openSlide("extract.tif"), nullptr);
    extract->active = true;
    frame->EnableTools(true);
    EXPECT_FALSE(itemEnabled("mnuPopupExtract"));
    EXPECT_FALSE(buttonEnabled(ToolbarId::Standard, "ExtractRegion"));
    EXPECT_FALSE(buttonEnabled(ToolbarId::Clinical, "ExtractRegion"));
    EXPECT_TRUE(itemEnabled("mnuPopupPan"));
    expectButton("Pan", true);

    extract->active = false;
    frame->EnableTools(true);
    EXPECT_TRUE(itemEnabled("mnuPopupExtract"));
    expectButton("ExtractRegion", true);
}

// The negative pen is refused on an incremental result and on the layers tied to one; rule A
// (EnableNegativePen) looks at the layers fed by the selected layer's input, rule B (inside
// EnableTools) at those fed by the selected layer itself.
TEST_F(EnableTools, NegativePenRules)
{
    // The link manager numbers layers without an id whenever a layer is added; the rules are
    // checked here on layers the way they stand, so the frame has none.
    frame->neighbours.linkManager = std::make_unique<imagewindow::LinkManagerApi>();
    imagewindow::ImageWindow* window = openSlide("pen.tif");
    ASSERT_NE(window, nullptr);
    const com::Ptr<::annotations::CAnnotations> layers = window->Pindric1->annotations();
    ASSERT_TRUE(layers);

    struct Layer {
        int32_t id;
        int32_t input;
        int32_t incremental;
    };
    struct Case {
        const char* what;
        std::vector<Layer> layers;
        int selected; // index into layers, -1 for none
        bool ruleA;
        bool ruleB;
    };
    const std::vector<Case> cases = {
        {"no selected layer", {{5, 0, 0}, {8, 5, 1}}, -1, true, true},
        {"incremental result selected", {{5, 0, 0}, {8, 5, 1}}, 1, false, false},
        {"manual layer feeding an incremental result", {{5, 0, 0}, {8, 5, 1}}, 0, false, false},
        {"manual layer feeding nothing", {{5, 0, 0}, {8, 6, 1}}, 0, true, true},
        {"result beside an incremental result of the same input", {{5, 0, 0}, {7, 5, 0}, {8, 5, 1}}, 1, false, true},
        {"result feeding an incremental result", {{5, 0, 0}, {7, 5, 0}, {8, 7, 1}}, 1, true, false},
        {"new layer without id beside a result of a layer without id", {{0, 0, 0}, {8, 0, 1}}, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(com::SUCCEEDED(layers->ClearAnnotations()));
        std::vector<LayerPtr> made;
        for (const Layer& wanted : c.layers) {
            const auto added = layers->AddNew();
            ASSERT_TRUE(added.succeeded() && added.value);
            added.value->setAnnotationId(wanted.id);
            added.value->setInputAnnotationId(wanted.input);
            added.value->setIncremental(wanted.incremental);
            made.push_back(added.value);
        }
        layers->setSelectedAnnotation(c.selected >= 0 ? made[size_t(c.selected)].get() : nullptr);
        ASSERT_EQ(layers->SelectedAnnotation().get(), c.selected >= 0 ? made[size_t(c.selected)].get() : nullptr);

        frame->EnableNegativePen();
        EXPECT_EQ(negativePenItem(), c.ruleA) << "rule A";
        EXPECT_EQ(negativePenButton(), c.ruleA) << "rule A";
        frame->EnableTools(true);
        EXPECT_EQ(negativePenItem(), c.ruleB) << "rule B";
        EXPECT_EQ(negativePenButton(), c.ruleB) << "rule B";
    }
}

TEST_F(EnableTools, NegativePenIsOffWithoutAnImage)
{
    item("mnuPopupNegativePen")->setEnabled(true);
    frame->EnableNegativePen();
    EXPECT_FALSE(negativePenItem());
    EXPECT_FALSE(negativePenButton());
}

TEST_F(EnableTools, LinkToolsFollowTheSelectedRegionsLinks)
{
    imagewindow::ImageWindow* window = openSlide("links.tif");
    ASSERT_NE(window, nullptr);
    frame->EnableTools(true);
    const com::Ptr<::annotations::CAnnotations> layers = window->Pindric1->annotations();
    ASSERT_TRUE(layers);
    ASSERT_TRUE(com::SUCCEEDED(layers->ClearAnnotations()));
    const auto layer = layers->AddNew();
    ASSERT_TRUE(layer.succeeded() && layer.value);
    layer.value->setAnnotationId(3);
    const auto region = layer.value->Regions()->AddNew();
    ASSERT_TRUE(region.succeeded() && region.value);
    region.value->setRegionId(4);
    layer.value->Regions()->setSelectedRegion(region.value.get());
    layers->setSelectedAnnotation(layer.value.get());

    auto addLink = [&](const char* type, int32_t annotationId, int32_t regionId) {
        const auto link = layers->AnnotationLinks()->AddNew();
        ASSERT_TRUE(link.succeeded() && link.value);
        link.value->setLinkType(QString::fromLatin1(type));
        link.value->setSourceAnnotationId(annotationId);
        link.value->setSourceRegionId(regionId);
    };
    // A link of another region leads nowhere from here.
    addLink("source", 3, 9);
    frame->EnableLinkTools();
    EXPECT_FALSE(itemEnabled("mnuViewNextLink"));
    EXPECT_FALSE(itemEnabled("mnuViewPrevLink"));
    expectButton("LinkNext", false);

    addLink("source", 3, 4);
    frame->EnableLinkTools();
    EXPECT_TRUE(itemEnabled("mnuViewNextLink"));
    EXPECT_FALSE(itemEnabled("mnuViewPrevLink"));
    expectButton("LinkNext", true);
    expectButton("LinkPrev", false);

    addLink("target", 3, 4);
    frame->EnableLinkTools();
    EXPECT_TRUE(itemEnabled("mnuViewPrevLink"));
    expectButton("LinkPrev", true);

    // With the flag off the buttons go off whatever the links; the items stay.
    frame->EnableTools(false);
    expectButton("LinkNext", false);
    expectButton("LinkPrev", false);
    EXPECT_TRUE(itemEnabled("mnuViewNextLink"));
}

TEST_F(EnableTools, ImageMenuOpenEventRefreshesFuseAndFalseColor)
{
    imagewindow::ImageWindow* first = openSlide("first.tif");
    ASSERT_NE(first, nullptr);
    frame->EnableTools(true);
    adjust->falseColorOpen = true;
    item("mnuImageFalseColor")->setChecked(true);
    frame->mnuImage_Click();
    EXPECT_FALSE(itemEnabled("mnuImageFuseThis")); // one image only
    ASSERT_EQ(first->Pindric1->ImageChannels(), 3);
    EXPECT_FALSE(itemEnabled("mnuImageFalseColor"));
    EXPECT_FALSE(item("mnuImageFalseColor")->isChecked());
    EXPECT_EQ(adjust->falseColorUnloads, 1);

    ASSERT_NE(openSlide("second.tif"), nullptr);
    ASSERT_EQ(frame->state.gImageWindowCount, 2);
    frame->mnuImage_Click();
    EXPECT_TRUE(itemEnabled("mnuImageFuseThis")); // two local images

    fixture::SlidePlan grey;
    grey.samplesPerPixel = 1;
    grey.compression = fixture::TiffCompression::Lzw;
    imagewindow::ImageWindow* third = openSlide("grey.tif", grey);
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(third->Pindric1->ImageChannels(), 1);
    frame->mnuImage_Click();
    EXPECT_TRUE(itemEnabled("mnuImageFalseColor"));
}

TEST_F(EnableTools, ImageMenuOpenEventWithoutImageChangesNothing)
{
    item("mnuImageFuseThis")->setEnabled(true);
    item("mnuImageFalseColor")->setChecked(true);
    frame->mnuImage_Click();
    EXPECT_TRUE(itemEnabled("mnuImageFuseThis"));
    EXPECT_TRUE(item("mnuImageFalseColor")->isChecked());
    EXPECT_EQ(adjust->falseColorUnloads, 0);
}

TEST_F(EnableTools, AnalysisWindowFollowsTheServerOfItsMacro)
{
    ASSERT_NE(openSlide("analysis.tif"), nullptr);
    QAction* analysisItem = item("mnuViewAlgorithmsWindow");

    // Nothing happens while no macro is loaded.
    frame->state.gAnalysisMacroLoaded = false;
    frame->SetRemoteAnalysisState();
    EXPECT_TRUE(analysis->calls.empty());

    // A local macro goes with local images.
    frame->state.gAnalysisMacroLoaded = true;
    analysis->server.clear();
    frame->SetRemoteAnalysisState();
    EXPECT_EQ(analysis->calls, (std::vector<std::string>{"show"}));
    EXPECT_TRUE(analysisItem->isChecked());

    // A macro of a server is hidden for a local image.
    analysis->calls.clear();
    analysis->server = QStringLiteral("serverA");
    frame->EnableTools(true);
    EXPECT_EQ(analysis->calls, (std::vector<std::string>{"hide"}));
    EXPECT_FALSE(analysisItem->isChecked());
}

} // namespace

// In the program the commands this build does not have yet stay disabled whatever the rules
// say; the rules take over again once the lock is released.
class MissingCommands : public fixture::FrameTest {};

TEST_F(MissingCommands, StayDisabledWhateverTheRulesSay)
{
    makeFrame();
    frame->show();
    imagewindow::ImageWindow* window = openSlide("local.tif");
    ASSERT_NE(window, nullptr);
    frame->mdiArea()->setActiveSubWindow(window->subWindow());
    frame->EnableTools(true);

    for (const QString& name : mainframe::MainFrame::MissingCommandItems()) {
        QAction* item = frame->menuItem(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        EXPECT_FALSE(item->isEnabled()) << name.toStdString();
        item->setEnabled(true);
        EXPECT_FALSE(item->isEnabled()) << name.toStdString();
    }
    for (const QString& key : mainframe::MainFrame::MissingCommandButtons())
        EXPECT_FALSE(frame->toolbarButton(ToolbarId::Standard, key)->isEnabled()) << key.toStdString();
    // Commands that exist follow the rules as before.
    EXPECT_TRUE(frame->menuItem(QStringLiteral("mnuFileCloseImage"))->isEnabled());
    EXPECT_TRUE(frame->toolbarButton(ToolbarId::Standard, QStringLiteral("Ruler"))->isEnabled());

    frame->UnlockMissingCommands();
    frame->EnableTools(true);
    EXPECT_TRUE(frame->menuItem(QStringLiteral("mnuFileSaveSnapshot"))->isEnabled());
    EXPECT_TRUE(frame->toolbarButton(ToolbarId::Standard, QStringLiteral("Snapshot"))->isEnabled());
}
