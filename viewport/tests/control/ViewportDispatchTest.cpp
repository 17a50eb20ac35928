// The dispatch interface `_DViewport` and the event interface `_DViewportEvents`: every
// member under its DISPID and name with its kind and argument count, invocation of every
// member on a live control, read-only refusal, the second names, and events by DISPID.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QMetaMethod>
#include <gtest/gtest.h>

#include "platform/com/DispatchTable.h"
#include "platform/com/EventTable.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/CViewportCtrl.h"
#include "viewport/control/CViewportCtrlDispatch.h"
#include "viewport/tests/control/RecordingDevice.h"
#include "testing/TempEnv.h"

using com::DispId;
using com::InvokeKind;

namespace {

// P: get and put; R: get only; M: method; W: put only; X: declared, not implemented.
enum Kind { P, R, M, W, X };

// One expected row of the dispatch table. For a property, `args` leaves out the value of a put, so
// the checks add one for it.
struct Member {
    DispId id;
    const char* name;
    Kind kind;
    int args; // index arguments of a property, arguments of a method
};

// The whole interface, in DISPID order.
const Member kMembers[] = {
    {1, "Log", P, 0},
    {2, "PixelSmooth", P, 0},
    {3, "Prefetch", P, 0},
    {4, "Rotated", P, 0},
    {5, "ViewX", P, 0},
    {6, "ViewY", P, 0},
    {7, "Zoom", P, 0},
    {8, "ErrorMessage", R, 0},
    {9, "ImageHeight", R, 0},
    {10, "ImageWidth", R, 0},
    {11, "Version", R, 0},
    {12, "ViewHeight", R, 0},
    {13, "ViewWidth", R, 0},
    {14, "ImageDescription", R, 0},
    {15, "ImageCompQuality", R, 0},
    {16, "ImageCompRatio", R, 0},
    {17, "ImageCompType", R, 0},
    {18, "Levels", R, 0},
    {19, "ThumbHeight", R, 0},
    {20, "ThumbWidth", R, 0},
    {21, "TileHeight", R, 0},
    {22, "TileWidth", R, 0},
    {23, "ImageFileSize", R, 0},
    {24, "ImageCompCodec", R, 0},
    {25, "ImageTitle", R, 0},
    {26, "ImagePath", R, 0},
    {27, "QuenmarName", R, 0},
    {28, "QuenmarPort", R, 0},
    {29, "DirPath", R, 0},
    {30, "DirServerName", R, 0},
    {31, "DirServerPort", R, 0},
    {32, "DirTitle", R, 0},
    {33, "ErrorCode", R, 0},
    {34, "LogPath", P, 0},
    {35, "Close", M, 0},
    {36, "Open", M, 1},
    {37, "SetViewXY", M, 2},
    {38, "Snapshot", M, 1},
    {39, "SetGamma", M, 3},
    {40, "GetGammaR", M, 0},
    {41, "GetGammaG", M, 0},
    {42, "GetGammaB", M, 0},
    {43, "Directory", M, 1},
    {44, "Thumbnail", R, 1},
    {45, "LevelHeight", R, 1},
    {46, "LevelWidth", R, 1},
    {47, "ThumbData", R, 3},
    {48, "DirEntName", R, 1},
    {49, "DirEntType", R, 1},
    {50, "DirEntSize", R, 1},
    {51, "DirEntWidth", R, 1},
    {52, "DirEntHeight", R, 1},
    {53, "DirEntTileWidth", R, 1},
    {54, "DirEntTileHeight", R, 1},
    {55, "DirEntTitle", R, 1},
    {56, "DirEntDesc", R, 1},
    {57, "DirEntThumbnail", R, 3},
    {58, "ThumbRegion", R, 4},
    {59, "Userid", P, 0},
    {60, "Password", P, 0},
    {61, "ImageAppMag", P, 0},
    {62, "Seams", R, 0},
    {63, "SeamX", R, 1},
    {64, "SeamY", R, 1},
    {65, "SnapCompType", P, 0},
    {66, "Annotations", R, 0},
    {67, "HasThumbnail", R, 0},
    {68, "HasLabel", R, 0},
    {69, "LabelHeight", R, 0},
    {70, "LabelWidth", R, 0},
    {71, "LabelImage", R, 0},
    {72, "DirEntLabel", R, 3},
    {73, "CacheMemory", P, 0},
    {74, "CacheUsed", R, 0},
    {75, "CacheUsedHWM", R, 0},
    {76, "CacheBuffers", R, 0},
    {77, "CacheBuffersHWM", R, 0},
    {78, "CacheSearches", R, 0},
    {79, "CacheHits", R, 0},
    {80, "CacheMRU", P, 0},
    {81, "SeamHighlight", P, 0},
    {82, "SnapCompQuality", P, 0},
    {83, "OverridePicture", P, 0},
    {84, "ProgressiveRendering", P, 0},
    {85, "PrefetchThreads", P, 0},
    {86, "Cachep", R, 0},
    {87, "ViewProgress", R, 0},
    {88, "ImageAttributes", M, 7},
    {89, "ImageThumbnail", R, 3},
    {90, "ImageLabel", R, 3},
    {91, "GetAnnotationXML", M, 0},
    {92, "PutAnnotationXML", M, 1},
    {93, "RunAlgorithm", M, 4},
    {94, "GetAlgorithmStatus", M, 4},
    {95, "ViewClip", P, 0},
    {96, "AxesVisible", P, 0},
    {97, "GridVisible", P, 0},
    {98, "DataServerVersion", R, 0},
    {99, "MicronsPerPixel", P, 0},
    {100, "DoLog", M, 1},
    {101, "GetAttribute", M, 1},
    {102, "DirUpdate", M, 0},
    {103, "OpenOverlay", M, 2},
    {104, "CloseOverlay", M, 1},
    {105, "OverlayTop", P, 1},
    {106, "OverlayLeft", P, 1},
    {107, "OverlayWidth", P, 1},
    {108, "OverlayHeight", P, 1},
    {109, "OverlayVisible", P, 1},
    {110, "GetOverlayAttribute", M, 2},
    {111, "Focus", P, 0},
    {112, "Is3D", R, 0},
    {113, "ImageDepth", R, 0},
    {114, "Interpolate", P, 0},
    {115, "Layers", R, 0},
    {116, "LayerZ", R, 1},
    {117, "LayerDepth", R, 1},
    {118, "LayerFocus", R, 1},
    {119, "LayerLevels", R, 1},
    {120, "LayerLevelWidth", R, 2},
    {121, "LayerLevelHeight", R, 2},
    {122, "LayerLevelZoom", R, 2},
    {123, "HasMacro", R, 0},
    {124, "MacroHeight", R, 0},
    {125, "MacroWidth", R, 0},
    {126, "MacroImage", R, 0},
    {127, "DirEntMacro", R, 3},
    {128, "Rename", M, 1},
    {129, "Delete", M, 0},
    {130, "DirEntImageDepth", R, 1},
    {131, "Snapdata", M, 1},
    {132, "RemoteRequest", M, 6},
    {133, "ProxyServerName", P, 0},
    {134, "ProxyServerPort", P, 0},
    {135, "ProxyServerUserid", P, 0},
    {136, "ProxyServerPassword", P, 0},
    {137, "ProxyServerUseWindows", P, 0},
    {138, "OverlayTopDbl", P, 1},
    {139, "OverlayLeftDbl", P, 1},
    {140, "OverlayWidthDbl", P, 1},
    {141, "OverlayHeightDbl", P, 1},
    {142, "OverlayMicronsPerPixel", R, 1},
    {143, "ImageSize", R, 0},
    {144, "CacheAvailMem", R, 0},
    {145, "CacheTotalMem", R, 0},
    {146, "CacheMax", R, 0},
    {147, "Filter", P, 0},
    {148, "FilterType", P, 0},
    {149, "FilterScale", P, 0},
    {150, "FilterOffset", P, 0},
    {151, "FilterMatrix", P, 2},
    {152, "MacroList", M, 0},
    {153, "GetNextAnnotationId", M, 0},
    {154, "SetOverlayGamma", M, 3},
    {155, "GetOverlayGammaR", M, 0},
    {156, "GetOverlayGammaG", M, 0},
    {157, "GetOverlayGammaB", M, 0},
    {158, "RemoveOverlay", M, 1},
    {159, "UserAgent", P, 0},
    {160, "SetGammaBytes", M, 3},
    {161, "SetOverlayGammaBytes", M, 3},
    {162, "GetMacroInfo", M, 1},
    {163, "RunAlgorithmXML", M, 5},
    {164, "DoDBCall", M, 2},
    {165, "TrackMap", R, 1},
    {166, "TrackGranule", P, 0},
    {167, "TrackWhiteThreshold", P, 0},
    {168, "TrackMinimumZoom", P, 0},
    {169, "TrackNextView", M, 6},
    {170, "ImageCompTypeDesc", R, 0},
    {171, "GetAccessLevel", R, 0},
    {172, "ImageGUID", R, 0},
    {173, "Transform", P, 0},
    {174, "TransformPoint", M, 2},
    {175, "UnTransformPoint", M, 2},
    {176, "SizedThumbnail", R, 3},
    {177, "ICM", P, 0},
    {178, "SourceProfileName", R, 0},
    {179, "SetTargetProfilePath", M, 1},
    {180, "LabelTransform", P, 0},
    {181, "RepositionOverlayLeftDbl", W, 1},
    {182, "RepositionOverlayTopDbl", W, 1},
    {183, "GetQuenmarVersion", R, 0},
    {184, "DoIQCmd", M, 2},
    {185, "RunAlgorithm2", M, 5},
    {186, "ImageBitDepth", R, 0},
    {187, "ImageChannels", R, 0},
    {188, "FalseColor", P, 0},
    {189, "FalseHue", P, 0},
    {190, "EnableAuthEvent", P, 0},
    {191, "ImageGUIDString", R, 0},
    {192, "DoFuseCmd", M, 2},
    {193, "UserRights", R, 0},
    {194, "ResetMacroList", M, 0},
    {195, "GetQuorvelPlus", R, 0},
    {196, "IsFused", R, 0},
    {197, "MacroTransform", P, 0},
    {198, "DoDevCmd", M, 2},
    {199, "RunAlgorithm3", M, 6},
    {200, "SaveAnnotations", M, 1},
    {201, "IsAnnotationsChanged", M, 1},
    {202, "AxesType", P, 0},
    {203, "ImageMetadata", R, 0},
    {-501, "BackColor", P, 0},
    {-552, "AboutBox", X, 0},
};

// Shorthand for the table under test, which is reached without a control, so the table tests need
// neither a window nor the fixture below.
const com::DispatchTable& table()
{
    return viewport_dispatch::dispatchTable();
}

class ViewportDispatchTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        // The application call stays ahead of the control's construction, because Qt widgets need
        // an application object to exist first.
        vptest::app();
        control = std::make_unique<CViewportCtrl>();
    }
    // The control is destroyed here, before the fixture's own members go, so it never outlives the
    // temporary environment it was built in.
    void TearDown() override { control.reset(); }

    // Works on its own copy of the arguments, so values that a member writes back are lost to the
    // caller. Tests that look at by-reference results call `com::invoke` with their own vector
    // instead.
    com::Result<QVariant> get(const char* name, std::vector<QVariant> args = {})
    {
        return com::invoke(*control, name, InvokeKind::PropertyGet, args);
    }
    // Passes the value as the sole argument and returns just the result code. It therefore suits
    // properties without an index; an indexed put needs its index ahead of the value and goes
    // through `com::invoke` directly.
    com::HResult put(const char* name, const QVariant& value)
    {
        std::vector<QVariant> args{value};
        return com::invoke(*control, name, InvokeKind::PropertyPut, args).hr;
    }

    std::unique_ptr<CViewportCtrl> control;
};

} // namespace

