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

namespace detail {
std::optional<ErrorInfo> takeErrorInfo() {
    std::optional<ErrorInfo> out;
    out.swap(tlsErrorInfo);
    return out;
}
} // namespace detail

} // namespace com
