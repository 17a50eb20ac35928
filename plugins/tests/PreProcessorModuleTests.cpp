// The classifier pre-processor module driven through its exports by the fake host of these
// tests, with a classifier-definition callback serving classifiers from a list.
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <utility>

#include "FailingAllocations.h"
#include "PluginTestHost.h"
#include "PreProcessorTestSupport.h"
#include "plugins/preprocessor/CAlgorithm.h"
#include "plugins/preprocessor/FilterRunState.h"

namespace {

using namespace plugintest;
using preprocessor::CAlgorithm;

// The host's classifiers, answered as the host's definition cache does.
std::vector<std::pair<std::string, std::string>> gClassifiers;

int copyText(const std::string& text, char* buffer, unsigned* size)
{
    if (!buffer || *size < text.size()) {
        *size = static_cast<unsigned>(text.size());
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

const char* const kClaimsHugeDefinition = "<claims a huge definition>";

int hostClassifier(void*, int index, char* name, unsigned* nameSize, char* definition, unsigned* definitionSize)
{
    const std::pair<std::string, std::string>* entry = nullptr;
    if (index == -1) {
        if (!name)
            return ZELT_E_NO_NAME;
        for (const auto& c : gClassifiers)
            if (c.first == name)
                entry = &c;
    } else if (index >= 0 && index < static_cast<int>(gClassifiers.size())) {
        entry = &gClassifiers[static_cast<size_t>(index)];
    }
    if (!entry)
        return ZELT_E_NO_CLASSIFIER;
    if (index >= 0)
        copyText(entry->first, name, nameSize);
    // A definition the host claims is 300 MiB long, never handed over.
    if (entry->second == kClaimsHugeDefinition) {
        *definitionSize = 300u << 20;
        return 0;
    }
    return copyText(entry->second, definition, definitionSize);
}

std::string initWithClassifiers(int& hostObject, bool withSetError = false)
{
    std::string text = initXml(hostObject, withSetError);
    const std::string entry = std::string("<Callback Name=\"") + ZELT_CALLBACK_CLASSIFIER_DEFINITION +
                              "\" FunctionPointer=\"" + zelt::pointerToText(reinterpret_cast<void*>(&hostClassifier)) +
                              "\" CallbackObject=\"" + zelt::pointerToText(&hostObject) + "\"/>";
    text.insert(text.find("</CallbackList>"), entry);
    return text;
}

// The host's copy of a parameter, read into `p`.
void readParameter(const std::string& name, cZeltParameter& p)
{
    cXmlNode node;
    EXPECT_TRUE(gHost->parameters.count(name)) << name;
    node.parse(gHost->parameters[name].c_str());
    p.fromXml(node);
}

std::vector<std::string> captionsOf(const std::string& name)
{
    cZeltParameter p;
    readParameter(name, p);
    return p.strings();
}

std::string valueOf(const std::string& name)
{
    cZeltParameter p;
    readParameter(name, p);
    std::string out;
    p.valueToString(out);
    return out;
}

class PreProcessorModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        gHost = &host;
        gClassifiers.clear();
        ASSERT_NE(module.handle, nullptr) << dlerror();
    }
    void TearDown() override
    {
        module.terminate();
        gHost = nullptr;
    }
    // The host sets one parameter, as its editor does.
    int set(const char* name, int type, const char* value, bool dependents)
    {
        return module.fn<ZeltSetParameterFn>("SetParameter")(parameterXml(name, type, value, dependents).c_str());
    }
    int analyze(std::vector<uint8_t>& pixels, std::vector<uint8_t>& mask, int width, int height)
    {
        const std::string view = "<View><ViewBufferPointer>" + zelt::pointerToText(pixels.data()) +
                                 "</ViewBufferPointer><MaskBufferPointer>" + zelt::pointerToText(mask.data()) +
                                 "</MaskBufferPointer><Zoom>1.000000</Zoom><MPP>0.500000</MPP><P1>0|0</P1><P2>" +
                                 std::to_string(width) + "|" + std::to_string(height) +
                                 "</P2><ChannelCount>3</ChannelCount><NeighborhoodSizePixels>0</NeighborhoodSizePixels>"
                                 "</View>";
        return module.fn<ZeltAnalyzeImageBufferFn>("AnalyzeImageBuffer")(view.c_str(),
                                                                        viewPosXml(true, true, 1, 0).c_str());
    }

    FakeHost host;
    int hostObject = 0;
    Module module{PREPROCESSOR_MODULE};
};

TEST_F(PreProcessorModule, InitializeMakesOneFilterAndTerminateEndsEveryExport)
{
    EXPECT_EQ(module.initialize(nullptr), 0);
    std::string title;
    ASSERT_EQ(module.titleInfo(title), 0);
    EXPECT_NE(title.find("Zelt Pre processor algorithm"), std::string::npos);
    EXPECT_NE(title.find("<IsPreProcessor>1</IsPreProcessor>"), std::string::npos) << title;

    ASSERT_EQ(module.initialize(initWithClassifiers(hostObject).c_str()), 0);
    ASSERT_EQ(module.initialize(initWithClassifiers(hostObject).c_str()), 0);
    EXPECT_EQ(module.fn<ZeltDllCanUnloadNowFn>("DllCanUnloadNow")(), ZELT_S_FALSE);

    EXPECT_EQ(module.terminate(), 0);
    EXPECT_EQ(module.terminate(), 0);
    int size = 0;
    EXPECT_EQ(module.fn<BufferFn>("GetTitleInfo")(nullptr, &size), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<BufferFn>("GetParameterList")(nullptr, &size), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<GetParameterFn>("GetParameter")("Classifier", nullptr, &size), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltSetParameterListFn>("SetParameterList")("<ParameterList/>"), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltSetParameterFn>("SetParameter")("<ZeltParameter/>"), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltInitRegionResultsFn>("InitRegionResults")(1, 0), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltInitRegionResults2Fn>("InitRegionResults2")("<RegionResults/>"), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltAnalyzeImageBufferFn>("AnalyzeImageBuffer")("<View/>", "<ViewPos/>"), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltPostRunCleanupFn>("PostRunCleanup")(), ZELT_E_NOT_LOADED);
}

TEST_F(PreProcessorModule, RegistersItsPathAsTheMachinesPreProcessor)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    const char* key = "Software\\Tessaron\\Zelt\\PreProcessors";
    ASSERT_EQ(module.fn<ZeltDllRegisterServerFn>("DllRegisterServer")(), 0);
    char resolved[4096];
    ASSERT_NE(realpath(PREPROCESSOR_MODULE, resolved), nullptr);
    EXPECT_EQ(platform::Registry::getString(platform::RegRoot::LocalMachine, key, "ZeltPreProcessor").value_or(""),
              resolved);
    ASSERT_EQ(module.fn<ZeltDllUnregisterServerFn>("DllUnregisterServer")(), 0);
    EXPECT_FALSE(platform::Registry::getString(platform::RegRoot::LocalMachine, key, "ZeltPreProcessor").has_value());
}

