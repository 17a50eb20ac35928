/*
 * Checks the behaviour of cImageFile that needs no real image file: defaults, clean-up in close,
 * lookup of level entries, errors of unsupported operations, the hand-over of extra blocks,
 * profile reading and the factory. Outside the factory tests, a ModelFile is built on a connection
 * declared before it, which therefore outlives it, and its public members are set directly. Two
 * pieces of state are shared by the whole process, the deletedClients pointer and the constructors
 * installed in cImageFile. The tests that set them put them back to null, so that the order of
 * tests does not matter.
 */
#include "file/cImageFile.h"

#include "FileTestSupport.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using filetest::LoggingContext;
using filetest::ModelFile;

namespace {

TEST(ImageFileModelTest, FreshFileHasTheDefaults)
{
    auto connection = filetest::localConnection("/slides/a.kvd");
    ModelFile file(connection.get());
    cClientContext context;
    EXPECT_EQ(file.width, 0);
    EXPECT_EQ(file.height, 0);
    EXPECT_EQ(file.depth, 1);
    EXPECT_EQ(file.bitsPerSample, 8);
    EXPECT_EQ(file.acqBitsPerSample, 8);
    EXPECT_EQ(file.samplesPerPixel, 3);
    EXPECT_EQ(file.layerCount, 1);
    EXPECT_EQ(file.levelEntryCount, 0);
    EXPECT_EQ(file.levelStride, 1);
    EXPECT_EQ(file.fuseProgress, 100);
    EXPECT_TRUE(file.rgb24);
    EXPECT_TRUE(file.readerFlagA);
    EXPECT_TRUE(file.fusedChanged);
    EXPECT_DOUBLE_EQ(file.thumbnail.zoom, 1.0);
    EXPECT_FALSE(file.thumbnail.isPresent());
    EXPECT_STREQ(file.getPath(context), "/slides/a.kvd");
    EXPECT_EQ(file.connection(), connection.get());
}

// Fills what close must free: tile maps, pictures, profile, fused members and flags.
void fillModel(cImageFile& file)
{
    // The values differ from the defaults, such as depth 7 against 1 and zoom 8.0 against 1.0, so
    // a member that close forgets is noticed.
    file.width = 5000;
    file.depth = 7;
    file.layerCount = 3;
    file.levelEntryCount = 4;
    file.levels[2].width = 77;
    file.seamCount = 2;
    file.seamX[0] = 10;
    file.title = "title";
    file.description = "|AppMag = 20";
    file.compCodec = "JPEG";
    // Slot 5 is above the entry count of 4, so close has to free it without relying on that count.
    file.tileMaps[5].reset(new int32_t[4]{1, 2, 3, 4});
    file.thumbnail.width = 2;
    file.thumbnail.zoom = 8.0;
    file.thumbnail.pixels.reset(new uint8_t[12]());
    file.label.width = 1;
    file.label.pixels.reset(new uint8_t[3]());
    file.iccProfile.reset(new uint8_t[10]());
    file.iccProfileLength = 10;
}

TEST(ImageFileModelTest, CloseFreesAndResetsAndMayBeRepeated)
{
    auto connection = filetest::localConnection("/slides/a.kvd");
    ModelFile file(connection.get());
    file.close(); // never opened: harmless
    fillModel(file);
    file.close();
    file.close();
    EXPECT_EQ(file.width, 0);
    EXPECT_EQ(file.depth, 1);
    EXPECT_EQ(file.layerCount, 1);
    EXPECT_EQ(file.levelEntryCount, 0);
    EXPECT_EQ(file.levels[2].width, 0);
    EXPECT_EQ(file.seamCount, 0);
    EXPECT_EQ(file.seamX[0], 0);
    EXPECT_TRUE(file.title.isEmpty());
    EXPECT_TRUE(file.description.isEmpty());
    EXPECT_TRUE(file.compCodec.isEmpty());
    EXPECT_EQ(file.tileMaps[5], nullptr);
    EXPECT_EQ(file.thumbnail.pixels, nullptr);
    EXPECT_EQ(file.thumbnail.width, 0);
    EXPECT_DOUBLE_EQ(file.thumbnail.zoom, 1.0);
    EXPECT_EQ(file.label.pixels, nullptr);
    EXPECT_EQ(file.iccProfile, nullptr);
    EXPECT_EQ(file.iccProfileLength, 0);
}

// Where recordDeletion writes. It is a global because the callback receives nothing but the
// client. A test points it at a local vector and sets it to null before that vector goes away.
std::vector<int>* deletedClients = nullptr;

void recordDeletion(cKov* client)
{
    if (deletedClients)
        deletedClients->push_back(static_cast<int>(reinterpret_cast<intptr_t>(client)));
}

// Turns a number into a pointer that serves as a label and must never be dereferenced. Use n above
// 0, since 0 would look like a member without a client.
cKov* fakeClient(int n)
{
    return reinterpret_cast<cKov*>(static_cast<intptr_t>(n));
}

TEST(ImageFileModelTest, ClosingAFusedFileDeletesEveryMemberClientLastFirst)
{
    std::vector<int> deleted;
    deletedClients = &deleted;
    {
        // The inner scope destroys the file while deletedClients still points at a live vector, so
        // a second deletion by the destructor would be recorded too.
        auto connection = filetest::localConnection("/slides/f.kzq");
        ModelFile file(connection.get());
        file.isFused = true;
        file.memberCount = 3;
        for (int i = 0; i < 3; ++i) {
            // Members 0, 1 and 2 get clients 1, 2 and 3, so deletion from last to first is
            // recorded as 3, 2, 1.
            file.fusedMembers[i].setClient(fakeClient(i + 1), recordDeletion);
            file.fusedMembers[i].name = "member";
            file.fusedMembers[i].falseHue = 40;
        }
        file.close();
        EXPECT_EQ(deleted, (std::vector<int>{3, 2, 1}));
        EXPECT_EQ(file.memberCount, 0);
        EXPECT_EQ(file.fusedMembers[0].client, nullptr);
        EXPECT_TRUE(file.fusedMembers[0].name.isEmpty());
        // The record itself is reset and not just its client: falseHue goes from 40 to -1.
        EXPECT_EQ(file.fusedMembers[0].falseHue, -1);
        EXPECT_EQ(file.fusedMembers[0].highClip, 256);
    }
    EXPECT_EQ(deleted.size(), 3u); // nothing deleted twice
    deletedClients = nullptr;
}

TEST(ImageFileModelTest, ClosingANonFusedFileLeavesTheMemberRecords)
{
    std::vector<int> deleted;
    deletedClients = &deleted;
    {
        auto connection = filetest::localConnection("/slides/a.kvd");
        ModelFile file(connection.get());
        // isFused keeps its default here. A memberCount of 1 must not by itself make close touch
        // the records.
        file.memberCount = 1;
        file.fusedMembers[0].setClient(fakeClient(9), recordDeletion);
        file.fusedMembers[0].name = "kept";
        file.close();
        EXPECT_TRUE(deleted.empty());
        EXPECT_EQ(file.fusedMembers[0].client, fakeClient(9));
        EXPECT_EQ(file.fusedMembers[0].name, "kept");
    }
    // The object still owned the client: its destruction deletes it once.
    EXPECT_EQ(deleted, (std::vector<int>{9}));
    deletedClients = nullptr;
}

TEST(ImageFileModelTest, LevelEntriesBorrowLayerZeroAndWrapTheRing)
{
    auto connection = filetest::localConnection("/slides/a.kvd");
    ModelFile file(connection.get());
    file.layerCount = 2;
    // The third value is the entry of the layer's first level and the fourth its number of levels:
    // layer 0 has entries 0 to 3, layer 1 has entry 4 alone.
    file.layers[0] = {0, 1, 0, 4};
    file.layers[1] = {5, 1, 4, 1};
    file.levelEntryCount = 5;
    EXPECT_EQ(file.levelEntry(0, 0), 0);
    EXPECT_EQ(file.levelEntry(0, 3), 3);
    EXPECT_EQ(file.levelEntry(1, 0), 4);
    // Layer 1 has one level: its level 2 is layer 0's.
    EXPECT_EQ(file.levelEntry(1, 2), 2);
    // A layer number below 0 or beyond layerCount gives -1, which callers must not use as an
    // index.
    EXPECT_EQ(file.levelEntry(-1, 0), -1);
    EXPECT_EQ(file.levelEntry(100, 0), -1);

    // A ring that starts near its end wraps to the start.
    file.levelOrigin = 998;
    file.layers[0] = {0, 1, 998, 4};
    file.levelStride = 1;
    EXPECT_EQ(file.levelEntry(0, 1), 999);
    EXPECT_EQ(file.levelEntry(0, 3), 1);
    // With origin 998 and 4 entries, the slots in use are 998, 999, 0 and 1. Slot 2 comes just
    // after them, 997 just before, and 1000 is outside the ring. With the earlier count of 5, slot
    // 2 would be in use.
    file.levelEntryCount = 4;
    EXPECT_TRUE(file.isLevelEntryInUse(998));
    EXPECT_TRUE(file.isLevelEntryInUse(1));
    EXPECT_FALSE(file.isLevelEntryInUse(2));
    EXPECT_FALSE(file.isLevelEntryInUse(997));
    EXPECT_FALSE(file.isLevelEntryInUse(1000));
}

struct UnsupportedCase {
    const char* operation;
    std::function<bool(cImageFile&, cClientContext&)> call; // true when the result is a failure
};

TEST(ImageFileModelTest, BaseOperationsReportUnsupported)
{
    // Operations signal failure in different ways, by a false or null result or by 0. Each lambda
    // turns its own form into true, so one loop can check them.
    const std::vector<UnsupportedCase> cases = {
        {"getAnnotations", [](cImageFile& f, cClientContext& c) { return !f.getAnnotations(c); }},
        {"getAnnotations2", [](cImageFile& f, cClientContext& c) { return !f.getAnnotations2(c); }},
        {"putAnnotations", [](cImageFile& f, cClientContext& c) { return !f.putAnnotations(c, "<Annotations/>"); }},
        {"runAlgorithm",
         [](cImageFile& f, cClientContext& c) {
             // runId is passed as an output argument and must keep its 7 when the call fails.
             int runId = 7;
             return !f.runAlgorithm(c, "count", 1, 0, runId, "<p/>", 2, 0) && runId == 7;
         }},
        {"getAlgorithmStatus",
         [](cImageFile& f, cClientContext& c) {
             int16_t status = 0, progress = 0;
             int layer = 0;
             return !f.getAlgorithmStatus(c, 1, status, progress, layer);
         }},
        {"getMacroInfo", [](cImageFile& f, cClientContext& c) { return !f.getMacroInfo(c, "m"); }},
        {"doDBCall", [](cImageFile& f, cClientContext& c) { return !f.doDBCall(c, "GetDbVersion", "<x/>"); }},
        {"resetMacroList", [](cImageFile& f, cClientContext& c) { return !f.resetMacroList(c); }},
        {"getAccessLevel", [](cImageFile& f, cClientContext& c) { return !f.getAccessLevel(c); }},
        {"getUserRights", [](cImageFile& f, cClientContext& c) { return !f.getUserRights(c); }},
        {"getQuorvelPlus", [](cImageFile& f, cClientContext& c) { return f.getQuorvelPlus(c) == 0; }},
        {"getViewSettings", [](cImageFile& f, cClientContext& c) { return !f.getViewSettings(c); }},
        {"putViewSettings", [](cImageFile& f, cClientContext& c) { return !f.putViewSettings(c, "<v/>"); }},
        {"makeKzq",
         [](cImageFile& f, cClientContext& c) {
             cString result;
             return !f.makeKzq(c, "<k/>", result);
         }},
    };
    auto connection = filetest::localConnection("/slides/a.kvd");
    ModelFile file(connection.get());
    file.width = 321;
    for (const auto& c : cases) {
        // A new context for each case, so an error left by the one before cannot make this one
        // pass.
        cClientContext context;
        EXPECT_TRUE(c.call(file, context)) << c.operation;
        EXPECT_EQ(context.messenger.getLastErrorCode(), 230) << c.operation;
        EXPECT_EQ(context.messenger.getLastErrorText(), cString("cKov:unsupported ") + c.operation);
    }
    EXPECT_EQ(file.width, 321); // the model is unchanged
}

TEST(ImageFileModelTest, FileOperationsOfTheBaseFailSilently)
{
    auto connection = filetest::localConnection("/slides/a.kvd");
    ModelFile file(connection.get());
    cClientContext context;
    file.width = 10;
    // Unlike the unsupported operations above, these leave the error code at 0, so the false
    // result is the sole sign of failure.
    EXPECT_FALSE(file.rename(context, "/slides/b.kvd"));
    EXPECT_FALSE(file.move(context, "/other", 0, nullptr));
    EXPECT_FALSE(file.copy(context, "/other", 0, nullptr));
    EXPECT_FALSE(file.setTitle(context, "t"));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 0);
    EXPECT_EQ(file.width, 10);
    // remove only closes.
    EXPECT_FALSE(file.remove(context));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 0);
    EXPECT_EQ(file.width, 0);
}