TEST(ViewportDispatchTable, EveryMemberHasItsDispidNameKindAndArguments)
{
    EXPECT_EQ(table().problems(), "");
    EXPECT_STREQ(table().interfaceName(), "_DViewport");
    std::set<DispId> expected;
    // Checks each row in both directions, name to id and id to name, and then its kind and
    // argument count. The ids are collected on the way for the comparison with the whole table at
    // the end.
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        expected.insert(m.id);
        const com::Result<DispId> id = table().idOfName(m.name);
        // An unknown name ends the test here, since the id that comes with a failed lookup would
        // make the later checks meaningless.
        ASSERT_EQ(id.hr, com::S_OK);
        EXPECT_EQ(id.value, m.id);
        EXPECT_STREQ(table().nameOf(m.id), m.name);

        com::HResult why = com::S_OK;
        // `why` receives the reason for a failed get lookup. The write-only case reads it further
        // down, so no other lookup may use `why` before that.
        const com::DispatchEntry* getter = table().find(m.id, InvokeKind::PropertyGet, &why);
        const com::DispatchEntry* putter = table().find(m.id, InvokeKind::PropertyPut);
        const com::DispatchEntry* method = table().find(m.id, InvokeKind::Method);
        switch (m.kind) {
        case P:
            ASSERT_TRUE(getter && putter);
            EXPECT_EQ(getter->maxArgs, m.args);
            // A put takes the index arguments and then the new value. `OverlayTop` with one index
            // has 1 for the get and 2 for the put; `FilterMatrix` with two has 2 and 3.
            EXPECT_EQ(putter->maxArgs, m.args + 1);
            break;
        case R:
            ASSERT_TRUE(getter);
            EXPECT_EQ(getter->maxArgs, m.args);
            // Looked up again with `why`, because the earlier put lookup did not ask for a reason.
            // The table has to say that setting is not supported, not merely that nothing was
            // found.
            table().find(m.id, InvokeKind::PropertyPut, &why);
            EXPECT_EQ(why, com::CTL_E_SETNOTSUPPORTED);
            break;
        case W:
            ASSERT_TRUE(putter);
            EXPECT_EQ(putter->maxArgs, m.args + 1);
            EXPECT_FALSE(getter);
            // This is still the reason left by the get lookup above the switch.
            EXPECT_EQ(why, com::CTL_E_GETNOTSUPPORTED);
            break;
        case M:
        // A declared member without an implementation has a method entry like any other, so the
        // table alone does not tell the two apart; the difference shows when it is invoked.
        case X:
            ASSERT_TRUE(method);
            EXPECT_EQ(method->maxArgs, m.args);
            EXPECT_FALSE(getter);
            break;
        }
    }
    std::set<DispId> actual;
    // The loop above proves that no expected member is missing. Comparing the two id sets also
    // catches an entry in the table that has no row in `kMembers`, so a new member has to be added
    // in both places.
    for (const com::DispatchEntry& e : table().entries())
        actual.insert(e.id);
    EXPECT_EQ(actual, expected);
}

