// Objects bound to a host's data: parameter objects over its parameter records and region
// objects over its region records, bound through the host's handle.
#include <QVariant>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/com/DispatchTable.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/objects/ZeltCatalogue.h"
#include "zeltobjects/objects/ZeltHostHandles.h"
#include "zeltobjects/objects/ZeltParameter.h"
#include "zeltobjects/objects/ZeltRoa.h"
#include "zeltobjects/records/cZeltParameter.h"
#include "zeltobjects/records/cZeltRoa.h"

namespace {

using zelt::ZeltParameter;
using zelt::ZeltRoa;

// Google Test builds a new fixture for each test, so a state, value or region set in one test does
// not carry into the next. Objects under test never receive the host itself: they get the handle
// and find their record through it.
class BoundObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        add("Int", eInteger, [](cZeltParameter& p) {
            p.setValue(int32_t{5});
            p.setMin(int32_t{-1});
            p.setMax(int32_t{10});
        });
        add("Dbl", eDouble, [](cZeltParameter& p) { p.setValue(1.0); });
        add("Str", eString, [](cZeltParameter&) {});
        add("Flag", eBool, [](cZeltParameter&) {});
        // Level holds a number that counts captions from zero, while Dyn below holds the caption
        // text itself.
        add("Level", eList, [](cZeltParameter& p) {
            for (const char* s : {"Low", "Medium", "High"})
                p.addString(s);
        });
        add("Dyn", eDynamicList, [](cZeltParameter& p) {
            p.addString("Low");
            p.setValue("Low");
        });
        add("Fixed", eInteger, [](cZeltParameter& p) { p.setReadOnly(1); });
        // The host is registered by address. It is a member, so it outlives the registration:
        // TearDown withdraws the handle before the fixture's members are destroyed.
        handle = zelt::registerHost(&host);
    }
    void TearDown() override { zelt::unregisterHost(handle); }

    template <class F>
    void add(const char* name, int type, F setUp)
    {
        // The record is filled in while this function still owns it, with the type set before the
        // callback writes values or captions. After the move p is empty, so nothing may be set
        // through it below that line.
        std::unique_ptr<cZeltParameter> p = host.newParameter();
        p->setName(name);
        p->setType(type);
        setUp(*p);
        host.addParameter(std::move(p));
    }
    com::Ptr<ZeltParameter> bound(const char* name)
    {
        // A failed bind is reported with the parameter's name but does not stop the test, since
        // ASSERT macros cannot be used in a function that returns a value. The caller then gets an
        // unbound object.
        auto p = com::make<ZeltParameter>();
        EXPECT_EQ(p->init(handle, host.getParameterByName(name)), com::S_OK) << name;
        return p;
    }
    // The put as a late-bound client makes it.
    static com::HResult put(ZeltParameter& p, const QVariant& value)
    {
        // Going through invoke hands the object the variant exactly as the client typed it, so the
        // conversion rules for each variant type are exercised too.
        std::vector<QVariant> args{value};
        return com::invoke(p, zelt::parameter::kValue, com::InvokeKind::PropertyPut, args).hr;
    }

    cZeltAlgorithmPrx host;
    int32_t handle = 0;
};