struct CallbackRecord {
    int calls = 0;
    int entry = -1, column = -1, row = -1, size = 0;
    bool take = false;
    uint8_t* taken = nullptr;
};

// Returning true means that the callback now owns pixels, which must be freed with delete[]; false
// leaves them with the caller. data is compared with the address given to setBlockCallback, to
// show that it arrives unchanged.
bool storeBlock(void* object, void* data, int entry, int column, int row, uint8_t* pixels, int size)
{
    auto* record = static_cast<CallbackRecord*>(object);
    EXPECT_EQ(data, &record->take);
    ++record->calls;
    record->entry = entry;
    record->column = column;
    record->row = row;
    record->size = size;
    if (record->take)
        record->taken = pixels;
    return record->take;
}

TEST(ImageFileModelTest, ExtraBlocksGoToTheInstalledCallback)
{
    auto connection = filetest::localConnection("/slides/a.kvd");
    ModelFile file(connection.get());
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[6]());
    // Without a callback the reader keeps (and frees) the block.
    EXPECT_FALSE(file.passBlockToCallback(3, 1, 2, pixels, 6));
    EXPECT_NE(pixels, nullptr);

    CallbackRecord record;
    file.setBlockCallback(&record, &record.take, storeBlock);
    EXPECT_FALSE(file.passBlockToCallback(3, 1, 2, pixels, 6));
    EXPECT_NE(pixels, nullptr);
    record.take = true;
    // Kept for the comparison below, because the call empties the unique_ptr once the block is
    // taken.
    uint8_t* raw = pixels.get();
    EXPECT_TRUE(file.passBlockToCallback(3, 1, 2, pixels, 6));
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(record.taken, raw);
    // Two calls, not three: the first attempt ran before the callback was installed.
    EXPECT_EQ(record.calls, 2);
    EXPECT_EQ(record.entry, 3);
    EXPECT_EQ(record.column, 1);
    EXPECT_EQ(record.row, 2);
    EXPECT_EQ(record.size, 6);
    delete[] record.taken;
}

