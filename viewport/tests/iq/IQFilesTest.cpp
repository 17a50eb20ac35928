// The stain definitions file and the IQ sets file: their exact form on first use, reading
// (attributes for elements, bad entries dropped alone), escaping, the install copy as fallback,
// the ".bak" kept of a file that could not be used, and the stain list edits.
#include <cmath>

#include "IQTestSupport.h"
#include "base/cXmlNode.h"
#include "viewport/iq/IQFiles.h"
#include "viewport/iq/dIQCommandIF.h"
#include "viewport/iq/dIQCore.h"

using iqtest::LogCapture;

namespace {

// Tests of what ends up on disk. Objects often live in an inner block because their destructor may
// write, and the files are read after the block to see the final state. Edits go to the user's
// copy; the install copy is read while there is no user copy.
class IQFilesTest : public fixture::TempEnvTest {
protected:
    // A test puts its file here before it builds an object, since the constructor is what reads
    // it.
    std::filesystem::path userSets() const { return env.userDir() / "Lucivue" / "IQStainSets.xml"; }
    std::filesystem::path userStains() const { return env.userDir() / "Lucivue" / "IQStains.xml"; }
    std::filesystem::path installSets() const { return env.installDir() / "Lucivue" / "IQStainSets.xml"; }
    std::filesystem::path installStains() const { return env.installDir() / "Lucivue" / "IQStains.xml"; }

    // A file that is not there yields a marker text, so a failed comparison shows plainly that it
    // was missing.
    std::string read(const std::filesystem::path& path) const { return fixture::readFile(path).value_or("<missing>"); }

    static std::vector<std::string> setNames(const dIQCommandIF& iq)
    {
        std::vector<std::string> names;
        for (const IQSet& s : iq.sets())
            names.push_back(s.name);
        return names;
    }
};

// One stain line of the None set as it is written, with its CR LF end. Its colour is 0,0,0,
// whereas the Null stain inside the Default set is written with 255,255,255.
const char* const kNullStainLine =
    "<Stain> <Name>Null</Name> <Concen>0</Concen> <Boost>0</Boost><r>0</r> <g>0</g> <b>0</b> </Stain>\r\n";

// The colour is fixed, as no test here looks at it. The name must already be escaped.
std::string stainXml(const char* name, int concen = 0, int boost = 0)
{
    return std::string("<Stain><Name>") + name + "</Name><Concen>" + std::to_string(concen) + "</Concen><Boost>" +
           std::to_string(boost) + "</Boost><r>1</r><g>2</g><b>3</b></Stain>";
}

// Takes finished stain markup and an escaped name. The gain is text, so it goes into the file
// exactly as the test spells it.
std::string setXml(const std::string& name, const std::string& stains, const char* gain = "1.0")
{
    return "<IQSet><Name>" + name + "</Name><Gain>" + gain + "</Gain>" + stains + "</IQSet>";
}

} // namespace

