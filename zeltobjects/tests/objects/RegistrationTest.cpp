// The module's catalogue as the registry and late-bound clients see it: every class created by
// both its ProgIDs, the keys written and removed, and the member numbers clients bind to.
#include "ObjectsTestSupport.h"

#include "platform/Registry.h"
#include "platform/com/EventTable.h"
#include "platform/com/Registration.h"
#include "zeltobjects/objects/ZeltCatalogue.h"

namespace {

using namespace objtest;
using platform::RegRoot;
using platform::Registry;

// What the registry should hold for one class. The ProgID is given without a version; the tests
// append ".1" themselves. The interface name must start with its "I", because the class's display
// name is derived by dropping that letter.
struct ClassRow {
    const char* clsid;
    const char* progId;
    const char* interfaceName;
    const char* threadingModel;
    bool scriptable; // CurVer, Programmable and TypeLib keys
};

// The ProgIDs are spelled out, not taken from the catalogue, so a changed name there fails here.
// Their prefix differs from class to class: ZeltObject for some, ZeltObjects for others. The tests
// below walk this table, so a class without a row is not covered by them.
const ClassRow kRows[] = {
    {zelt::kAlgorithmClsid, "ZeltObjects.ZeltAlgorithm", "IZeltAlgorithm", "Free", true},
    {zelt::kResultClsid, "ZeltObject.ZeltResult", "IZeltResult", "both", false},
    {zelt::kProgressClsid, "ZeltObject.ZeltProgress", "IZeltProgress", "both", false},
    {zelt::kParameterClsid, "ZeltObject.ZeltParameter", "IZeltParameter", "both", false},
    {zelt::kStatusClsid, "ZeltObject.ZeltStatus", "IZeltStatus", "both", false},
    {zelt::kImageClsid, "ZeltObject.ZeltImage", "IZeltImage", "both", false},
    {zelt::kInfoClsid, "ZeltObject.ZeltInfo", "IZeltInfo", "both", false},
    {zelt::kRoaClsid, "ZeltObjects.ZeltRoa", "IZeltRoa", "both", false},
    {zelt::kPlotClsid, "ZeltObjects.ZeltPlot", "IZeltPlot", "both", true},
    {zelt::kAxisClsid, "ZeltObjects.ZeltAxis", "IZeltAxis", "Apartment", true},
    {zelt::kDataSeriesClsid, "ZeltObjects.ZeltDataSeries", "IZeltDataSeries", "Apartment", true},
};

std::string hkcr(const std::string& key, const std::string& name = "")
{
    return Registry::getString(RegRoot::ClassesRoot, key, name).value_or("<none>");
}

// The base fixture registers the server anew before each test, so the test that unregisters it
// takes nothing away from the others.
class Catalogue : public ModuleTest {};

TEST_F(Catalogue, EveryProgIdCreatesItsClassWithAConsistentTable)
{
    for (const ClassRow& row : kRows) {
        SCOPED_TRACE(row.progId);
        const std::string versioned = std::string(row.progId) + ".1";
        // Creation takes all three spellings: the plain ProgID, the versioned one such as
        // ZeltObjects.ZeltRoa.1, and the class id itself.
        for (const std::string& progId : {std::string(row.progId), versioned, std::string(row.clsid)}) {
            com::DispatchPtr object = create(progId.c_str());
            ASSERT_TRUE(object);
            EXPECT_STREQ(object->dispatchTable().interfaceName(), row.interfaceName);
            // An empty text means that the table found no inconsistency in itself; otherwise the
            // failure message shows what it reports.
            EXPECT_EQ(object->dispatchTable().problems(), "");
        }
        const std::string clsKey = std::string("CLSID\\") + row.clsid;
        EXPECT_EQ(hkcr(versioned + "\\CLSID"), row.clsid);
        EXPECT_EQ(hkcr(clsKey + "\\ProgID"), versioned);
        EXPECT_EQ(hkcr(clsKey + "\\VersionIndependentProgID"), row.progId);
        EXPECT_EQ(hkcr(clsKey + "\\InprocServer32", "ThreadingModel"), row.threadingModel);
        // Adding 1 skips the leading "I": IZeltRoa gives "ZeltRoa Class".
        EXPECT_EQ(hkcr(clsKey), std::string(row.interfaceName + 1) + " Class");
        // Checked for equality with the flag, so a class that is not scriptable fails if it has
        // the key, just as a scriptable one fails without it.
        EXPECT_EQ(Registry::keyExists(RegRoot::ClassesRoot, std::string(row.progId) + "\\CurVer"), row.scriptable);
        EXPECT_EQ(Registry::keyExists(RegRoot::ClassesRoot, clsKey + "\\Programmable"), row.scriptable);
        EXPECT_EQ(hkcr(clsKey + "\\TypeLib"), row.scriptable ? zelt::kTypeLib : "<none>");
    }
}

TEST_F(Catalogue, VersionIndependentProgIdsResolveThroughCurVerOrTheirOwnClsid)
{
    // Two ways to resolve a plain ProgID are covered: the algorithm has a CurVer key naming its
    // versioned ProgID, while the result has none and still resolves to its class.
    EXPECT_EQ(hkcr("ZeltObjects.ZeltAlgorithm\\CurVer"), "ZeltObjects.ZeltAlgorithm.1");
    EXPECT_EQ(com::clsidFromProgId("ZeltObjects.ZeltAlgorithm").value, zelt::kAlgorithmClsid);
    EXPECT_EQ(com::clsidFromProgId("ZeltObject.ZeltResult").value, zelt::kResultClsid);
    EXPECT_EQ(hkcr("ZeltObject.ZeltResult\\CurVer"), "<none>");
    // The result class has only the singular prefix.
    EXPECT_EQ(com::clsidFromProgId("ZeltObjects.ZeltResult").hr, com::REGDB_E_CLASSNOTREG);
}

TEST_F(Catalogue, UnregistrationRemovesEveryKeyButTheClsidFolder)
{
    // The unregister entry point has the same signature as the register one, so the same function
    // type serves for both.
    auto unregisterServer = module.function<com::RegisterServerFn>(com::kDllUnregisterServer);
    ASSERT_NE(unregisterServer, nullptr);
    ASSERT_EQ(unregisterServer(), com::S_OK);
    for (const ClassRow& row : kRows) {
        SCOPED_TRACE(row.progId);
        EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, row.progId));
        EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, std::string(row.progId) + ".1"));
        EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, std::string("CLSID\\") + row.clsid));
        com::DispatchPtr object;
        // The module is still loaded at this point, so creation fails because the registration is
        // gone, not because the code is.
        EXPECT_EQ(com::createInstance(row.progId, object), com::REGDB_E_CLASSNOTREG);
    }
    // The CLSID folder is the common parent of all class entries, so removing one server's classes
    // must leave it standing.
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot, "CLSID"));
}

