// A module that cannot make its algorithm object: Initialize fails with the general failure
// 0x80004005 (the pre-processor as the algorithm plug-ins; -1004 is what the other exports answer
// while there is no object), no object exists afterwards, and a later Initialize succeeds.
#include "FailingAllocations.h"
#include "PluginTestHost.h"

namespace {

using namespace plugintest;

struct CreationCase {
    const char* name;
    const char* path;
    int expected;
};

void PrintTo(const CreationCase& c, std::ostream* out) { *out << c.name; }

class ModuleCreationFailure : public ::testing::TestWithParam<CreationCase> {};

TEST_P(ModuleCreationFailure, InitializeAnswersTheModulesCodeAndLeavesNoObject)
{
    Module module(GetParam().path);
    ASSERT_NE(module.handle, nullptr) << dlerror();
    module.terminate(); // an earlier test may have left the module with an object
    int answer = 0;
    int refused = 0;
    {
        FailingAllocations failing;
        answer = module.initialize(nullptr);
        refused = FailingAllocations::refused();
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(answer, GetParam().expected);
    std::string title;
    EXPECT_EQ(module.titleInfo(title), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltDllCanUnloadNowFn>("DllCanUnloadNow")(), ZELT_OK);

    EXPECT_EQ(module.initialize(nullptr), 0);
    EXPECT_EQ(module.titleInfo(title), 0);
    EXPECT_EQ(module.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleCreationFailure,
                         ::testing::Values(CreationCase{"PreProcessor", PREPROCESSOR_MODULE, ZELT_E_FAIL},
                                           CreationCase{"Brimcot", BRIMCOT_MODULE, ZELT_E_FAIL}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