TEST_F(IQFilesTest, FirstUseWritesBothFilesInTheirExactForm)
{
    {
        // With no file to read, the built-in sets are taken and written during construction, which
        // is why the file can be compared while iq is still alive.
        dIQCommandIF iq;
        EXPECT_EQ(setNames(iq), (std::vector<std::string>{"Default", "None"}));
        EXPECT_EQ(iq.currentName(), "None");
        EXPECT_EQ(iq.currentIndex(), 1);
        EXPECT_EQ(iq.setsPath(), userSets());
        const std::string expected =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?> <IQSets>\r\n"
            "<IQSet> <Name>Default</Name> <Gain>1.1000</Gain>\r\n"
            "<Stain> <Name>Hematoxylin HE</Name> <Concen>10</Concen> <Boost>20</Boost><r>19</r> <g>14</g> <b>86</b> "
            "</Stain>\r\n"
            "<Stain> <Name>Eosin</Name> <Concen>0</Concen> <Boost>0</Boost><r>175</r> <g>5</g> <b>81</b> </Stain>\r\n"
            "<Stain> <Name>Null</Name> <Concen>0</Concen> <Boost>0</Boost><r>255</r> <g>255</g> <b>255</b> "
            "</Stain>\r\n"
            "</IQSet>\r\n"
            "<IQSet> <Name>None</Name> <Gain>1.0000</Gain>\r\n" +
            std::string(kNullStainLine) + kNullStainLine + kNullStainLine +
            "</IQSet>\r\n"
            "</IQSets>";
        EXPECT_EQ(read(userSets()), expected);
        // The stain file is written when the engine goes.
        EXPECT_FALSE(std::filesystem::exists(userStains()));
    }
    const std::string stains = read(userStains());
    EXPECT_EQ(stains.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?> <StainDefn>\r\n"
                           "<Stain> <Name>Hematoxylin HE</Name> <ODr>1.1276</ODr> <ODg>1.2542</ODg> <ODb>0.4671</ODb> "
                           "</Stain> \r\n"
                           "<Stain> <Name>Eosin</Name> <ODr>0.1625</ODr> <ODg>1.6705</ODg> <ODb>0.4957</ODb> </Stain> "
                           "\r\n",
                           0),
              0u)
        << stains;
    EXPECT_TRUE(stains.ends_with("</Stain> \r\n</StainDefn>")) << stains;
    cXmlNode root;
    ASSERT_TRUE(root.parse(stains.c_str()));
    // Twelve, though the engine holds 13 stains: Null is left out of the file.
    ASSERT_EQ(root.getChildCount("Stain"), 12);
    for (int i = 0; i < 12; ++i) {
        const cXmlNode* s = root.getChild("Stain", i);
        const double r = std::atof(s->getChildText("ODr")), g = std::atof(s->getChildText("ODg")),
                     b = std::atof(s->getChildText("ODb"));
        // Vectors are scaled to length 1.75. Rounding to four decimals moves a component by up to
        // 0.00005 and the length by less than 0.0001, which the tolerance covers. For Hematoxylin
        // HE the components 1.1276, 1.2542 and 0.4671 give about 1.75005.
        EXPECT_NEAR(std::sqrt(r * r + g * g + b * b), 1.75, 2e-4) << s->getChildText("Name");
    }
    EXPECT_EQ(std::string(root.getChild("Stain", 8)->getChildText("Name")), "Alcian blue");
}

TEST_F(IQFilesTest, ReadingKeepsUsableSetsAndDropsBadOnesAlone)
{
    const std::string three = stainXml("Hematoxylin HE", 10, 20) + stainXml("Eosin") + stainXml("Null");
    // Eight sets go in, under a root whose name does not matter. Unknown is dropped for its stain
    // Mauve and NoGain for its missing gain. The other six stay in file order, both named First
    // included, and None is added at the end, which makes seven.
    const std::string file = "<?xml version=\"1.0\" encoding=\"utf-8\"?> <Whatever>" +
                             setXml("First", three, "1.3") +
                             // Name and Gain as attributes.
                             "<IQSet Name=\"Attr\" Gain=\"0.5\">" + three + "</IQSet>" +
                             // No name: the empty one.
                             "<IQSet Gain=\"1.0\">" + three + "</IQSet>" +
                             setXml("Unknown", stainXml("Mauve") + stainXml("Eosin") + stainXml("Null")) +
                             setXml("Plain", three) +
                             "<IQSet><Name>NoGain</Name>" + three + "</IQSet>" + setXml("custom", three) +
                             setXml("First", three, "0.9") + "</Whatever>";
    ASSERT_TRUE(fixture::writeFile(userSets(), file));
    {
        dIQCommandIF iq;
        EXPECT_EQ(setNames(iq),
                  (std::vector<std::string>{"First", "Attr", "", "Plain", "custom", "First", "None"}));
        EXPECT_DOUBLE_EQ(iq.sets()[0].gain, 1.3);
        EXPECT_DOUBLE_EQ(iq.sets()[1].gain, 0.5);
        EXPECT_EQ(iq.sets()[0].stains[0].Boost, 20);
        // Commands reach the first of two sets of one name.
        EXPECT_EQ(iq.FindSet("FIRST"), 0);
        // Neither the dropped sets nor the added None counts as a change, so loading alone causes
        // no write.
        EXPECT_FALSE(iq.setsDirty());
        // A readable file is left as it is.
        EXPECT_EQ(read(userSets()), file);
        // It takes a real change to get the file rewritten; the text read below is the result of
        // this one.
        ASSERT_EQ(iq.DelIQSetXML("<DelIQSetXML><SetName>Attr</SetName></DelIQSetXML>"), "PASS");
    }
    // Custom sets never reach the file; the None set is written last in its standard form.
    const std::string written = read(userSets());
    // The set was in the list above, so it is the writing that leaves it out, not the reading.
    EXPECT_EQ(written.find("custom"), std::string::npos);
    EXPECT_EQ(written.find("Attr"), std::string::npos);
    EXPECT_NE(written.find("<Name>Plain</Name>"), std::string::npos);
    EXPECT_TRUE(written.ends_with("<IQSet> <Name>None</Name> <Gain>1.0000</Gain>\r\n" + std::string(kNullStainLine) +
                                  kNullStainLine + kNullStainLine + "</IQSet>\r\n</IQSets>"));
}

