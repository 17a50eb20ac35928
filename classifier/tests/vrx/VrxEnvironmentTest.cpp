#include <gtest/gtest.h>

#include "VrxTestSupport.h"

using namespace Vrx;
using namespace vrx_test;

TEST(VrxEnvironmentTest, ScopesShadowAndHide)
{
    Environment env;
    const NumberValue one(1);
    env.setVariable("x", one);
    ASSERT_NE(env.getVariable("x"), nullptr);
    EXPECT_NE(env.getVariable("x"), &one);
    EXPECT_TRUE(env.getVariable("x")->equals(one));
    EXPECT_FALSE(env.isDefined("nothing"));

    env.pushScope();
    EXPECT_TRUE(env.isDefined("x"));  // the global table is seen
    env.setVariable("x", StringValue("inner"));
    EXPECT_EQ(printed(*env.getVariable("x")), "\"inner\"");
    env.setVariable("y", NumberValue(2));
    env.pushScope();
    EXPECT_FALSE(env.isDefined("y"));  // outer scopes are hidden
    EXPECT_EQ(printed(*env.getVariable("x")), "1");
    env.popScope();
    EXPECT_TRUE(env.isDefined("y"));
    env.popScope();
    EXPECT_FALSE(env.isDefined("y"));
    EXPECT_EQ(printed(*env.getVariable("x")), "1");
}

TEST(VrxEnvironmentTest, TheRunningCallsScopeIsSeenFromTheScopesOpenedInIt)
{
    Environment env;
    env.setVariable("g", NumberValue(0));
    env.pushScope();
    env.setVariable("outer", NumberValue(1));
    env.pushCallScope();
    env.setVariable("x", NumberValue(2));
    EXPECT_FALSE(env.isDefined("outer"));  // what the call was made from stays hidden
    env.pushScope();
    env.setVariable("between", NumberValue(3));
    env.pushScope();
    EXPECT_EQ(printed(*env.getVariable("x")), "2");
    EXPECT_TRUE(env.isDefined("g"));
    EXPECT_FALSE(env.isDefined("between"));  // scopes between the call's and the innermost are hidden
    env.setVariable("x", NumberValue(4));
    EXPECT_EQ(printed(*env.getVariable("x")), "4");  // the innermost scope wins
    env.pushCallScope();
    EXPECT_FALSE(env.isDefined("x"));  // a newer call hides the older one
    env.pushScope();
    EXPECT_FALSE(env.isDefined("x"));
    env.popScope();
    env.popScope();
    env.popScope();
    env.popScope();
    EXPECT_EQ(printed(*env.getVariable("x")), "2");
    env.popScope();
    EXPECT_FALSE(env.isDefined("x"));
    EXPECT_TRUE(env.isDefined("outer"));
    env.pushScope();
    EXPECT_FALSE(env.isDefined("outer"));  // no call is running any more
    env.popScope();
    env.popScope();
    EXPECT_EQ(env.scopeDepth(), 0u);
}

TEST(VrxEnvironmentTest, ARebindingKeepsTheOldValueAliveOnlyForItsHolders)
{
    Environment env;
    env.setVariable("v", NumberValue(1));
    const std::shared_ptr<Value> held = env.sharedVariable("v");
    ASSERT_EQ(held.get(), env.getVariable("v"));
    env.setVariable("v", NumberValue(2));
    EXPECT_EQ(printed(*env.getVariable("v")), "2");
    EXPECT_EQ(printed(*held), "1");  // still alive: an evaluated graph may hold it
    // Bound again and again, the name holds one value, not every one it was given.
    const std::weak_ptr<Value> unheld = env.sharedVariable("v");
    for (int i = 3; i < 100; ++i)
        env.setVariable("v", NumberValue(i));
    EXPECT_TRUE(unheld.expired());
    env.clear();
    EXPECT_FALSE(env.isDefined("v"));
    EXPECT_EQ(env.sharedVariable("v"), nullptr);
}

TEST(VrxEnvironmentTest, SetBindsInTheInnermostScope)
{
    Environment env;
    env.pushScope();
    Owned result = call("_set", Args(S("x"), N(5)), &env);
    EXPECT_EQ(text(result), "5");
    EXPECT_TRUE(env.isDefined("x"));
    env.popScope();
    EXPECT_FALSE(env.isDefined("x"));
    call("_set", Args(U("g"), L(N(1))), &env);
    EXPECT_EQ(printed(*env.getVariable("g")), "list(1)");
    EXPECT_EQ(fails("_set", Args(N(5), N(5))), "Valid variable name expected for _set.");
    EXPECT_EQ(fails("_set", Args(S("x"))), "There must be two inputs to _set.");
}