TEST_F(BoundObjects, ValuePutFollowsTheVariantTypeAndTheRecordType)
{
    // The field after is compared in type as well as value, and error is read just for rows that
    // expect a failure.
    struct Case {
        const char* parameter;
        QVariant value;
        com::HResult expected;
        QVariant after;
        const char* error = "";
    };
    // S_OK does not prove that the value changed: a qint64 of 9 is accepted by Int, which still
    // reads 5. True becomes -1 in an integer, Level takes 7 although it has three captions, and
    // Dyn matches captions without regard to case but keeps the text as given, here LOW.
    const Case cases[] = {
        {"Dbl", QVariant(3.5f), com::S_OK, QVariant(1.0)},           // a single changes nothing
        {"Dbl", QVariant(3.5), com::S_OK, QVariant(3.5)},
        {"Dbl", QVariant(), com::S_OK, QVariant(1.0)},
        {"Int", QVariant(true), com::S_OK, QVariant(-1)},
        {"Int", QVariant::fromValue<short>(4), com::S_OK, QVariant(4)},
        {"Int", QVariant(QString("2")), com::E_FAIL, QVariant(5), "Set value called with invalid type"},
        {"Int", QVariant(2.0), com::E_FAIL, QVariant(5), "Set value called with invalid type"},
        {"Int", QVariant(qint64(9)), com::S_OK, QVariant(5)},
        {"Flag", QVariant(true), com::S_OK, QVariant(true)},
        {"Level", QVariant(7), com::S_OK, QVariant(7)},
        {"Str", QVariant(QString("text")), com::S_OK, QVariant(QString("text"))},
        {"Dyn", QVariant(QString("LOW")), com::S_OK, QVariant(QString("LOW"))},
        {"Dyn", QVariant(QString("None")), com::E_FAIL, QVariant(QString("Low")),
         "Parameter value None not found. Cannot set parameter Dyn"},
        {"Fixed", QVariant(1), com::E_FAIL, QVariant(0), "Parameter is read only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + " <- " + c.value.toString().toStdString());
        com::Ptr<ZeltParameter> p = bound(c.parameter);
        EXPECT_EQ(put(*p, c.value), c.expected);
        if (c.expected != com::S_OK) {
            EXPECT_EQ(com::errorText().toStdString(), c.error);
            EXPECT_EQ(com::errorInfo()->source, "ZeltObject.ZeltParameter.1");
        }
        const QVariant after = p->value().value;
        // QVariant equality converts between numeric types, so 4 and 4.0 would compare equal. The
        // type check catches a value that comes back in the wrong type.
        EXPECT_EQ(after.metaType(), c.after.metaType());
        EXPECT_EQ(after, c.after);
        // Back to the start for the next case.
        cZeltParameter* record = host.getParameterAt(host.getParameterByName(c.parameter));
        // The reset writes to the record directly, past the object's own checks. Rows for Dbl, Int
        // and Dyn rely on it, as those parameters appear more than once. Flag, Level and Str are
        // not reset, so a second row for one of them would start from the value left by the first.
        if (record->getType() == eDouble)
            record->setValue(1.0);
        else if (record->getType() == eInteger && !record->getReadOnly())
            record->setValue(int32_t{5});
        else if (record->getType() == eDynamicList)
            record->setValue("Low");
    }
}

TEST_F(BoundObjects, ValuePutIsRefusedOnlyWhileTheRunIsActive)
{
    com::Ptr<ZeltParameter> p = bound("Int");
    // The state changes after binding, so the object must look it up at the time of the put.
    host.setState(Zelt_Active);
    EXPECT_EQ(put(*p, 7), com::E_FAIL);
    EXPECT_EQ(com::errorText(), "Cannot change parameter value when algorithm is running");
    host.setState(Zelt_Paused);
    EXPECT_EQ(put(*p, 7), com::S_OK);
    host.setState(Zelt_Idle);
    EXPECT_EQ(p->value().value.toInt(), 7);
}

TEST_F(BoundObjects, LimitsAndCaptions)
{
    com::Ptr<ZeltParameter> integer = bound("Int");
    EXPECT_FALSE(integer->min().value.isValid()); // a minimum of -1 reads as none
    EXPECT_EQ(integer->max().value, QVariant(10));
    com::Ptr<ZeltParameter> text = bound("Str");
    for (auto r : {text->min(), text->max(), text->Step()}) {
        EXPECT_EQ(r.hr, com::S_OK);
        EXPECT_FALSE(r.value.isValid());
    }
    // The failing call still carries a value, -1, which cannot be mistaken for a real count.
    EXPECT_EQ(text->stringCount().hr, com::E_FAIL);
    EXPECT_EQ(text->stringCount().value, -1);

    com::Ptr<ZeltParameter> level = bound("Level");
    EXPECT_EQ(level->stringCount().value, 3);
    // String counts from one, while StringIndex and the stored value count from zero. Medium is
    // therefore String(2) but index 1.
    EXPECT_EQ(level->String(1).value, "Low");
    EXPECT_EQ(level->String(0).hr, com::E_FAIL);
    EXPECT_EQ(com::errorText(), "Index out of bounds. parameter name = Level");
    EXPECT_EQ(level->StringIndex("medium").value, 1);
    EXPECT_EQ(level->StringIndex("none").value, -1);
    ASSERT_EQ(put(*level, 2), com::S_OK);
    // Value 2 plus 1 gives String(3), the last caption.
    EXPECT_EQ(level->String(level->value().value.toInt() + 1).value, "High");
    // 7 is stored although the captions end at index 2. String(8) then fails, yet isWithinRange
    // still answers 1, so it is no guard for a caption lookup.
    ASSERT_EQ(put(*level, 7), com::S_OK);
    EXPECT_EQ(level->String(8).hr, com::E_FAIL);
    EXPECT_EQ(level->isWithinRange(), 1);
}

TEST_F(BoundObjects, ParameterBindingAndCleanup)
{
    auto p = com::make<ZeltParameter>();
    EXPECT_TRUE(p->name().isNull());
    EXPECT_EQ(p->typeEx(), 0);
    EXPECT_EQ(p->hasDependents(), 0);
    EXPECT_EQ(p->isWithinRange(), 1);
    EXPECT_EQ(p->value().hr, com::E_FAIL);
    EXPECT_EQ(com::errorText(), "Object not initialized");
    EXPECT_EQ(p->type().hr, com::E_FAIL);
    EXPECT_EQ(com::errorText(), "Parameter not initialized");
    // Indexes count from zero, so the count itself is the first one past the end.
    for (int32_t index : {host.getParameterCount(), -1}) {
        EXPECT_EQ(p->init(handle, index), com::E_FAIL);
        EXPECT_EQ(com::errorText(), "Invalid parameter index");
    }
    EXPECT_EQ(p->init(handle + 1000, 0), com::E_FAIL); // no host of that number
    EXPECT_EQ(com::errorText(), "Parameter not initialized");

    // The same object binds after three failed attempts, so a failed init does not spoil it.
    ASSERT_EQ(p->init(handle, host.getParameterByName("Level")), com::S_OK);
    EXPECT_EQ(p->typeEx(), eList);
    EXPECT_EQ(p->Cleanup(), com::S_OK);
    // The name outlives Cleanup, while the value can no longer be reached.
    EXPECT_EQ(p->name(), "Level");
    EXPECT_EQ(p->value().hr, com::E_FAIL);
    EXPECT_EQ(com::errorText(), "Object not initialized");
}

TEST_F(BoundObjects, RegionObjectWorksOnItsRecordAndRefusesChangesWhileActive)
{
    auto fresh = com::make<ZeltRoa>();
    // Without a record the reads with a result code fail, apart from RegionId, which gives 0,
    // while addPoint and clearAllPoints succeed and do nothing visible.
    EXPECT_EQ(fresh->VertexCount().hr, com::E_FAIL);
    int32_t x = 99;
    int32_t y = 99;
    EXPECT_EQ(fresh->getPoint(1, x, y), com::E_FAIL);
    EXPECT_EQ(fresh->addPoint(1, 1), com::S_OK);
    EXPECT_EQ(fresh->clearAllPoints(), com::S_OK);
    EXPECT_EQ(fresh->RegionId().value, 0);
    EXPECT_EQ(fresh->init(0, 1), com::E_FAIL);

    host.addNewRoa();
    auto region = com::make<ZeltRoa>();
    // Region positions count from one, unlike parameter indexes.
    ASSERT_EQ(region->init(handle, 1), com::S_OK);
    for (auto [px, py] : {std::pair{1, 2}, {3, 4}, {5, 6}})
        EXPECT_EQ(region->addPoint(px, py), com::S_OK);
    EXPECT_EQ(region->VertexCount().value, 3);
    EXPECT_EQ(region->getPoint(1, x, y), com::S_OK);
    EXPECT_EQ(std::pair(x, y), std::pair(1, 2));
    // With three points, 0 and 4 lie just outside the list. The call still returns S_OK and leaves
    // x and y alone, so they keep 1 and 2 from the earlier read.
    for (int32_t outside : {0, 4}) {
        EXPECT_EQ(region->getPoint(outside, x, y), com::S_OK);
        EXPECT_EQ(std::pair(x, y), std::pair(1, 2));
    }
    EXPECT_EQ(region->setNegative(5), com::S_OK);
    // Any nonzero flag such as 5 reads back as -1, the COM form of true.
    EXPECT_EQ(region->Negative().value, -1);
    EXPECT_EQ(region->setNegative(0), com::S_OK);
    EXPECT_EQ(region->Negative().value, 0);
    EXPECT_EQ(region->addPlot("<NoPlot/>"), com::S_OK);
    EXPECT_EQ(host.getRoa(1)->getPlotCount(), 0);

    host.setState(Zelt_Active);
    EXPECT_EQ(region->addPoint(7, 8), com::E_FAIL);
    EXPECT_EQ(region->setNegative(1), com::E_FAIL);
    // Reading still works during a run, and the count of 3 shows that the refused point was not
    // added.
    EXPECT_EQ(region->VertexCount().value, 3);
    host.setState(Zelt_Idle);

    // A position beyond the list binds the host without a record.
    auto beyond = com::make<ZeltRoa>();
    // Unlike a parameter, a region object reports success here, so the missing record shows up at
    // the first read.
    EXPECT_EQ(beyond->init(handle, 5), com::S_OK);
    EXPECT_EQ(beyond->VertexCount().hr, com::E_FAIL);
    beyond->Cleanup();
}

TEST_F(BoundObjects, ReleasingABoundRegionObjectRemovesItsRegionUnlessCleanedUp)
{
    host.addNewRoa();
    host.addNewRoa();
    {
        // The inner scope releases the last reference at its closing brace, before the host's
        // regions are counted.
        auto cleaned = com::make<ZeltRoa>();
        ASSERT_EQ(cleaned->init(handle, 2), com::S_OK);
        cleaned->Cleanup();
        EXPECT_EQ(cleaned->Negative().hr, com::E_FAIL);
        EXPECT_EQ(cleaned->addPoint(1, 1), com::S_OK);
    }
    EXPECT_EQ(host.getRoaCount(), 2);
    {
        auto bound = com::make<ZeltRoa>();
        // No Cleanup here, so the release takes region 2 out of the host and the count drops from
        // 2 to 1.
        ASSERT_EQ(bound->init(handle, 2), com::S_OK);
    }
    EXPECT_EQ(host.getRoaCount(), 1);
}

} // namespace

namespace {

// A region object notes its creation and end on the trace channel.
TEST(RegionObjectLifetime, CreationAndEndAreTraced)
{
    // A process of its own, so that the channel reads its switch after it is set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process and its standard error is matched against the pattern,
    // which also fixes the order of the two lines. The reset ends the object before exit is
    // called.
    EXPECT_EXIT(
        {
            setenv("LUCIVUE_DEBUG_OUTPUT", "1", 1);
            com::make<ZeltRoa>().reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "ZeltRoa Constructor\nZeltRoa Destructor\n");
}

} // namespace