TEST_F(PreProcessorModule, AHostWithoutClassifiersOffersOnlyNoneAndViewsPassUnchanged)
{
    ASSERT_EQ(module.initialize(initWithClassifiers(hostObject).c_str()), 0);
    EXPECT_EQ(captionsOf("Classifier"), std::vector<std::string>{"None"});
    EXPECT_EQ(valueOf("Classifier"), "None");
    EXPECT_EQ(valueOf("Class List"), "");
    // Framework defaults: "Overlap" and "Zoom" only by their whole names.
    EXPECT_EQ(valueOf("Overlap Size"), "50");

    ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
    std::vector<uint8_t> pixels(4 * 3 * 3, 77);
    std::vector<uint8_t> mask(4 * 3, 0);
    const std::vector<uint8_t> before = pixels;
    EXPECT_EQ(analyze(pixels, mask, 4, 3), 0);
    EXPECT_EQ(pixels, before);
    EXPECT_EQ(mask, std::vector<uint8_t>(12, 0));
}

TEST_F(PreProcessorModule, ChoosingAClassifierFillsTheClassListAndTheNeighbourhood)
{
    gClassifiers = {{"Tissue", pptest::spectralSolution()}, {"Broken", "garbage"}};
    ASSERT_EQ(module.initialize(initWithClassifiers(hostObject).c_str()), 0);
    EXPECT_EQ(captionsOf("Classifier"), (std::vector<std::string>{"None", "Tissue", "Broken"}));

    ASSERT_EQ(set("Classifier", eDynamicList, "Tissue", true), 0);
    EXPECT_EQ(captionsOf("Class List"), (std::vector<std::string>{"Stroma", "Tumor", "Background"}));
    EXPECT_EQ(valueOf("Class List"), "Background|Tumor|Stroma|");
    const double expected =
        CAlgorithm::neighbourhoodFor(CAlgorithm::GetSolutionPadding(pptest::spectralSolution()));
    cZeltParameter neighbourhood;
    readParameter("Classifier Neighborhood", neighbourhood);
    double v = -1, lo = -1, hi = -1, step = -1;
    neighbourhood.getValue(&v);
    neighbourhood.getMin(&lo);
    neighbourhood.getMax(&hi);
    neighbourhood.getStep(&step);
    EXPECT_EQ(v, expected);
    EXPECT_GE(v, 1.0);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 500.0);
    EXPECT_EQ(step, 1.0);

    // A name that differs in case, and "None", empty the list again.
    ASSERT_EQ(set("classifier", eDynamicList, "Tissue", true), 0);
    EXPECT_EQ(valueOf("Class List"), "Background|Tumor|Stroma|");
    ASSERT_EQ(set("Classifier", eDynamicList, "None", true), 0);
    EXPECT_TRUE(captionsOf("Class List").empty());
    EXPECT_EQ(valueOf("Class List"), "");

    // An unreadable classifier is refused with its code and leaves the list empty; the module goes on.
    ASSERT_EQ(set("Classifier", eDynamicList, "Broken", true), ZELT_E_BAD_RECORD);
    EXPECT_TRUE(captionsOf("Class List").empty());
}

