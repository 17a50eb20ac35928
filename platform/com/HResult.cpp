#include "platform/com/HResult.h"

#include "platform/Numbers.h"

namespace com {

namespace {
thread_local std::optional<ErrorInfo> tlsErrorInfo;
} // namespace

std::string formatHResult(HResult hr) {
    return platform::cFormat("0x%08X", static_cast<unsigned>(static_cast<uint32_t>(hr)));
}

void setErrorInfo(const QString& description, const QString& source) {
    tlsErrorInfo = ErrorInfo{description, source};
}

std::optional<ErrorInfo> errorInfo() {
    return tlsErrorInfo;
}

QString errorText() {
    return tlsErrorInfo ? tlsErrorInfo->description : QString();
}

void clearErrorInfo() {
    tlsErrorInfo.reset();
}

HResult fail(HResult hr, const QString& description, const QString& source) {
    setErrorInfo(description, source);
    return hr;
}

namespace {
std::string messageOf(HResult hr) {
    const uint32_t code = static_cast<uint32_t>(hr);
    // Codes a dispatch interface defines for itself (FACILITY_ITF from 0x200 on).
    constexpr uint32_t kFirstDispatchCode = 0x80040200u, kLastDispatchCode = 0x8004FFFFu;
    if (code >= kFirstDispatchCode && code <= kLastDispatchCode)
        return platform::cFormat("IDispatch error #%d", static_cast<int>(code - kFirstDispatchCode));
    return platform::cFormat("Unknown error 0x%0lX", static_cast<unsigned long>(code));
}
} // namespace

Error::Error(HResult hr) : hr_(hr), message_(messageOf(hr)) {}

namespace detail {
std::optional<ErrorInfo> takeErrorInfo() {
    std::optional<ErrorInfo> out;
    out.swap(tlsErrorInfo);
    return out;
}
} // namespace detail

} // namespace com