TEST_F(Catalogue, AlgorithmMembersCarryTheirPublishedNumbers)
{
    com::DispatchPtr algorithm = create(zelt::kAlgorithmProgId);
    const com::DispatchTable& table = algorithm->dispatchTable();
    // The numbers are literals on purpose: late-bound clients may hold them as plain numbers, so
    // renumbering a member would make such a client call another one. A changed constant in the
    // catalogue therefore has to fail here.
    const std::pair<const char*, com::DispId> numbers[] = {
        {"TitleInfo", 0x1}, {"start", 0x3}, {"abort", 0x5}, {"selectAlgorithm", 0xC}, {"SaveOutput", 0xE},
        {"UseThread", 0x10}, {"Pict", 0x12}, {"AddNewRoa", 0x13}, {"RemoveRoa", 0x15}, {"Incremental", 0x1C},
        {"getParameterByName", 0x1E}, {"LogDirectory", 0x20}, {"PreProcessImage", 0x21},
    };
    for (auto [name, id] : numbers)
        EXPECT_EQ(table.idOfName(name).value, id) << name;
    // 0xF is a gap between SaveOutput (0xE) and UseThread (0x10); no member may answer to it.
    EXPECT_EQ(table.nameOf(0xF), nullptr);
    // UserId and Password can be written, never read.
    com::HResult why = com::S_OK;
    // The lookup fails with a reason of its own, so a client learns that the property cannot be
    // read, not that it is unknown.
    EXPECT_EQ(table.find(zelt::algorithm::kPassword, com::InvokeKind::PropertyGet, &why), nullptr);
    EXPECT_EQ(why, com::CTL_E_GETNOTSUPPORTED);
    const com::EventTable* events = algorithm->eventTable();
    ASSERT_NE(events, nullptr);
    // Events have a numbering of their own: 1 is ProgressEvent here and TitleInfo among the
    // members.
    EXPECT_EQ(events->idOfName("MarkupReady").value, 4);
    EXPECT_EQ(events->idOfName("ProgressEvent").value, 1);
}

} // namespace