// Coarse views ask for more microns than the usual range: the range offered holds the value.
TEST_F(PreProcessorModule, TheNeighbourhoodOfferedForCoarseViewsStaysInsideItsRange)
{
    gClassifiers = {{"Tissue", pptest::spectralSolution()}};
    ASSERT_EQ(module.initialize(initWithClassifiers(hostObject).c_str()), 0);
    // 2 mm per pixel at the host's zoom of 0.5.
    host.parameters["MPP"] = parameterXml("MPP", eDouble, "1000");
    ASSERT_EQ(set("Classifier", eDynamicList, "Tissue", true), 0);
    cZeltParameter neighbourhood;
    readParameter("Classifier Neighborhood", neighbourhood);
    double v = -1, lo = -1, hi = -1;
    neighbourhood.getValue(&v);
    neighbourhood.getMin(&lo);
    neighbourhood.getMax(&hi);
    EXPECT_GT(v, 500.0);
    EXPECT_EQ(lo, 0.0);
    EXPECT_GE(hi, v);
}

// With the views' pixel size known, the neighbourhood offered is whole microns, as its step of 1
// is, and past the margin the views need: a feature reaching 19 pixels needs 20 around each view,
// 5 microns at 0.25 a pixel, offered as 6 (not 5.25, which the host cuts to 21 pixels anyway).
TEST_F(PreProcessorModule, TheNeighbourhoodOfferedIsWholeMicronsPastWhatTheViewsNeed)
{
    using namespace stored_graph;
    const std::string text = pptest::withFirstFeature(
        {function(0, "max", {1, 4}), function(1, "band", {2, 3, 3}), variable(2, "IMAGE"), number(3, "0"),
         number(4, "19")},
        pptest::trainSolution("Pure Spectral", 0.0));
    gClassifiers = {{"Reach", text}};
    ASSERT_EQ(module.initialize(initWithClassifiers(hostObject).c_str()), 0);
    // The host's zoom is 0.5: the views' pixels are twice the image's.
    for (const auto& [mpp, expected] : {std::pair{"0.125", 6.0}, std::pair{"0.15", 7.0}, std::pair{"0.5", 21.0},
                                        std::pair{"1", 41.0}}) {
        SCOPED_TRACE(mpp);
        host.parameters["MPP"] = parameterXml("MPP", eDouble, mpp);
        ASSERT_EQ(set("Classifier", eDynamicList, "None", true), 0);
        ASSERT_EQ(set("Classifier", eDynamicList, "Reach", true), 0);
        cZeltParameter neighbourhood;
        readParameter("Classifier Neighborhood", neighbourhood);
        double v = -1;
        neighbourhood.getValue(&v);
        EXPECT_EQ(v, expected);
    }
}

