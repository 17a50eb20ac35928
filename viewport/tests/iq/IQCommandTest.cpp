// The image-quality front end's commands: choosing, adding and removing sets, the view mode,
// the stain list reply, and the refusals of inputs that lack what a command needs.
#include "IQTestSupport.h"
#include "viewport/iq/dIQCommandIF.h"

using iqtest::LogCapture;

namespace {

// Gives a test its own dIQCommandIF, with its messages caught in log. The helpers wrap a bare name
// in a command's XML and hand back the PASS or FAIL reply. Names go into the markup unescaped, so
// they must hold no markup characters.
class IQCommandTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        // The environment has to stand first, because the constructor of dIQCommandIF already
        // reads the sets file and writes a default one if there is none.
        fixture::TempEnvTest::SetUp();
        iq = std::make_unique<dIQCommandIF>();
        iq->SetLogCallback(&log, &LogCapture::hook);
    }

    std::string use(const std::string& name)
    {
        return iq->UseSetXML(("<UseSetXML><SetName>" + name + "</SetName></UseSetXML>").c_str());
    }
    // Builds a set from the first entries of the name table, so stains must lie in 0..4. Three is
    // the count AddIQSetXML accepts; 2 and 4 give sets it refuses.
    std::string add(const std::string& name, int stains = 3)
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?> <IQSet><Name>" + name + "</Name><Gain>1.5</Gain>";
        const char* names[] = {"DAB", "Eosin", "Null", "AEC"};
        for (int i = 0; i < stains; ++i)
            xml += std::string("<Stain><Name>") + names[i] +
                   "</Name><Concen>4</Concen><Boost>0</Boost><r>10</r><g>20</g><b>30</b></Stain>";
        return iq->AddIQSetXML((xml + "</IQSet>").c_str());
    }
    std::string remove(const std::string& name)
    {
        return iq->DelIQSetXML(("<DelIQSetXML><SetName>" + name + "</SetName></DelIQSetXML>").c_str());
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const IQSet& s : iq->sets())
            out.push_back(s.name);
        return out;
    }

    // Declared before iq and so destroyed after it: the callback holds a pointer to log, which has
    // to stay valid as long as iq may report something.
    LogCapture log;
    std::unique_ptr<dIQCommandIF> iq;
};

} // namespace

TEST_F(IQCommandTest, EnableAppliesTheSetAndAnUnknownNameFallsBackToNone)
{
    // Set names are matched without regard to case, and currentName gives the spelling of the
    // list, not that of the command.
    EXPECT_EQ(use("default"), "PASS");
    EXPECT_EQ(iq->currentName(), "Default");
    EXPECT_EQ(iq->engine().slotName(0), "Hematoxylin HE");
    EXPECT_EQ(use("Nowhere"), "FAIL");
    EXPECT_TRUE(log.contains(" dIQCommandIF: UseSetXML:  Unknown setname requested 'Nowhere'"));
    EXPECT_EQ(iq->currentName(), "None");
    EXPECT_EQ(iq->engine().slotName(0), "Null");

    // A set whose stain the engine no longer knows is still "PASS"; the slots set before it stay.
    ASSERT_EQ(add("Gone"), "PASS");
    // DAB can be deleted because the fallback to None left Null in the slots; a stain in a slot
    // would be refused. It is the first stain of the set, so using the set afterwards fills no
    // slot.
    ASSERT_EQ(iq->engine().DelStain("DAB"), 1);
    EXPECT_EQ(use("Gone"), "PASS");
    EXPECT_EQ(iq->currentName(), "None");
}

// The name is looked at before anything else of the set: a "None" set is refused as such,
// whatever else is wrong with it.
TEST_F(IQCommandTest, ASetNamedNoneIsRefusedBeforeItsStainsAreCounted)
{
    EXPECT_EQ(add("NONE", 2), "FAIL");
    EXPECT_TRUE(log.contains("AddIQSetXML:  It is illegal to add a set named 'None'."));
    // This check relies on the log being new for the test, with no refusal for a wrong count
    // before it.
    EXPECT_FALSE(log.contains("Number of stains"));
    EXPECT_EQ(iq->AddIQSetXML("<IQSet><Name>none</Name></IQSet>"), "FAIL");
    EXPECT_FALSE(log.contains("Set without"));
}

TEST_F(IQCommandTest, AddingReplacingAndRemovingSets)
{
    EXPECT_EQ(add("None"), "FAIL");
    EXPECT_TRUE(log.contains("AddIQSetXML:  It is illegal to add a set named 'None'."));
    EXPECT_EQ(add("Two", 2), "FAIL");
    EXPECT_EQ(add("Four", 4), "FAIL");
    EXPECT_TRUE(log.contains("AddIQSetXML:  Number of stains != 3"));

    ASSERT_EQ(add("Mine"), "PASS");
    ASSERT_EQ(add("default"), "PASS"); // replaces "Default" and takes the new spelling
    // A replaced set keeps its place, while a new one goes to the end, even behind None.
    EXPECT_EQ(names(), (std::vector<std::string>{"default", "None", "Mine"}));
    // 1.5 is the gain that add() writes. The built-in Default has 1.1, so the contents were
    // replaced along with the name.
    EXPECT_DOUBLE_EQ(iq->sets()[0].gain, 1.5);

    ASSERT_EQ(use("Mine"), "PASS");
    EXPECT_EQ(remove("MINE"), "FAIL");
    EXPECT_TRUE(log.contains("DelIQSetXML:  Cannot remove a set 'Mine' because it is in use."));
    EXPECT_EQ(remove("none"), "FAIL");
    EXPECT_TRUE(log.contains("DelIQSetXML:  It is illegal to remove the set named 'None'."));
    // Removing a set listed before the current one keeps the same set current.
    EXPECT_EQ(remove("Default"), "PASS");
    EXPECT_EQ(names(), (std::vector<std::string>{"None", "Mine"}));
    // Mine was at index 2. With index 0 gone the current index has to drop to 1, or it would point
    // past the two sets left.
    EXPECT_EQ(iq->currentIndex(), 1);
    EXPECT_NE(iq->GetCurrentSetXML().find("<Name>Mine</Name>"), std::string::npos);
    // Removing a set that is not in the list counts as done.
    EXPECT_EQ(remove("Unknown"), "PASS");
}

