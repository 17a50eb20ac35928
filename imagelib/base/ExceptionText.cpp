#include "base/ExceptionText.h"

namespace {

struct CodeName {
    uint32_t code;
    const char* name;
};

constexpr CodeName kExceptionNames[] = {
    {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},
    {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003u, "EXCEPTION_BREAKPOINT"},
    {0x80000004u, "EXCEPTION_SINGLE_STEP"},
    {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091u, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093u, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW"},
    {0xC0000026u, "EXCEPTION_INVALID_DISPOSITION"},
    {0x80000001u, "EXCEPTION_GUARD_PAGE"},
    {0xC0000008u, "EXCEPTION_INVALID_HANDLE"},
    {0xC000013Au, "CONTROL_C_EXIT"},
};

} // namespace

const char* exceptionCodeName(uint32_t code)
{
    for (const CodeName& entry : kExceptionNames)
        if (entry.code == code)
            return entry.name;
    return nullptr;
}

cString describeExceptionCode(uint32_t code)
{
    const char* name = exceptionCodeName(code);
    if (!name)
        return cString("Description unavailable");
    cString text;
    text.format("Description: %s", name);
    return text;
}

cString describeContext(const void*)
{
    return cString();
}
