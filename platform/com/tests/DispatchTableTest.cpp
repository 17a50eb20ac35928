#include <vector>

#include <QObject>
#include <gtest/gtest.h>

#include "platform/com/tests/SampleObject.h"

using namespace com;
using namespace sample;

namespace {

using Args = std::vector<QVariant>;

Result<QVariant> get(IDispatchable& obj, DispId id, Args args = {}) {
    return invoke(obj, id, InvokeKind::PropertyGet, args);
}
Result<QVariant> put(IDispatchable& obj, DispId id, Args args) {
    return invoke(obj, id, InvokeKind::PropertyPut, args);
}
Result<QVariant> call(IDispatchable& obj, DispId id, Args& args) {
    return invoke(obj, id, InvokeKind::Method, args);
}

class DispatchTableTest : public ::testing::Test {
protected:
    Ptr<Sample> obj = make<Sample>(1000);
};

} // namespace

TEST_F(DispatchTableTest, TableIsWellFormed) {
    EXPECT_EQ(obj->dispatchTable().problems(), "");
    EXPECT_STREQ(obj->dispatchTable().interfaceName(), "ISample");
}

TEST_F(DispatchTableTest, GetAndPutByDispId) {
    EXPECT_EQ(put(*obj, kZoom, {2.5}).hr, S_OK);
    const Result<QVariant> r = get(*obj, kZoom);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value.metaType().id(), QMetaType::Double);
    EXPECT_EQ(r.value.toDouble(), 2.5);
    EXPECT_EQ(obj->Zoom(), 2.5);

    // Arguments are coerced to the declared type.
    EXPECT_EQ(put(*obj, kZoom, {QString("0.75")}).hr, S_OK);
    EXPECT_EQ(obj->Zoom(), 0.75);

    // Free-function members.
    EXPECT_EQ(put(*obj, kFlag, {QString("True")}).hr, S_OK);
    EXPECT_EQ(get(*obj, kFlag).value, QVariant(true));
}

TEST_F(DispatchTableTest, NamesAreCaseInsensitiveWithAliases) {
    EXPECT_EQ(getIDsOfNames(*obj, "zOOM").value, kZoom);
    EXPECT_EQ(getIDsOfNames(*obj, "setviewxy").value, kSetViewXY);
    EXPECT_EQ(getIDsOfNames(*obj, "TITLE").value, kName);
    EXPECT_EQ(getIDsOfNames(*obj, "reposition").value, kReposition);
    const Result<DispId> unknown = getIDsOfNames(*obj, "Zoomer");
    EXPECT_EQ(unknown.hr, DISP_E_UNKNOWNNAME);
    EXPECT_EQ(unknown.value, DISPID_UNKNOWN);

    Args value{QString("slide 1")};
    EXPECT_EQ(invoke(*obj, "title", InvokeKind::PropertyPut, value).hr, S_OK);
    const Result<QVariant> r = invoke(*obj, "NAME", InvokeKind::PropertyGet);
    EXPECT_EQ(r.value.toString(), "slide 1");
    EXPECT_EQ(invoke(*obj, "Nothing", InvokeKind::Method).hr, DISP_E_UNKNOWNNAME);
    EXPECT_TRUE(errorText().contains("Nothing"));
    EXPECT_STREQ(obj->dispatchTable().nameOf(kName), "Name");
}

TEST_F(DispatchTableTest, IndexedProperties) {
    EXPECT_EQ(get(*obj, kLevelWidth, {2}).value.toInt(), 250);
    EXPECT_EQ(put(*obj, kOverlayTop, {2, 77}).hr, S_OK);
    EXPECT_EQ(get(*obj, kOverlayTop, {2}).value.toInt(), 77);
    EXPECT_EQ(get(*obj, kOverlayTop, {1}).value.toInt(), 0);
    // The member's own failure and text reach the caller.
    EXPECT_EQ(put(*obj, kOverlayTop, {9, 1}).hr, E_INVALIDARG);
    EXPECT_EQ(errorText(), "No such overlay");
    // Write-only indexed put; its get is refused as write-only.
    EXPECT_EQ(put(*obj, kReposition, {3, 12.5}).hr, S_OK);
    EXPECT_EQ(obj->lastRepositionIndex, 3);
    EXPECT_EQ(obj->lastRepositionLeft, 12.5);
    EXPECT_EQ(get(*obj, kReposition, {3}).hr, CTL_E_GETNOTSUPPORTED);
}