// One set without three stains spoils the file: the default sets replace all of its sets, and
// the file is kept beside the new one.
TEST_F(IQFilesTest, ASetWithoutThreeStainsLetsTheDefaultsReplaceTheWholeFile)
{
    const std::string three = stainXml("Hematoxylin HE", 10, 20) + stainXml("Eosin") + stainXml("Null");
    // First and Last are usable by themselves and still go. A wrong stain count condemns the whole
    // file, unlike an unknown stain name, which costs only its own set.
    const std::string file = "<IQSets>" + setXml("First", three) +
                             setXml("TwoStains", stainXml("Eosin") + stainXml("Null")) + setXml("Last", three) +
                             "</IQSets>";
    ASSERT_TRUE(fixture::writeFile(userSets(), file));
    {
        dIQCommandIF iq;
        EXPECT_EQ(setNames(iq), (std::vector<std::string>{"Default", "None"}));
        EXPECT_EQ(iq.currentName(), "None");
    }
    std::filesystem::path backup = userSets();
    // += lengthens the file name itself; /= would put .bak below it as if it were a directory.
    backup += ".bak";
    EXPECT_EQ(read(backup), file);
    EXPECT_EQ(read(userSets()).find("First"), std::string::npos);
}

TEST_F(IQFilesTest, AFileHoldingOnlyTheNoneSetIsTakenAsItIs)
{
    ASSERT_TRUE(fixture::writeFile(
        userSets(), "<IQSets>" + setXml("None", stainXml("Null") + stainXml("Null") + stainXml("Null")) + "</IQSets>"));
    dIQCommandIF iq;
    // Default is not added to a file that reads well, so None stands alone and has index 0 instead
    // of 1.
    EXPECT_EQ(setNames(iq), (std::vector<std::string>{"None"}));
    EXPECT_EQ(iq.currentIndex(), 0);
}

TEST_F(IQFilesTest, AnUnusableFileIsKeptAsBackupWhenDefaultsReplaceIt)
{
    // The IQSet and IQSets tags are left open, so the text does not parse and the set Mine cannot
    // be taken from it.
    const std::string broken = "<IQSets><IQSet><Name>Mine</Name>";
    ASSERT_TRUE(fixture::writeFile(userSets(), broken));
    {
        dIQCommandIF iq;
        EXPECT_EQ(setNames(iq), (std::vector<std::string>{"Default", "None"}));
    }
    std::filesystem::path backup = userSets();
    backup += ".bak";
    EXPECT_EQ(read(backup), broken);
    EXPECT_NE(read(userSets()).find("<Name>Default</Name>"), std::string::npos);
}

