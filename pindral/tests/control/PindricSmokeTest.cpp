/*
 * Builds one control and checks that its two viewports are distinct objects.
 */
#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "testing/QtApp.h"

TEST(Pindric, CreatesBothViewports)
{
    fixture::qtApp();
    pindral::CPindric control;
    EXPECT_NE(&control.vpViewer(), &control.vpMagnifier());
}