TEST_F(DispatchTableTest, ByReferenceArgumentsAreWrittenBack) {
    Args args{1.5, 2};
    const Result<QVariant> r = call(*obj, kTransformPoint, args);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_FALSE(r.value.isValid());
    EXPECT_EQ(args[0].toDouble(), -2.0);
    EXPECT_EQ(args[1].toDouble(), 1.5);
    // The written value has the declared type, even where the caller passed an int.
    EXPECT_EQ(args[0].metaType().id(), QMetaType::Double);

    // By-value arguments are left as the caller gave them.
    Args view{QString("10"), 2.5};
    EXPECT_EQ(call(*obj, kSetViewXY, view).hr, S_OK);
    EXPECT_EQ(obj->viewX, 10);
    EXPECT_EQ(obj->viewY, 2); // 2.5 rounds half to even
    EXPECT_EQ(view[0], QVariant(QString("10")));
}

TEST_F(DispatchTableTest, ReadOnlyPutIsRefusedAndValueStays) {
    const Result<QVariant> r = put(*obj, kImageWidth, {5});
    EXPECT_EQ(r.hr, CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(int32_t(r.hr), int32_t(0x800A017F));
    EXPECT_TRUE(errorText().contains("read-only")) << errorText().toStdString();
    EXPECT_EQ(obj->ImageWidth(), 1000);
    Args five{5};
    EXPECT_EQ(invoke(*obj, kImageWidth, InvokeKind::PropertyPutRef, five).hr, CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(obj->ImageWidth(), 1000);
}

TEST_F(DispatchTableTest, UnknownMembersAndWrongKinds) {
    EXPECT_EQ(get(*obj, 999).hr, DISP_E_MEMBERNOTFOUND);
    Args none;
    EXPECT_EQ(call(*obj, kAboutBox, none).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(int32_t(DISP_E_MEMBERNOTFOUND), int32_t(0x80020003));
    // A method is not a property, and a property is not a method.
    EXPECT_EQ(put(*obj, kSetViewXY, {1, 2, 3}).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(call(*obj, kZoom, none).hr, DISP_E_MEMBERNOTFOUND);
    // The VB form "x = obj.Member" asks for method or get.
    EXPECT_EQ(invoke(*obj, kZoom, InvokeKind::Method | InvokeKind::PropertyGet).value.toDouble(), 1.0);
    Args flag{1};
    EXPECT_EQ(invoke(*obj, kSaveAnnotations, InvokeKind::Method | InvokeKind::PropertyGet, flag).value, QVariant(true));
}

TEST_F(DispatchTableTest, WrongArgumentCountIsRefusedBeforeTheCall) {
    Args one{1};
    EXPECT_EQ(call(*obj, kSetViewXY, one).hr, DISP_E_BADPARAMCOUNT);
    Args three{1, 2, 3};
    EXPECT_EQ(call(*obj, kSetViewXY, three).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(obj->viewCalls, 0);
    EXPECT_EQ(get(*obj, kZoom, {1}).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(put(*obj, kZoom, {}).hr, DISP_E_BADPARAMCOUNT);
}

TEST_F(DispatchTableTest, ConversionFailuresNameTheArgument) {
    Args args{QString("10"), QString("abc")};
    uint32_t bad = 99;
    EXPECT_EQ(invoke(*obj, kSetViewXY, InvokeKind::Method, args, &bad).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(bad, 1u);
    EXPECT_EQ(obj->viewCalls, 0);
    EXPECT_TRUE(errorText().contains("SetViewXY")) << errorText().toStdString();

    Args level{40000};
    EXPECT_EQ(invoke(*obj, kLevelWidth, InvokeKind::PropertyGet, level, &bad).hr, DISP_E_OVERFLOW);
    EXPECT_EQ(bad, 0u);
}

TEST_F(DispatchTableTest, ObjectsTravelInVariants) {
    Ptr<Sample> child = make<Sample>(7);
    Args args{toVariant(child)};
    EXPECT_EQ(call(*obj, kAdd, args).value.toInt(), 1);
    EXPECT_EQ(child->refCount(), 3); // ours, the variant's, the parent's

    const Result<QVariant> first = get(*obj, kItem, {1});
    EXPECT_EQ(first.hr, S_OK);
    DispatchPtr item = toObject(first.value);
    ASSERT_TRUE(item);
    EXPECT_EQ(item.get(), static_cast<IDispatchable*>(child.get()));
    EXPECT_EQ(get(*item, kImageWidth).value.toInt(), 7);

    // Out of range: S_FALSE and no object.
    const Result<QVariant> missing = get(*obj, kItem, {5});
    EXPECT_EQ(missing.hr, S_FALSE);
    bool ok = false;
    EXPECT_FALSE(toObject(missing.value, &ok));
    EXPECT_TRUE(ok);

    // Nothing is a valid object argument; text is not.
    Args nothing{QVariant()};
    EXPECT_EQ(call(*obj, kAdd, nothing).value.toInt(), 1);
    Args text{QString("child")};
    EXPECT_EQ(call(*obj, kAdd, text).hr, DISP_E_TYPEMISMATCH);
}

TEST_F(DispatchTableTest, OptionalTrailingArguments) {
    Args one{QString("ab")};
    EXPECT_EQ(call(*obj, kEcho, one).value.toString(), "ab");
    Args two{QString("ab"), 3};
    EXPECT_EQ(call(*obj, kEcho, two).value.toString(), "ababab");
    Args none;
    EXPECT_EQ(call(*obj, kEcho, none).hr, DISP_E_BADPARAMCOUNT);
}

TEST_F(DispatchTableTest, ExceptionsBecomeResults) {
    Args plain{false};
    EXPECT_EQ(call(*obj, kBoom, plain).hr, E_FAIL);
    EXPECT_EQ(errorText(), "boom");
    Args memory{true};
    EXPECT_EQ(call(*obj, kBoom, memory).hr, E_OUTOFMEMORY);
}

TEST_F(DispatchTableTest, ErrorInformationIsClearedByTheNextCall) {
    setErrorInfo("stale");
    EXPECT_EQ(get(*obj, kZoom).hr, S_OK);
    EXPECT_FALSE(errorInfo().has_value());
}

TEST_F(DispatchTableTest, MisdeclaredTableIsReported) {
    static const DispatchTable bad("IBad", {
        propGet<&Sample::Zoom>(1, "Zoom"),
        propGet<&Sample::ImageWidth>(1, "Width"),
        propGet<&Sample::Name>(2, "zoom"),
    });
    const std::string problems = bad.problems();
    EXPECT_NE(problems.find("declared twice"), std::string::npos) << problems;
    EXPECT_NE(problems.find("has DISPIDs 1 and 2"), std::string::npos) << problems;
}

TEST(EventTable, EventsByDispIdAndName) {
    Sample s;
    const EventTable* events = s.eventTable();
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->idOfName("viewupdate").value, 200);
    EXPECT_STREQ(events->nameOf(-605), "MouseDown");
    ASSERT_NE(events->find(-605), nullptr);
    EXPECT_EQ(events->find(-605)->argNames.size(), 4u);
    EXPECT_EQ(events->idOfName("Click").hr, DISP_E_UNKNOWNNAME);
    EXPECT_EQ(events->find(204), nullptr);
    // Members and events number apart: 200 is a method of the object and an event.
    EXPECT_STREQ(s.dispatchTable().nameOf(200), "SaveAnnotations");
    EXPECT_STREQ(events->nameOf(200), "ViewUpdate");
}

TEST(RefCount, PtrCountsAndAdopts) {
    Ptr<Sample> a = make<Sample>();
    EXPECT_EQ(a->refCount(), 1);
    {
        Ptr<Sample> b = a;
        DispatchPtr c = b;
        EXPECT_EQ(a->refCount(), 3);
        QVariant v = toVariant(c);
        QVariant w = v;
        EXPECT_GE(a->refCount(), 4);
    }
    EXPECT_EQ(a->refCount(), 1);
    Sample* raw = a.detach();
    Ptr<Sample> adopted = Ptr<Sample>::adopt(raw);
    EXPECT_EQ(adopted->refCount(), 1);
}

namespace {

// A control: a QObject owned by its Qt parent, late-bound through the same tables.
class Control : public QObject, public UncountedDispatchable {
public:
    using QObject::QObject;
    const DispatchTable& dispatchTable() const override {
        static const DispatchTable table("_DControl", {
            propGet<&Control::Log>(1, "Log"),
            propPut<&Control::setLog>(1, "Log"),
        });
        return table;
    }
    bool Log() const { return log_; }
    void setLog(bool on) { log_ = on; }

private:
    bool log_ = false;
};

} // namespace

TEST(ControlDispatch, QObjectControlsStayOwnedByTheirParent) {
    QObject parent;
    auto* control = new Control(&parent);
    QVariant held = toVariant(DispatchPtr(control));
    std::vector<QVariant> on{-1};
    EXPECT_EQ(invoke(*control, 1, InvokeKind::PropertyPut, on).hr, S_OK);
    EXPECT_TRUE(control->Log());
    DispatchPtr back = toObject(held);
    EXPECT_EQ(dynamic_cast<QObject*>(back.get()), static_cast<QObject*>(control));
    back.reset();
    held = QVariant(); // dropping every late-bound reference leaves the control alive
    EXPECT_EQ(parent.children().size(), 1);
    EXPECT_EQ(invoke(*control, "log", InvokeKind::PropertyGet).value, QVariant(true));
}
