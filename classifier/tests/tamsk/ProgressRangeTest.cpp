/*
 * Checks how a progress range turns steps into fractions and reports them to a monitor. A range
 * moves from its start to its end by a fixed increment, and a child range covers some of its
 * parent's steps and reports to the same monitor.
 */
#include "classifier/fenwar/ProgressRange.h"

#include <gmock/gmock.h>

#include "TamskTestSupport.h"

namespace classifier_test {
namespace {

using Fenwar::ProgressRange;
using ::testing::DoubleNear;
using ::testing::ElementsAre;

// Records each fraction in order, so tests can also check how often progress was shown.
class ShownFractions : public Fenwar::ProgressMonitor {
public:
    void setScore(double) override {}
    void setProgress(double fraction) override { shown.push_back(fraction); }
    std::vector<double> shown;
};

class ProgressRangeTest : public TamskTest {};

TEST_P(ProgressRangeTest, StepsDivideTheRangeAndShowItsStart)
{
    ShownFractions monitor;
    // The arguments are start, end, current position and increment. setSteps moves the position
    // from 0.7 back to 0.5 and makes the increment 0.5 / 4.
    ProgressRange range(&monitor, 0.5, 1.0, 0.7, 1.0);
    range.setSteps(4);
    EXPECT_DOUBLE_EQ(range.getIncrement(), 0.125);
    EXPECT_DOUBLE_EQ(range.getCurrent(), 0.5);
    EXPECT_THAT(monitor.shown, ElementsAre(0.5));
}

TEST_P(ProgressRangeTest, SteppingPastTheEndStaysAtTheEnd)
{
    ShownFractions monitor;
    // The third step would reach 1.2 and is cut to 1.0.
    ProgressRange range(&monitor, 0.0, 1.0, 0.0, 0.4);
    for (int i = 0; i < 4; ++i)
        range.step();
    EXPECT_THAT(monitor.shown, ElementsAre(DoubleNear(0.4, 1e-12), DoubleNear(0.8, 1e-12), 1.0, 1.0));
}

TEST_P(ProgressRangeTest, SubRangeHandsOnStepsAndMovesPastThem)
{
    ShownFractions monitor;
    ProgressRange range(&monitor);
    range.setSteps(4);
    // Ten child steps share one parent step: 0.25 / 10 is 0.025.
    ProgressRange child = range.subRange(10, 1);
    EXPECT_DOUBLE_EQ(child.getStart(), 0.0);
    EXPECT_DOUBLE_EQ(child.getEnd(), 0.25);
    EXPECT_DOUBLE_EQ(child.getIncrement(), 0.025);
    EXPECT_DOUBLE_EQ(range.getCurrent(), 0.25);
    // setSteps shows 0; subRange shows the child's start and the parent's position.
    EXPECT_THAT(monitor.shown, ElementsAre(0.0, 0.0, 0.0));
    for (int i = 0; i < 10; ++i)
        child.step();
    EXPECT_THAT(monitor.shown.back(), DoubleNear(0.25, 1e-12));
    EXPECT_LE(monitor.shown.back(), 0.25);
    EXPECT_DOUBLE_EQ(range.subRange(10, 1).getStart(), 0.25);
}

TEST_P(ProgressRangeTest, SubRangeBeyondTheStepsLeftIsPulledBackByTheNextStep)
{
    ProgressRange range;
    range.setSteps(2);
    // Three steps of 0.5 take the position to 1.5, as only step() cuts it to the end.
    range.subRange(1, 3);
    EXPECT_DOUBLE_EQ(range.getCurrent(), 1.5);
    range.step();
    EXPECT_DOUBLE_EQ(range.getCurrent(), 1.0);

    ProgressRange one = ProgressRange().subRange(1, 1);
    one.step();
    EXPECT_DOUBLE_EQ(one.getCurrent(), 1.0);
}

TEST_P(ProgressRangeTest, ZeroStepsClampTheFirstStepToTheEnd)
{
    ProgressRange range(nullptr, 0.2, 0.6, 0.2, 1.0);
    range.setSteps(0);
    range.step();
    EXPECT_DOUBLE_EQ(range.getCurrent(), 0.6);
}

TAMSK_LOCALE_TESTS(ProgressRangeTest);

} // namespace
} // namespace classifier_test