TEST(ViewportDispatchTable, SecondNamesFindTheSameMembers)
{
    // Second names lead to the id of an existing member. `DirEntDepth` gives 130, for example,
    // while `nameOf(130)` still gives `DirEntImageDepth`, as the test above requires.
    const std::map<std::string, DispId> aliases = {
        {"DirEntDepth", 130},  {"QuenmarVersion", 183}, {"GetUserRights", 193},
        {"ProxyUserid", 135},  {"ProxyPassword", 136},  {"ProxyUseWindows", 137},
    };
    for (const auto& [name, id] : aliases) {
        EXPECT_EQ(table().idOfName(name).value, id) << name;
        EXPECT_EQ(table().idOfName(name).hr, com::S_OK) << name;
    }
    // An all-lowercase spelling has to find the member too, so the lookup ignores case for second
    // names.
    EXPECT_EQ(table().idOfName("proxyusewindows").value, 137);
    EXPECT_EQ(table().idOfName("NoSuchMember").hr, com::DISP_E_UNKNOWNNAME);
}

TEST(ViewportDispatchTable, MembersAndEventsAreNumberedApart)
{
    // 200 and 202 exist in both tables with different meanings, so an id says nothing without the
    // interface it belongs to. As a member 200 is `SaveAnnotations`, as an event it is
    // `ViewUpdate`.
    EXPECT_STREQ(table().nameOf(200), "SaveAnnotations");
    EXPECT_STREQ(table().nameOf(202), "AxesType");
    const com::EventTable& events = viewport_dispatch::eventTable();
    EXPECT_STREQ(events.interfaceName(), "_DViewportEvents");
    EXPECT_STREQ(events.nameOf(200), "ViewUpdate");
    EXPECT_STREQ(events.nameOf(202), "Authenticate");
}