class ProfileFileTest : public fixture::TempEnvTest {};

TEST_F(ProfileFileTest, ReadsTheWholeFileOrLogsWhyNot)
{
    // The length is given because a zero byte follows acsp, where a plain C string would end. The
    // 4 + 3 + 7 characters and the literal's closing zero make 15.
    const std::string bytes("acsp\0\x01\x02profile", 15);
    const auto path = env.path("scanner.icc");
    ASSERT_TRUE(fixture::writeFile(path, bytes));
    auto connection = filetest::localConnection("/slides/a.kvd");
    ModelFile file(connection.get());
    LoggingContext logging;
    ASSERT_TRUE(file.readProfileFile(logging.context, path.c_str()));
    ASSERT_EQ(file.iccProfileLength, 15);
    EXPECT_EQ(std::memcmp(file.iccProfile.get(), bytes.data(), bytes.size()), 0);

    const auto missing = env.path("missing.icc");
    // The object still holds the profile read above, so this also shows that a failed read drops
    // the earlier one.
    EXPECT_FALSE(file.readProfileFile(logging.context, missing.c_str()));
    EXPECT_EQ(file.iccProfile, nullptr);
    EXPECT_EQ(file.iccProfileLength, 0);
    EXPECT_EQ(logging.context.messenger.getLastErrorCode(), 0); // logged, not reported
    ASSERT_FALSE(logging.lines.empty());
    EXPECT_NE(logging.lines.back().find(missing.string()), std::string::npos);
}