TEST_F(IQFilesTest, InstallCopiesAreReadUntilTheUserHasHisOwn)
{
    // Crimson is defined in the install stain file below. A set with an unknown stain is dropped,
    // so Installed can appear only if the stains are loaded before the sets are checked.
    const std::string three = stainXml("Hematoxylin HE") + stainXml("Crimson") + stainXml("Null");
    const std::string sets = "<IQSets>" + setXml("Installed", three) + "</IQSets>";
    // Two of the five entries are usable: Empty has a zero vector, Partial lacks ODb and the last
    // has an empty name. Crimson shows that attributes serve as well as elements.
    const std::string stains =
        "<StainDefn><Stain><Name>Hematoxylin HE</Name><ODr>0.6</ODr><ODg>0.7</ODg><ODb>0.3</ODb></Stain>"
        "<Stain Name=\"Crimson\" ODr=\"0.1\" ODg=\"0.9\" ODb=\"0.5\"/>"
        "<Stain><Name>Empty</Name><ODr>0</ODr><ODg>0</ODg><ODb>0</ODb></Stain>"
        "<Stain><Name>Partial</Name><ODr>0.3</ODr><ODg>0.3</ODg></Stain>"
        "<Stain><Name></Name><ODr>0.3</ODr><ODg>0.3</ODg><ODb>0.3</ODb></Stain></StainDefn>";
    ASSERT_TRUE(fixture::writeFile(installSets(), sets));
    ASSERT_TRUE(fixture::writeFile(installStains(), stains));
    {
        dIQCommandIF iq;
        std::vector<std::string> names;
        iq.engine().GetStainNames(names);
        // The file's stains only: entries without a vector or a name are skipped.
        EXPECT_EQ(names, (std::vector<std::string>{"Hematoxylin HE", "Crimson", "Null"}));
        EXPECT_EQ(setNames(iq), (std::vector<std::string>{"Installed", "None"}));
        // Reading must not create a user copy, since that copy would from then on hide the install
        // copy.
        EXPECT_FALSE(std::filesystem::exists(userSets()));
        ASSERT_EQ(iq.AddStainXML("<AddStainXML><StainName>Teal</StainName><R>20</R><G>160</G><B>160</B></AddStainXML>"),
                  "PASS");
        ASSERT_EQ(iq.AddIQSetXML(setXml("Mine", three).c_str()), "PASS");
    }
    // The edits went to the user's copies; the install copies are as they were.
    EXPECT_EQ(read(installSets()), sets);
    EXPECT_EQ(read(installStains()), stains);
    EXPECT_NE(read(userSets()).find("<Name>Mine</Name>"), std::string::npos);
    EXPECT_NE(read(userStains()).find("<Name>Teal</Name>"), std::string::npos);
    // This object finds the user's copies and reads them instead. Teal was put before Null, which
    // stays last.
    dIQCommandIF again;
    std::vector<std::string> names;
    again.engine().GetStainNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Hematoxylin HE", "Crimson", "Teal", "Null"}));
}

TEST_F(IQFilesTest, StainFileWithFewerThanTwoStainsFallsBackToTheBuiltInOnes)
{
    // White has a zero vector and is dropped, which leaves one usable stain where a file needs
    // two.
    const std::string one = "<StainDefn><Stain><Name>Lonely</Name><ODr>0.6</ODr><ODg>0.7</ODg><ODb>0.3</ODb>"
                            "</Stain><Stain><Name>White</Name><ODr>0</ODr><ODg>0</ODg><ODb>0</ODb></Stain></StainDefn>";
    ASSERT_TRUE(fixture::writeFile(userStains(), one));
    {
        dIQCore engine;
        EXPECT_EQ(engine.stains().size(), 13u);
        EXPECT_EQ(engine.slotName(0), "Hematoxylin HE");
        // Scaling a zero vector to the common length would divide 0 by 0 and give NaN. The loop
        // takes in Null as well, whose vector is zero.
        for (const StainRec& s : engine.stains())
            EXPECT_TRUE(std::isfinite(s.ODr) && std::isfinite(s.ODg) && std::isfinite(s.ODb)) << s.name;
    }
    std::filesystem::path backup = userStains();
    backup += ".bak";
    EXPECT_EQ(read(backup), one);
    EXPECT_NE(read(userStains()).find("<Name>Crystal Green</Name>"), std::string::npos);
}