// Goes through the same rows as the table test, but on a live control and by id, so an entry that
// is declared correctly yet cannot be called shows up here.
TEST_F(ViewportDispatchTest, EveryMemberCanBeInvoked)
{
    // Picture getters that raise error 53 when there are no pixels (no image is open).
    const std::set<std::string> raising = {"Thumbnail", "SizedThumbnail", "ThumbRegion", "LabelImage",
                                           "MacroImage", "ImageThumbnail", "ImageLabel"};
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        // Creates one empty `QVariant` for each declared argument. Members therefore have to
        // accept arguments that carry no value, for indexes as well as for parameters.
        std::vector<QVariant> args(size_t(m.args));
        switch (m.kind) {
        case P:
        case R: {
            const auto r = com::invoke(*control, m.id, InvokeKind::PropertyGet, args);
            // `count` builds a `std::string` from the name, so the text is compared and not the
            // pointer. Every getter outside the set has to succeed even though no image is open.
            EXPECT_EQ(r.hr, raising.count(m.name) ? com::CTL_E_FILENOTFOUND : com::S_OK);
            break;
        }
        case M: {
            // These two members get the path of a file that does not exist instead of an empty
            // value. The dispatch result still has to be `S_OK`: a member that fails in its own
            // work is not a failed call.
            if (std::string(m.name) == "ImageAttributes" || std::string(m.name) == "Open")
                args[0] = QStringLiteral("/nonexistent/slide.tif");
            const auto r = com::invoke(*control, m.id, InvokeKind::Method, args);
            EXPECT_EQ(r.hr, com::S_OK);
            break;
        }
        case W: {
            // The value goes after the index arguments. Both write-only members have one index, so
            // the call carries two arguments.
            args.push_back(1.5);
            EXPECT_EQ(com::invoke(*control, m.id, InvokeKind::PropertyPut, args).hr, com::S_OK);
            break;
        }
        case X:
            // Calling by id and calling by name have to be refused alike, although the name itself
            // can be resolved.
            EXPECT_EQ(com::invoke(*control, m.id, InvokeKind::Method, args).hr, com::DISP_E_MEMBERNOTFOUND);
            EXPECT_EQ(com::invoke(*control, m.name, InvokeKind::Method, args).hr, com::DISP_E_MEMBERNOTFOUND);
            break;
        }
    }
}

