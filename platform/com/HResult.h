#pragma once
// Result codes of the COM layer, with the values the Windows platform gives them, and the
// per-thread error information that a failing member leaves for its caller.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include <QString>

namespace com {

// A distinct type (not a plain int32_t) so that a member returning a status can be told apart
// from one returning a 32-bit value. It converts to int32_t freely; an int32_t becomes an
// HResult only by an explicit cast: com::HResult(0x800A0035).
enum HResult : int32_t {
    S_OK = 0,
    S_FALSE = 1,
    E_NOTIMPL = int32_t(0x80004001u),
    E_NOINTERFACE = int32_t(0x80004002u),
    E_POINTER = int32_t(0x80004003u),
    E_ABORT = int32_t(0x80004004u),
    E_FAIL = int32_t(0x80004005u),
    E_UNEXPECTED = int32_t(0x8000FFFFu),
    E_ACCESSDENIED = int32_t(0x80070005u),
    E_HANDLE = int32_t(0x80070006u),
    E_OUTOFMEMORY = int32_t(0x8007000Eu),
    E_INVALIDARG = int32_t(0x80070057u),
    DISP_E_UNKNOWNINTERFACE = int32_t(0x80020001u),
    DISP_E_MEMBERNOTFOUND = int32_t(0x80020003u),
    DISP_E_PARAMNOTFOUND = int32_t(0x80020004u),
    DISP_E_TYPEMISMATCH = int32_t(0x80020005u),
    DISP_E_UNKNOWNNAME = int32_t(0x80020006u),
    DISP_E_NONAMEDARGS = int32_t(0x80020007u),
    DISP_E_BADVARTYPE = int32_t(0x80020008u),
    DISP_E_EXCEPTION = int32_t(0x80020009u),
    DISP_E_OVERFLOW = int32_t(0x8002000Au),
    DISP_E_BADINDEX = int32_t(0x8002000Bu),
    DISP_E_BADPARAMCOUNT = int32_t(0x8002000Eu),
    DISP_E_PARAMNOTOPTIONAL = int32_t(0x8002000Fu),
    CTL_E_FILENOTFOUND = int32_t(0x800A0035u),     // VB error 53, "File not found"
    CTL_E_SETNOTSUPPORTED = int32_t(0x800A017Fu),  // VB error 383, "Property is read-only"
    CTL_E_GETNOTSUPPORTED = int32_t(0x800A0186u),  // VB error 394, "Property is write-only"
    CLASS_E_NOAGGREGATION = int32_t(0x80040110u),
    CLASS_E_CLASSNOTAVAILABLE = int32_t(0x80040111u),
    REGDB_E_READREGDB = int32_t(0x80040150u),
    REGDB_E_WRITEREGDB = int32_t(0x80040151u),
    REGDB_E_CLASSNOTREG = int32_t(0x80040154u),
    SELFREG_E_TYPELIB = int32_t(0x80040200u),
    SELFREG_E_CLASS = int32_t(0x80040201u),
    RPC_E_CALL_REJECTED = int32_t(0x80010001u),    // the callee is busy and takes no calls now
    CO_E_CLASSSTRING = int32_t(0x800401F3u),
    CO_E_DLLNOTFOUND = int32_t(0x800401F8u),
    CO_E_ERRORINDLL = int32_t(0x800401F9u),
};

constexpr bool SUCCEEDED(HResult hr) noexcept { return int32_t(hr) >= 0; }
constexpr bool FAILED(HResult hr) noexcept { return int32_t(hr) < 0; }

// "0x80040154": the form in which codes are shown to people.
std::string formatHResult(HResult hr);

// A status with a value, for members that can answer S_FALSE or fail and also give a result.
template <class T>
struct Result {
    HResult hr = S_OK;
    T value{};

    bool succeeded() const noexcept { return SUCCEEDED(hr); }
    bool failed() const noexcept { return FAILED(hr); }
};

// Error information of the calling thread: the description a failing member sets and the
// caller reads after the failure, with the name of the object that set it.
struct ErrorInfo {
    QString description;
    QString source;
};

void setErrorInfo(const QString& description, const QString& source = {});
std::optional<ErrorInfo> errorInfo();
// The description, or an empty text when none is set.
QString errorText();
void clearErrorInfo();

// Sets the error information and returns hr, so a member can write `return fail(E_FAIL, "...")`.
HResult fail(HResult hr, const QString& description, const QString& source = {});

// An exception that carries a result code, for code that cannot return one; a member that
// guards against it answers with the code and its message.
class Error : public std::exception {
public:
    explicit Error(HResult hr);
    HResult hr() const noexcept { return hr_; }
    // The text of the code. The system has no message table for result codes, so it is
    // "IDispatch error #%d" with the dispatch error number for codes from 0x80040200 to
    // 0x8004FFFF, else "Unknown error 0x%0lX" with the code.
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    HResult hr_;
    std::string message_;
};

namespace detail {
// Moves this thread's error information out (leaving none). The dispatch table and the module
// exports use it to carry the information of one loaded module over to the caller's copy of
// this layer: each module links the layer statically and so has its own per-thread slot.
std::optional<ErrorInfo> takeErrorInfo();
using TakeErrorInfoFn = std::optional<ErrorInfo> (*)();
} // namespace detail

} // namespace com