// A definition longer than the filter reads is refused with a reason in the host's log, in the
// listing (which goes on to the host's next classifier) and when it is chosen.
TEST_F(PreProcessorModule, ADefinitionLongerThanTheFilterReadsIsRefusedWithItsReason)
{
    gClassifiers = {{"Huge", kClaimsHugeDefinition}, {"Tissue", pptest::spectralSolution()}};
    ASSERT_EQ(module.initialize(initWithClassifiers(hostObject).c_str()), 0);
    auto refusals = [&] {
        return std::count_if(host.logs.begin(), host.logs.end(), [](const std::string& l) {
            return l.find("classifier definition of 314572800 characters") != std::string::npos;
        });
    };
    EXPECT_EQ(refusals(), 1);
    EXPECT_EQ(captionsOf("Classifier"), (std::vector<std::string>{"None", "Tissue"}));
    host.logs.clear();
    EXPECT_NE(set("Classifier", eDynamicList, "Huge", true), 0);
    EXPECT_EQ(refusals(), 1);
}

size_t countLines(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

TEST_F(PreProcessorModule, AClassifierThatCannotBeUsedIsRefusedWithItsReasonAndTheModuleGoesOn)
{
    gClassifiers = {{"Tissue", pptest::spectralSolution()}, {"Deep", pptest::nestedSolution(30000)}};
    ASSERT_EQ(module.initialize(initWithClassifiers(hostObject, true).c_str()), 0);

    // A usable choice restores its solution once for the class list and the padding, as a run does.
    host.logs.clear();
    ASSERT_EQ(set("Classifier", eDynamicList, "Tissue", true), 0);
    const size_t onChoice = countLines(host.logs, "PelornSolution::restore()");
    host.parameters["Classifier"] = parameterXml("Classifier", eDynamicList, "Tissue", true);
    host.logs.clear();
    ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
    EXPECT_GT(onChoice, 0u);
    EXPECT_EQ(onChoice, countLines(host.logs, "PelornSolution::restore()"));

    host.errors.clear();
    host.logs.clear();
    ASSERT_EQ(set("Classifier", eDynamicList, "Deep", true), ZELT_E_BAD_RECORD);
    EXPECT_TRUE(captionsOf("Class List").empty());
    EXPECT_EQ(valueOf("Class List"), "");
    ASSERT_FALSE(host.errors.empty());
    EXPECT_EQ(host.errors.back().rfind(std::to_string(ZELT_E_BAD_RECORD) + ":", 0), 0u) << host.errors.back();
    EXPECT_NE(host.errors.back().find("classifier 'Deep' cannot be read"), std::string::npos) << host.errors.back();
    EXPECT_NE(host.errors.back().find("nests deeper than"), std::string::npos) << host.errors.back();
    EXPECT_GE(countLines(host.logs, "nests deeper than"), 1u);
    cZeltParameter classList;
    readParameter("Class List", classList);
    EXPECT_NE(std::string(classList.getDescription()).find("nests deeper than"), std::string::npos);

    // The module goes on: the usable classifier fills the list again.
    ASSERT_EQ(set("Classifier", eDynamicList, "Tissue", true), 0);
    EXPECT_EQ(valueOf("Class List"), "Background|Tumor|Stroma|");
    cZeltParameter again;
    readParameter("Class List", again);
    EXPECT_STREQ(again.getDescription(), "Pick the classes to retain for further processing");
}

TEST_F(PreProcessorModule, ARunFiltersEachViewAndLogsTheClassifierAtDebugLevel)
{
    gClassifiers = {{"Tissue", pptest::spectralSolution()}, {"Broken", "garbage"}};
    ASSERT_EQ(module.initialize(initWithClassifiers(hostObject).c_str()), 0);
    ASSERT_EQ(set("Classifier", eDynamicList, "Tissue", true), 0);
    // The host keeps the values its editor set.
    host.parameters["Classifier"] = parameterXml("Classifier", eDynamicList, "Tissue", true);
    host.parameters["Class List"] = parameterXml("Class List", eMultiSelList, "Tumor|");
    ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);

    // Three stripes, ten columns each: Background, Tumor, Stroma.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 30; ++x)
            for (int k = 0; k < 3; ++k)
                pixels.push_back(pptest::classPixel(x / 10, k, x, y));
    const std::vector<uint8_t> original = pixels;
    std::vector<uint8_t> mask(30 * 4, 0);
    host.logs.clear();
    ASSERT_EQ(analyze(pixels, mask, 30, 4), 0);
    EXPECT_EQ(mask[35], 2);
    EXPECT_EQ(mask[45], 11);
    EXPECT_EQ(mask[55], 2);
    EXPECT_EQ(pixels[3 * 35], 255);
    EXPECT_EQ(pixels[3 * 45], original[3 * 45]);
    bool traced = false;
    for (const std::string& line : host.logs)
        traced = traced || (line.rfind("0,4:", 0) == 0 && line.find("Classifying image") != std::string::npos);
    EXPECT_TRUE(traced);

    // A classifier the host no longer lists, or one it cannot read, fails every view.
    gClassifiers = {{"Broken", "garbage"}};
    ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
    std::vector<uint8_t> again = original;
    std::fill(mask.begin(), mask.end(), 0);
    EXPECT_EQ(analyze(again, mask, 30, 4), ZELT_E_ANALYSIS_FAILED);
    EXPECT_EQ(again, original);
    host.parameters["Classifier"] = parameterXml("Classifier", eDynamicList, "Broken", true);
    ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
    EXPECT_EQ(analyze(again, mask, 30, 4), ZELT_E_ANALYSIS_FAILED);
    EXPECT_EQ(mask, std::vector<uint8_t>(mask.size(), 0));
}