TEST_F(IQFilesTest, NamesWithMarkupSurviveAWriteAndARead)
{
    // The plain form is what is stored and searched for; the escaped form is what stands in
    // commands and replies.
    const std::string name = "A<&\"'>B";
    const std::string escapedName = "A&lt;&amp;&quot;&apos;&gt;B";
    const std::string three = stainXml("Hematoxylin HE") + stainXml("Eosin") + stainXml("Null");
    {
        dIQCommandIF iq;
        ASSERT_EQ(iq.AddIQSetXML(setXml(escapedName, three).c_str()), "PASS");
        EXPECT_EQ(iq.sets().back().name, name);
        EXPECT_NE(iq.GetSetNamesXML().find("<Name>" + escapedName + "</Name>"), std::string::npos);
        ASSERT_EQ(iq.AddStainXML(("<AddStainXML><StainName>" + escapedName +
                                  "</StainName><R>200</R><G>100</G><B>150</B></AddStainXML>")
                                     .c_str()),
                  "PASS");
        EXPECT_NE(iq.GetStainNamesXML().find("<Name>" + escapedName + "</Name>"), std::string::npos);
    }
    // A new object can know these names only from the files, so finding both proves the round trip
    // through the sets file and the stain file.
    dIQCommandIF again;
    EXPECT_GE(again.FindSet(name), 0);
    EXPECT_GE(again.engine().FindStain(name), 0);
}

TEST_F(IQFilesTest, StainEdits)
{
    // The engine is used directly here: its edits return 1 or 0 where the command layer replies
    // PASS or FAIL.
    dIQCore engine;
    LogCapture log;
    engine.SetLogCallback(&log, &LogCapture::hook);
    double before[3], after[3];
    ASSERT_EQ(engine.GetStainOD("Eosin", before), 1);
    ASSERT_EQ(engine.ConstructStainMatrix(), 1);

    // An existing name (exact case) gets the new vector; Eosin is in a slot, so the matrices
    // are rebuilt.
    ASSERT_EQ(engine.AddStain("Eosin", 200, 100, 150), 1);
    EXPECT_TRUE(log.contains(" dIQCore: AddStain:  'Eosin' vector replaced"));
    ASSERT_EQ(engine.GetStainOD("Eosin", after), 1);
    EXPECT_NE(after[0], before[0]);
    EXPECT_NEAR(std::sqrt(after[0] * after[0] + after[1] * after[1] + after[2] * after[2]), 1.75, 1e-12);
    EXPECT_TRUE(engine.matrixDirty());
    EXPECT_TRUE(engine.stainsChanged());

    // Another case is another stain, inserted before Null.
    ASSERT_EQ(engine.AddStain("eosin", 200, 100, 150), 1);
    EXPECT_TRUE(log.contains("AddStain:  'eosin' added"));
    // Twelve built-in stains, eosin and Null: the new one takes index 12 and moves Null to 13. Set
    // names, in contrast, are matched without regard to case.
    ASSERT_EQ(engine.stains().size(), 14u);
    EXPECT_EQ(engine.stains()[12].name, "eosin");
    EXPECT_EQ(engine.stains()[13].name, "Null");

    struct Refusal {
        int result;
        const char* message;
    };
    // The calls run as the array is filled, so the log is complete before the loop. NULL and null
    // are both refused, and an empty name is treated like them. White has density 0 in all three
    // channels and so no direction to scale. Hematoxylin HE sits in a slot and may not be deleted.
    const Refusal refusals[] = {
        {engine.AddStain("NULL", 1, 2, 3), "AddStain:  Null stain name"},
        {engine.AddStain("", 1, 2, 3), "AddStain:  Null stain name"},
        {engine.AddStain("White", 255, 255, 255), "AddStain:  Colour 255,255,255 of 'White' has no optical density"},
        {engine.DelStain("null"), "DelStain:  Null stain name"},
        {engine.DelStain("Hematoxylin HE"), "DelStain:  Error: Attempt to delete a stain that is in use."},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.result, 0) << r.message;
        EXPECT_TRUE(log.contains(r.message)) << r.message;
    }
    EXPECT_EQ(engine.FindStain("White"), -1);
    // A result of 1 means that the stain is absent afterwards, even if it never existed; only the
    // log tells the two cases apart.
    EXPECT_EQ(engine.DelStain("Mauve"), 1);
    EXPECT_TRUE(log.contains("DelStain:  Unrecognized stain 'Mauve'"));
    EXPECT_EQ(engine.DelStain("DAB"), 1);
    EXPECT_EQ(engine.FindStain("DAB"), -1);
}