// Each property is written and read back through dispatch. Some are then read from the control
// directly, since a round trip alone would not show that the value reached the member.
TEST_F(ViewportDispatchTest, PutsReachTheControlsMembers)
{
    struct Case {
        const char* name;
        QVariant value;
    };
    const Case cases[] = {
        {"Rotated", true},
        {"AxesVisible", true},
        {"AxesType", 2},
        {"GridVisible", false},
        {"MicronsPerPixel", 0.25},
        {"SnapCompType", 3},
        {"SnapCompQuality", 80},
        {"LabelTransform", 2},
        {"MacroTransform", 5},
        {"EnableAuthEvent", true},
        {"ProxyServerUseWindows", false},
        {"TrackGranule", 10},
        {"TrackWhiteThreshold", 200},
        {"TrackMinimumZoom", 0.5},
        {"BackColor", 0x123456},
        {"ImageAppMag", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(put(c.name, c.value), com::S_OK);
        const auto r = get(c.name);
        ASSERT_EQ(r.hr, com::S_OK);
        // Compared as text, so the getter may return another numeric type than the one that was
        // put: 0x123456 has to come back as a value that prints as 1193046.
        EXPECT_EQ(r.value.toString(), c.value.toString());
    }
    EXPECT_TRUE(control->Rotated());
    EXPECT_EQ(control->AxesType(), 2);
    EXPECT_FALSE(control->GridVisible());
    EXPECT_EQ(control->SnapCompQuality(), 80);
    EXPECT_DOUBLE_EQ(control->MicronsPerPixel(), 0.25);
    EXPECT_FALSE(control->ProxyServerUseWindows());
    EXPECT_EQ(control->TrackGranule(), 10);
    // Typed arguments are converted: a text number, a boolean given as -1.
    ASSERT_EQ(put("AxesType", QStringLiteral("1")), com::S_OK);
    // The text "1" has to replace the 2 that the loop left behind, so an ignored put would show.
    EXPECT_EQ(control->AxesType(), 1);
    ASSERT_EQ(put("Rotated", 0), com::S_OK);
    EXPECT_FALSE(control->Rotated());
    EXPECT_EQ(put("AxesType", QStringLiteral("many")), com::DISP_E_TYPEMISMATCH);
    // The text that is not a number is refused before it changes anything: the 1 from the earlier
    // put is still there.
    EXPECT_EQ(control->AxesType(), 1);
}

TEST_F(ViewportDispatchTest, APutOnAReadOnlyMemberIsRefused)
{
    // The value is read before the refused put, so that the test can compare against it and needs
    // no assumption about the width of a control without an image.
    const auto before = get("ImageWidth");
    ASSERT_EQ(before.hr, com::S_OK);
    EXPECT_EQ(put("ImageWidth", 1234), com::CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(get("ImageWidth").value, before.value);
    EXPECT_EQ(control->ImageWidth(), before.value.toInt());
    EXPECT_EQ(put("ErrorCode", 5), com::CTL_E_SETNOTSUPPORTED);
    // A write-only member has no get.
    EXPECT_EQ(get("RepositionOverlayLeftDbl", {1}).hr, com::CTL_E_GETNOTSUPPORTED);
}

TEST_F(ViewportDispatchTest, SecondNamesInvokeTheirMembers)
{
    // Written through the second name and read from the control, which shows that both names end
    // in the same member and not in two separate ones.
    ASSERT_EQ(put("ProxyUseWindows", false), com::S_OK);
    EXPECT_FALSE(control->ProxyServerUseWindows());
    EXPECT_EQ(get("QuenmarVersion").value, get("GetQuenmarVersion").value);
    EXPECT_EQ(get("GetUserRights").value.toString(), control->UserRights());
    // No folder has been listed here, so the index is out of range; the call still succeeds, as
    // other entry getters do.
    EXPECT_EQ(get("DirEntDepth", {1}).hr, com::S_OK);
}

TEST_F(ViewportDispatchTest, MembersAnswerFromTheControl)
{
    const auto annotationsObject = get("Annotations");
    ASSERT_EQ(annotationsObject.hr, com::S_OK);
    // Compares object identity, not content. The cast brings the control's pointer to the
    // interface type first, because an object with several bases can have a different address for
    // each.
    EXPECT_EQ(com::toObject(annotationsObject.value).get(),
              static_cast<com::IDispatchable*>(control->annotationsObject()));
    EXPECT_TRUE(get("Version").value.toString().startsWith("11.2.2"));
    std::vector<QVariant> dev{QStringLiteral("x"), QStringLiteral("<a/>")};
    EXPECT_EQ(com::invoke(*control, "DoDevCmd", InvokeKind::Method, dev).value.toString(), "");
    EXPECT_EQ(get("BackColor").value.toInt(), viewport_dispatch::kDefaultBackColor);

    // By-reference arguments are written back.
    std::vector<QVariant> point{10.0, 20.0};
    // The invocation changes `point` in place. The expected values come from calling `TransformXY`
    // on the same start point, 10 and 20, so the test holds whatever transform the control has.
    ASSERT_EQ(com::invoke(*control, "TransformPoint", InvokeKind::Method, point).hr, com::S_OK);
    double x = 10.0, y = 20.0;
    control->TransformXY(x, y);
    EXPECT_EQ(point[0].toDouble(), x);
    EXPECT_EQ(point[1].toDouble(), y);

    // Pictures: the thumbnail getter raises error 53, a directory entry's gives no picture.
    EXPECT_EQ(get("Thumbnail", {0}).hr, com::CTL_E_FILENOTFOUND);
    const auto entry = get("DirEntThumbnail", {99, 10, 10});
    ASSERT_EQ(entry.hr, com::S_OK);
    EXPECT_TRUE(entry.value.value<QImage>().isNull());
    // A folder that cannot be listed and a snapshot that cannot be written answer as failed
    // members do.
    std::vector<QVariant> path{QString::fromStdString(env.path("missing/x").string())};
    EXPECT_EQ(com::invoke(*control, "Directory", InvokeKind::Method, path).value.toInt(), -1);
    // The folder above the target is missing too, so no file can be created there.
    EXPECT_EQ(com::invoke(*control, "Snapshot", InvokeKind::Method, path).value, QVariant(false));
}

TEST_F(ViewportDispatchTest, EveryEventIsASignalOfTheControl)
{
    const QMetaObject* meta = control->metaObject();
    // Starts from the event table, so an event without a signal is found, while a signal without
    // an event is not reported.
    for (const com::EventInfo& e : viewport_dispatch::eventTable().events()) {
        SCOPED_TRACE(e.name);
        bool found = false;
        // `methodCount` and `method` include the base classes, so an inherited signal counts as
        // well.
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            // The search goes on after a match. A second signal of the same name, such as the
            // shorter form that Qt's meta-object lists for a default argument, is therefore
            // checked as well and fails if its argument count differs.
            if (m.methodType() == QMetaMethod::Signal && m.name() == e.name) {
                found = true;
                EXPECT_EQ(size_t(m.parameterCount()), e.argNames.size());
            }
        }
        EXPECT_TRUE(found);
    }
    // The addresses are compared: the control has to hand out the one shared table, not an equal
    // copy.
    EXPECT_EQ(control->eventTable(), &viewport_dispatch::eventTable());
}

TEST_F(ViewportDispatchTest, EventsReachAHostWithTheirDispids)
{
    std::vector<std::pair<DispId, QVariantList>> received;
    QObject host;
    // The handler keeps a reference to the local `received`, so no event may reach it once the
    // test body has ended. One connection for each event is expected back.
    const auto connections = viewport_dispatch::connectEvents(
        *control, &host, [&received](DispId id, const QVariantList& args) { received.emplace_back(id, args); });
    EXPECT_EQ(connections.size(), viewport_dispatch::eventTable().events().size());

    // The order of these calls has to match the list of ids below, because the results are checked
    // by position. Event 203 is left out here, as it needs an annotation to carry; the last part
    // covers it.
    emit control->Click();
    emit control->DblClick();
    emit control->MouseDown(1, 2, 30, 40);
    emit control->MouseMove(0, 0, 31, 41);
    emit control->MouseUp(1, 0, 32, 42);
    emit control->MouseWheel(8, -120, 5.5f, 6.5f);
    emit control->ViewUpdate(40);
    emit control->AlgorithmStatus("macro", 3, 1, 50, 7);
    emit control->Authenticate(0);
    control->FireAnnotationsChanged();
    emit control->ViewChanged(0);

    const std::vector<DispId> ids = {-600, -601, -605, -606, -607, 1, 200, 201, 202, 204, 205};
    // Asserted so that the indexes used below, up to `received[10]`, are sure to exist.
    ASSERT_EQ(received.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(received[i].first, ids[i]) << i;
    // `fromValue<short>` is spelled out because a plain `QVariant(1)` would hold an int, while
    // these signal arguments are short. The two coordinates are ints and need no such care.
    EXPECT_EQ(received[2].second, (QVariantList{QVariant::fromValue<short>(1), QVariant::fromValue<short>(2), 30, 40}));
    // A negative wheel movement has to arrive with its sign.
    EXPECT_EQ(received[5].second.at(1).toInt(), -120);
    EXPECT_EQ(received[6].second, QVariantList{QVariant::fromValue<short>(40)});
    EXPECT_EQ(received[7].second.at(0).toString(), "macro");
    // Index 9 is the event raised by `FireAnnotationsChanged`, which passes nothing itself; the
    // host still receives one argument, a short 0.
    EXPECT_EQ(received[9].second, QVariantList{QVariant::fromValue<short>(0)});

    // The annotations object reports a new layer through the control.
    received.clear();
    annotations::CAnnotations* root = control->annotationsObject();
    ASSERT_NE(root, nullptr);
    const com::Ptr<annotations::CAnnotation> layer = root->AddNew().value;
    control->FireAnnotationAdded(layer.get());
    bool added = false;
    // Looks through everything received, since adding the layer may raise other events as well.
    // Each event 203 has to carry this layer, however many there are.
    for (const auto& [id, args] : received) {
        if (id != 203)
            continue;
        added = true;
        // Asserted before `args.at(0)` is read, which must not happen on an empty list.
        ASSERT_EQ(args.size(), 1);
        // The host has to get the layer object itself, so that it can go on working with it, and
        // not a copy or an id.
        EXPECT_EQ(com::toObject(args.at(0)).get(), static_cast<com::IDispatchable*>(layer.get()));
    }
    // The checks in the loop run only for event 203, so without this flag the test would also pass
    // if the event never came.
    EXPECT_TRUE(added);
}
