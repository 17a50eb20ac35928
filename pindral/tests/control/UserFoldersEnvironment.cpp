// Every test of this program runs with the program's folders redirected into a temporary
// folder: the control writes default image-quality files into the user's folder when it starts,
// and tests without a fixture of their own must not leave them in the real home.
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class UserFoldersEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        env_ = std::make_unique<fixture::TempEnv>();
        ASSERT_TRUE(env_->ok()) << env_->error();
    }
    void TearDown() override { env_.reset(); }

private:
    std::unique_ptr<fixture::TempEnv> env_;
};

[[maybe_unused]] ::testing::Environment* const userFolders =
    ::testing::AddGlobalTestEnvironment(new UserFoldersEnvironment);

} // namespace