// The spectral solution whose first feature dilates band 0 six times over by 3 pixels: the
// feature reaches 18 pixels while its largest single radius is 3. A tumour pixel within that
// reach of the background takes the background's first feature and classifies as stroma.
std::string dilatedSolution()
{
    using namespace stored_graph;
    std::vector<std::string> nodes;
    for (int i = 0; i < 6; ++i)
        nodes.push_back(function(i, "max", {i + 1, 9}));
    for (const std::string& node : pptest::firstBand(6))
        nodes.push_back(node);
    nodes.push_back(number(9, "3"));
    return pptest::withFirstFeature(nodes);
}

// Stripes of tumour and background 40 pixels wide.
uint8_t stripedPixel(int x, int y, int band) { return pptest::classPixel((x / 40) % 2, band, x, y); }

TEST_F(PreProcessorModule, ViewsCutFromAnImageClassifyAsTheWholeImageDoes)
{
    const std::string text = dilatedSolution();
    gClassifiers = {{"Smooth", text}};
    ASSERT_EQ(module.initialize(initWithClassifiers(hostObject).c_str()), 0);
    ASSERT_EQ(set("Classifier", eDynamicList, "Smooth", true), 0);
    host.parameters["Classifier"] = parameterXml("Classifier", eDynamicList, "Smooth", true);
    host.parameters["Class List"] = parameterXml("Class List", eMultiSelList, "Background|Tumor|Stroma|");
    ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
    // The host's margin for 0.5-micron pixels at zoom 1.
    cZeltParameter neighbourhood;
    readParameter("Classifier Neighborhood", neighbourhood);
    double microns = 0.0;
    neighbourhood.getValue(&microns);
    const int margin = static_cast<int>(microns / 0.5);

    constexpr int kView = 24, kViews = 6, kSide = kView * kViews;
    ASSERT_LE(margin, kView) << "the inner views' neighbourhoods must lie inside the image";
    Corrig::Image<float> whole(kSide, kSide, 3);
    for (int b = 0; b < 3; ++b)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                whole.getBand(b)[size_t(y * kSide + x)] = stripedPixel(x, y, b);
    auto reference = FilterRun::make("Smooth", "", text);
    ASSERT_EQ(reference->status, 0) << reference->message;
    Corrig::Image<uint8_t> labels;
    reference->solution->classify(whole, labels);

    // Every view but those on the image's edge, each with its neighbourhood cut from the image.
    int differing = 0;
    for (int vy = 1; vy + 1 < kViews; ++vy)
        for (int vx = 1; vx + 1 < kViews; ++vx) {
            const int x0 = vx * kView, y0 = vy * kView, padSide = kView + 2 * margin;
            std::vector<uint8_t> pixels, padded, mask(kView * kView, 0);
            for (int y = 0; y < kView; ++y)
                for (int x = 0; x < kView; ++x)
                    for (int b = 0; b < 3; ++b)
                        pixels.push_back(stripedPixel(x0 + x, y0 + y, b));
            for (int y = 0; y < padSide; ++y)
                for (int x = 0; x < padSide; ++x)
                    for (int b = 0; b < 3; ++b)
                        padded.push_back(stripedPixel(x0 - margin + x, y0 - margin + y, b));
            const std::string view =
                "<View><ViewBufferPointer>" + zelt::pointerToText(pixels.data()) +
                "</ViewBufferPointer><NeighborhoodViewBufferPointer>" + zelt::pointerToText(padded.data()) +
                "</NeighborhoodViewBufferPointer><MaskBufferPointer>" + zelt::pointerToText(mask.data()) +
                "</MaskBufferPointer><Zoom>1.000000</Zoom><MPP>0.500000</MPP><P1>0|0</P1><P2>" +
                std::to_string(kView) + "|" + std::to_string(kView) +
                "</P2><ChannelCount>3</ChannelCount><NeighborhoodSizePixels>" + std::to_string(margin) +
                "</NeighborhoodSizePixels></View>";
            ASSERT_EQ(module.fn<ZeltAnalyzeImageBufferFn>("AnalyzeImageBuffer")(view.c_str(),
                                                                               viewPosXml(true, true, 1, 0).c_str()),
                      0);
            for (int y = 0; y < kView; ++y)
                for (int x = 0; x < kView; ++x)
                    differing += mask[size_t(y * kView + x)] !=
                                 10 + labels.getBand(0)[size_t((y0 + y) * kSide + x0 + x)];
        }
    EXPECT_EQ(differing, 0) << "with a margin of " << margin << " pixels";
}