TEST_F(IQFilesTest, ADeletionAloneLeavesTheStainFileAsItWas)
{
    const std::string file = "<StainDefn><Stain><Name>One</Name><ODr>0.6</ODr><ODg>0.7</ODg><ODb>0.3</ODb></Stain>"
                             "<Stain><Name>Two</Name><ODr>0.1</ODr><ODg>0.9</ODg><ODb>0.5</ODb></Stain>"
                             "<Stain><Name>Three</Name><ODr>0.3</ODr><ODg>0.5</ODg><ODb>0.8</ODb></Stain></StainDefn>";
    ASSERT_TRUE(fixture::writeFile(userStains(), file));
    {
        dIQCore engine;
        EXPECT_EQ(engine.stains().size(), 4u);
        EXPECT_EQ(engine.DelStain("Three"), 1);
    }
    // The engine had lost Three, yet its destructor wrote nothing, so the next engine will read
    // the stain again.
    EXPECT_EQ(read(userStains()), file);
}

TEST_F(IQFilesTest, AdditionsAreWrittenAtOnceAndTwoEnginesKeepEachOthers)
{
    const std::string stains = stainXml("Eosin") + stainXml("Hematoxylin HE") + stainXml("Null");
    // Both are built before the edits, so neither has the other's additions in the lists it
    // loaded.
    auto first = std::make_unique<dIQCommandIF>();
    auto second = std::make_unique<dIQCommandIF>();
    ASSERT_EQ(first->AddIQSetXML(setXml("Mine", stains).c_str()), std::string("PASS"));
    ASSERT_EQ(first->engine().AddStain("Blue Dye", 40, 60, 200), 1);
    {
        // A control made afterwards offers the set and knows the stain, with the first still open.
        dIQCommandIF later;
        // first is still alive, so what is found here was written by the additions themselves and
        // not by its destructor.
        EXPECT_GE(later.FindSet("Mine"), 0);
        EXPECT_GE(later.engine().FindStain("Blue Dye"), 0);
    }
    // The second engine, made before the addition, adds its own and goes first.
    ASSERT_EQ(second->AddIQSetXML(setXml("Theirs", stains).c_str()), std::string("PASS"));
    ASSERT_EQ(second->engine().AddStain("Red Dye", 200, 40, 40), 1);
    // first goes last, though it loaded its lists before Theirs and Red Dye existed. If its
    // destructor simply wrote those lists over the files, both would be lost.
    second.reset();
    first.reset();
    dIQCommandIF after;
    EXPECT_GE(after.FindSet("Mine"), 0);
    EXPECT_GE(after.FindSet("Theirs"), 0);
    EXPECT_GE(after.engine().FindStain("Blue Dye"), 0);
    EXPECT_GE(after.engine().FindStain("Red Dye"), 0);

    // A set deleted in one engine is not brought back by the other's later write.
    auto keeper = std::make_unique<dIQCommandIF>();
    // keeper was built while Mine existed and has loaded it. Its addition writes the file after
    // this deletion, and that write must not take Mine for a set the file still lacks.
    ASSERT_EQ(after.DelIQSetXML("<DelIQSetXML><SetName>Mine</SetName></DelIQSetXML>"), std::string("PASS"));
    ASSERT_EQ(keeper->AddIQSetXML(setXml("Third", stains).c_str()), std::string("PASS"));
    keeper.reset();
    dIQCommandIF last;
    // FindSet gives a negative index for a name that is not in the list.
    EXPECT_LT(last.FindSet("Mine"), 0);
    EXPECT_GE(last.FindSet("Third"), 0);
}
