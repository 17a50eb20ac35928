// The message of an exception that carries a result code.
#include <gtest/gtest.h>

#include "platform/com/HResult.h"

TEST(ComError, TheMessageNamesTheDispatchErrorNumberOrTheCode)
{
    struct Case {
        uint32_t code;
        const char* message;
    };
    for (const Case c : {Case{0x80040200u, "IDispatch error #0"}, Case{0x80040203u, "IDispatch error #3"},
                         Case{0x8004FFFFu, "IDispatch error #65023"}, Case{0x800401FFu, "Unknown error 0x800401FF"},
                         Case{0x80004005u, "Unknown error 0x80004005"}, Case{0x1u, "Unknown error 0x1"}}) {
        const com::Error error{com::HResult(int32_t(c.code))};
        EXPECT_EQ(uint32_t(error.hr()), c.code);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_STREQ(error.what(), c.message);
    }
}