// A "Default" solution (evolved texture and morphology attributes over a second stage),
// trained small so that it takes seconds: the module restores and applies it itself, so its
// operators, built-ins and stored-object makers must be registered inside the module.
const std::string& defaultSolution()
{
    static const std::string text = pptest::smallDefaultSolution(0.5, 2);
    return text;
}

TEST_F(PreProcessorModule, ARestoredDefaultSolutionClassifiesInsideTheModule)
{
    const std::string& text = defaultSolution();
    // Two stages, and operators beyond picking a band.
    const std::regex stage("<obj id=\"FeatureGenerator\">"), node("<obj id=\"OpGraph\">[0-9]+ 2 ([A-Za-z]+)");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), stage), std::sregex_iterator()), 2);
    std::set<std::string> operators;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), node); it != std::sregex_iterator(); ++it)
        operators.insert((*it)[1]);
    operators.erase("band");
    ASSERT_FALSE(operators.empty()) << text;
    gClassifiers = {{"Default", text}};
    ASSERT_EQ(module.initialize(initWithClassifiers(hostObject).c_str()), 0);
    ASSERT_EQ(set("Classifier", eDynamicList, "Default", true), 0);
    EXPECT_EQ(valueOf("Class List"), "Background|Tumor|Stroma|");
    host.parameters["Classifier"] = parameterXml("Classifier", eDynamicList, "Default", true);
    host.parameters["Class List"] = parameterXml("Class List", eMultiSelList, "Tumor|");
    ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);

    // Three stripes, 24 columns each: Background, Tumor, Stroma.
    constexpr int w = 72, h = 24;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                pixels.push_back(pptest::classPixel(x / 24, k, x, y));
    const std::vector<uint8_t> original = pixels;
    std::vector<uint8_t> mask(size_t(w * h), 0);
    ASSERT_EQ(analyze(pixels, mask, w, h), 0) << (host.errors.empty() ? "" : host.errors.back());

    // The module's labels are those of the same solution classifying the pixels in this program.
    const auto run = FilterRun::make("Default", "Tumor|", text);
    ASSERT_EQ(run->status, 0) << run->message;
    Corrig::Image<float> image(w, h, 3);
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < w * h; ++i)
            image.getBand(b)[i] = original[size_t(3 * i + b)];
    Corrig::Image<uint8_t> labels;
    run->solution->classify(image, labels);
    for (int i = 0; i < w * h; ++i) {
        SCOPED_TRACE(i);
        const bool tumour = labels.getBand(0)[i] == 1;
        ASSERT_EQ(mask[size_t(i)], tumour ? 11 : 2);
        ASSERT_EQ(pixels[size_t(3 * i)], tumour ? original[size_t(3 * i)] : 255);
    }
    // The stripes are told apart in their middles.
    EXPECT_EQ(mask[size_t(12 * w + 12)], 2);
    EXPECT_EQ(mask[size_t(12 * w + 36)], 11);
    EXPECT_EQ(mask[size_t(12 * w + 60)], 2);
}