// ---- Factory ----

cImageFile* makeModelFile(cRemoteConnection* connection)
{
    return new ModelFile(connection);
}

// Clears the installed constructors when a test ends, also when an ASSERT returns early. Declared
// first in a test, it is destroyed last, after the files made there.
struct ConstructorReset {
    ~ConstructorReset()
    {
        cImageFile::setLocalConstructor(nullptr);
        cImageFile::setRemoteConstructor(nullptr);
    }
};

TEST(ImageFileFactoryTest, ChoosesTheClassByTheRemoteFlagOnly)
{
    ConstructorReset reset;
    cImageFile::setLocalConstructor(makeModelFile);
    // The path looks like a URL although the connection is not marked remote, and the local class
    // must still be chosen.
    auto connection = filetest::localConnection("http://server:80/slide.kvd");
    auto file = cImageFile::create(connection.get());
    ASSERT_NE(file, nullptr);
    EXPECT_NE(dynamic_cast<ModelFile*>(file.get()), nullptr);
    EXPECT_EQ(file->connection(), connection.get());

    // No remote constructor is installed, so create gives an object that is not a ModelFile. Only
    // the null connection below gives null.
    connection->remote = true;
    auto remote = cImageFile::create(connection.get());
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(dynamic_cast<ModelFile*>(remote.get()), nullptr);
    EXPECT_EQ(cImageFile::create(nullptr), nullptr);
}

TEST(ImageFileFactoryTest, AClassNotInstalledFailsEveryOperationWith230)
{
    ConstructorReset reset;
    auto connection = filetest::localConnection("/server/slide.kvd");
    connection->remote = true;
    auto file = cImageFile::create(connection.get());
    ASSERT_NE(file, nullptr);
    cClientContext context;
    // create succeeds even without an installed class, so the caller learns of the problem from
    // the first operation, which names itself in the error text.
    EXPECT_FALSE(file->open(context, false));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 230);
    EXPECT_EQ(context.messenger.getLastErrorText(), "cKov:unsupported open");
    std::unique_ptr<uint8_t[]> pixels;
    int size = 0;
    EXPECT_FALSE(file->getBlock(context, 0, 0, 0, pixels, size));
    // The context is not cleared in between, so the newest error has to replace the text about
    // open.
    EXPECT_EQ(context.messenger.getLastErrorText(), "cKov:unsupported getBlock");
    EXPECT_STREQ(file->getPath(context), "/server/slide.kvd");
}

} // namespace