TEST_F(IQCommandTest, ViewModes)
{
    EXPECT_EQ(iq->ViewModeXML("<ViewModeXML><ViewMode>7</ViewMode></ViewModeXML>"), "FAIL");
    EXPECT_TRUE(log.contains("ViewModeXML:  Illegal view mode (7)"));
    EXPECT_EQ(iq->ViewModeXML("<ViewModeXML><ViewMode>-1</ViewMode></ViewModeXML>"), "FAIL");
    EXPECT_EQ(iq->viewMode(), 0);
    EXPECT_EQ(iq->ViewModeXML("<ViewModeXML><ViewMode>6</ViewMode></ViewModeXML>"), "PASS");
    EXPECT_EQ(iq->viewMode(), 6);
}

TEST_F(IQCommandTest, Replies)
{
    EXPECT_EQ(iq->GetSetNamesXML(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?> <SetNames><Name>Default</Name><Name>None</Name></SetNames>");
    // None is the current set from the start. Lines of this reply end in a bare line feed, those
    // of the sets file in CR LF.
    EXPECT_EQ(iq->GetCurrentSetXML(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?> <CurrentSet><IQSet> <Name>None</Name> <Gain>1.0000</Gain>\n"
              "<Stain> <Name>Null</Name> <Concen>0</Concen> <Boost>0</Boost><r>0</r> <g>0</g> <b>0</b> </Stain>\n"
              "<Stain> <Name>Null</Name> <Concen>0</Concen> <Boost>0</Boost><r>0</r> <g>0</g> <b>0</b> </Stain>\n"
              "<Stain> <Name>Null</Name> <Concen>0</Concen> <Boost>0</Boost><r>0</r> <g>0</g> <b>0</b> </Stain>\n"
              "</IQSet>\n</CurrentSet>");
    const std::string stains = iq->GetStainNamesXML();
    // rfind with position 0 can match only at the start, so a result of 0 means that the reply
    // begins with this text. Densities have three decimals here and four in the stain file: 1.128
    // against 1.1276.
    EXPECT_EQ(stains.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?> <StainNames><Stain> <Name>Hematoxylin HE</Name> "
                           "<ODr>1.128</ODr> <ODg>1.254</ODg> <ODb>0.467</ODb> </Stain> ",
                           0),
              0u)
        << stains;
    EXPECT_TRUE(stains.ends_with("<Stain> <Name>Null</Name> <ODr>0.000</ODr> <ODg>0.000</ODg> <ODb>0.000</ODb> "
                                 "</Stain> </StainNames>"))
        << stains;
}

TEST_F(IQCommandTest, InputsWithoutWhatTheCommandNeedsFail)
{
    struct Case {
        std::string reply;
        const char* message;
    };
    // The commands run while this array is filled, from top to bottom and on the same iq. The log
    // is therefore complete before the loop starts, and a message is looked for anywhere in it.
    const Case cases[] = {
        {iq->UseSetXML(nullptr), " dIQCommandIF: Empty input xml string"},
        {iq->UseSetXML(""), " dIQCommandIF: Empty input xml string"},
        {iq->UseSetXML("<UseSetXML><SetName>Default</UseSetXML>"), " dIQCommandIF: Invalid input xml string"},
        {iq->UseSetXML("<UseSetXML><Name>Default</Name></UseSetXML>"), "UseSetXML:  Missing element 'SetName'"},
        {iq->ViewModeXML("<ViewModeXML/>"), "ViewModeXML:  Missing element 'ViewMode'"},
        {iq->DelIQSetXML("<DelIQSetXML/>"), "DelIQSetXML:  Missing element 'SetName'"},
        {iq->AddStainXML("<AddStainXML><StainName>X</StainName><R>1</R><G>2</G></AddStainXML>"),
         "AddStainXML:  Missing element 'B'"},
        {iq->DelStainXML("<DelStainXML><Name>X</Name></DelStainXML>"), "DelStainXML:  Missing element 'StainName'"},
        {iq->AddIQSetXML("<IQSet><Name>X</Name></IQSet>"), "AddIQSetXML:  Set without Gain"},
        {iq->AddIQSetXML("<IQSet><Gain>1</Gain></IQSet>"), "AddIQSetXML:  Set without Name"},
        {iq->AddIQSetXML("<IQSet><Name>X</Name><Gain>1</Gain><Stain><Name>DAB</Name></Stain><Stain/><Stain/></IQSet>"),
         "AddIQSetXML:  Set 'X' has a stain without Concen"},
        {iq->AddStainXML("<AddStainXML><StainName>White</StainName><R>255</R><G>255</G><B>255</B></AddStainXML>"),
         "AddStain:  Colour 255,255,255 of 'White' has no optical density"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.reply, "FAIL") << c.message;
        EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
    // A refused set must leave nothing behind, even if its name and gain were fine.
    EXPECT_EQ(names(), (std::vector<std::string>{"Default", "None"}));
}