// What the process writes to its standard error (file descriptor 2) while this lives.
class StandardErrorCapture {
public:
    StandardErrorCapture() : file_(std::tmpfile()), saved_(::dup(2))
    {
        std::fflush(stderr);
        std::cerr.flush();
        if (file_)
            ::dup2(::fileno(file_), 2);
    }
    ~StandardErrorCapture()
    {
        restore();
        if (file_)
            std::fclose(file_);
    }
    // Stops capturing and answers what was written.
    std::string text()
    {
        restore();
        std::string out;
        if (!file_)
            return out;
        std::rewind(file_);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            out.append(buffer, n);
        return out;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        std::cerr.flush();
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_;
};

// The classifier's traces, those of the last run's solution freed when the module goes
// included, reach the host's log or nothing: none goes to standard error.
TEST(PreProcessorUnload, AFilteredRunWritesNothingToStandardErrorUpToTheModulesUnload)
{
    const std::string& text = pptest::spectralSolution(); // trained in this program, before the capture
    FakeHost host;
    gHost = &host;
    gClassifiers = {{"Tissue", text}};
    int hostObject = 0;
    StandardErrorCapture capture;
    {
        Module module(PREPROCESSOR_MODULE);
        ASSERT_NE(module.handle, nullptr) << dlerror();
        ASSERT_EQ(module.initialize(initWithClassifiers(hostObject).c_str()), 0);
        host.parameters["Classifier"] = parameterXml("Classifier", eDynamicList, "Tissue", true);
        host.parameters["Class List"] = parameterXml("Class List", eMultiSelList, "Tumor|");
        ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
        ASSERT_EQ(module.terminate(), 0);
    }
    const std::string written = capture.text();
    gHost = nullptr;
    gClassifiers.clear();
    EXPECT_EQ(written, "");
    bool traced = false;
    for (const std::string& line : host.logs)
        traced = traced || (line.rfind("0,4:", 0) == 0 && line.find("PelornSolution::restore()") != std::string::npos);
    EXPECT_TRUE(traced);
    // The module went, and its run state with it, unless an earlier test of this program still
    // holds it (each test runs alone under CTest).
    if (void* still = dlopen(PREPROCESSOR_MODULE, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        GTEST_SKIP() << "the module stays loaded in this program";
    }
}

// A host that loads the module, filters a view and unloads it again, over and over: every load
// makes the classifier's registries, log and locks anew, so whatever the module kept of them
// after its unload would add up.
TEST(PreProcessorUnload, AModuleLoadedFilteredAndUnloadedLeavesNoAllocationBehind)
{
    const std::string& text = pptest::spectralSolution();
    gClassifiers = {{"Tissue", text}};
    const auto cycle = [] {
        FakeHost host;
        gHost = &host;
        int hostObject = 0;
        {
            Module module(PREPROCESSOR_MODULE);
            ASSERT_NE(module.handle, nullptr) << dlerror();
            ASSERT_EQ(module.initialize(initWithClassifiers(hostObject).c_str()), 0);
            host.parameters["Classifier"] = parameterXml("Classifier", eDynamicList, "Tissue", true);
            host.parameters["Class List"] = parameterXml("Class List", eMultiSelList, "Tumor|");
            ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
            std::vector<uint8_t> pixels;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 30; ++x)
                    for (int k = 0; k < 3; ++k)
                        pixels.push_back(pptest::classPixel(x / 10, k, x, y));
            std::vector<uint8_t> mask(30 * 4, 0);
            const std::string view = "<View><ViewBufferPointer>" + zelt::pointerToText(pixels.data()) +
                                     "</ViewBufferPointer><MaskBufferPointer>" + zelt::pointerToText(mask.data()) +
                                     "</MaskBufferPointer><Zoom>1.000000</Zoom><MPP>0.500000</MPP><P1>0|0</P1>"
                                     "<P2>30|4</P2><ChannelCount>3</ChannelCount>"
                                     "<NeighborhoodSizePixels>0</NeighborhoodSizePixels></View>";
            ASSERT_EQ(module.fn<ZeltAnalyzeImageBufferFn>("AnalyzeImageBuffer")(
                          view.c_str(), viewPosXml(true, true, 1, 0).c_str()),
                      0);
            EXPECT_EQ(mask[45], 11);
            ASSERT_EQ(module.terminate(), 0);
        }
        gHost = nullptr;
    };
    // The first round also starts what stays for the program's life outside the module (the
    // image library's drivers).
    cycle();
    const long before = liveAllocations();
    cycle();
    cycle();
    const long after = liveAllocations();
    gClassifiers.clear();
    if (void* still = dlopen(PREPROCESSOR_MODULE, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        GTEST_SKIP() << "the module stays loaded in this program";
    }
    EXPECT_EQ(after, before);
}

TEST(PreProcessorNeighbourhood, PaddingArithmetic)
{
    EXPECT_EQ(CAlgorithm::neighbourhoodFor(7.4), 8.0);
    EXPECT_EQ(CAlgorithm::neighbourhoodFor(7.5), 9.0);
    EXPECT_EQ(CAlgorithm::neighbourhoodFor(198.6), 200.0);
    EXPECT_EQ(CAlgorithm::neighbourhoodFor(250.0), 200.0);
    EXPECT_EQ(CAlgorithm::neighbourhoodFor(0.0), 1.0);
}

TEST(PreProcessorQueries, WithoutTheCallbackEveryQueryAnswersMissing)
{
    CAlgorithm filter;
    std::string name = "kept", definition = "kept";
    EXPECT_EQ(filter.GetClassifierEntry(0, name, definition), ZELT_E_MISSING_EXPORT);
    EXPECT_EQ(filter.GetClassifierDefinition("Tissue", definition), ZELT_E_MISSING_EXPORT);
    EXPECT_EQ(name, "kept");
    std::string message;
    EXPECT_EQ(filter.PreProcessBuffer(nullptr, message), ZELT_E_MISSING_EXPORT);
}

} // namespace

namespace {

TEST(PreProcessorRegistration, AnUnwritableRegistryIsReported)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    // A machine folder below a plain file cannot be created, even by the superuser.
    const std::string blocker = env.path("file").string();
    { std::ofstream(blocker) << "x"; }
    ::setenv("LUCIVUE_MACHINE_DIR", (blocker + "/machine").c_str(), 1);
    plugintest::Module module(PREPROCESSOR_MODULE);
    ASSERT_NE(module.handle, nullptr);
    EXPECT_NE(module.fn<ZeltDllRegisterServerFn>("DllRegisterServer")(), 0);
}

} // namespace
