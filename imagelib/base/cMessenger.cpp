#include "base/cMessenger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <jpeglib.h>

namespace {

// The messenger that logged last. The hooks that use it hold hookMutex, and a messenger
// takes it before leaving this post, so a hook never uses a messenger that is being destroyed.
std::atomic<cMessenger*> currentMessenger{nullptr};
std::recursive_mutex hookMutex;

void installTiffHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(&cMessenger::tiffMessage);
        TIFFSetWarningHandler(&cMessenger::tiffMessage);
    });
}

void logTiffMessage(cMessenger* messenger, const char* fmt, va_list args)
{
    if (!messenger || !messenger->logging())
        return;
    char message[cMessenger::kMaxText + 1];
    vformatText(message, sizeof message, fmt, args);
    messenger->log("TIFF error: %s", message);
}

} // namespace

struct cMessenger::Body {
    char prefix[kMaxPrefix + 1] = {};
    mutable std::mutex mutex; // guards the fields below: one error changes as a unit
    int lastCode = 0;
    cString lastText;
    bool deliver = true;
    void* errorArgument = nullptr;
    ErrorCallback errorFunction = nullptr;
    void* logArgument = nullptr;
    LogCallback logFunction = nullptr;
};

cMessenger::cMessenger(const char* name) : body_(std::make_unique<Body>())
{
    formatText(body_->prefix, sizeof body_->prefix, "%s:", name ? name : "");
    installTiffHandlers();
}

cMessenger::~cMessenger()
{
    std::lock_guard<std::recursive_mutex> hold(hookMutex);
    cMessenger* self = this;
    currentMessenger.compare_exchange_strong(self, nullptr);
}

const char* cMessenger::prefix() const
{
    return body_->prefix;
}

const char* cMessenger::vformatForwarded(char (&line)[kMaxText + 1], const char* fmt, va_list args) const
{
    vformatText(line, sizeof line, fmt, args);
    const size_t length = std::strlen(body_->prefix);
    return std::strncmp(line, body_->prefix, length) == 0 ? line + length : line;
}

void cMessenger::setLogCallback(void* argument, LogCallback function)
{
    std::lock_guard<std::mutex> hold(body_->mutex);
    body_->logArgument = argument;
    body_->logFunction = function;
    logging_.store(function != nullptr, std::memory_order_relaxed);
}

void cMessenger::setErrorCallback(void* argument, ErrorCallback function)
{
    std::lock_guard<std::mutex> hold(body_->mutex);
    body_->errorArgument = argument;
    body_->errorFunction = function;
}

void cMessenger::setErrorDelivery(bool deliver)
{
    std::lock_guard<std::mutex> hold(body_->mutex);
    body_->deliver = deliver;
}

cMessenger* cMessenger::current()
{
    return currentMessenger.load();
}

void cMessenger::makeCurrent()
{
    currentMessenger.store(this);
}

void cMessenger::log(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vlog(fmt, args);
    va_end(args);
}

void cMessenger::vlog(const char* fmt, va_list args)
{
    makeCurrent();
    if (!fmt || !logging())
        return;
    char line[kMaxText + 1];
    const int n = formatText(line, sizeof line, "%s", body_->prefix);
    vformatText(line + n, sizeof line - static_cast<size_t>(n), fmt, args);
    deliverLog(line);
}

void cMessenger::deliverLog(const char* text)
{
    void* argument;
    LogCallback function;
    {
        std::lock_guard<std::mutex> hold(body_->mutex);
        argument = body_->logArgument;
        function = body_->logFunction;
    }
    if (function)
        function(argument, "%s", text);
}

int cMessenger::reportError(int code, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int result = vreportError(code, fmt, args);
    va_end(args);
    return result;
}

int cMessenger::vreportError(int code, const char* fmt, va_list args)
{
    char message[kMaxText + 1];
    vformatText(message, sizeof message, fmt, args);
    char text[kMaxText + 1];
    formatText(text, sizeof text, "%s%s", body_->prefix, message);

    void* argument = nullptr;
    ErrorCallback errorFunction = nullptr;
    void* logArgument = nullptr;
    LogCallback logFunction = nullptr;
    {
        std::lock_guard<std::mutex> hold(body_->mutex);
        body_->lastCode = code;
        body_->lastText.assign(text);
        if (body_->deliver && body_->errorFunction) {
            argument = body_->errorArgument;
            errorFunction = body_->errorFunction;
        } else {
            logArgument = body_->logArgument;
            logFunction = body_->logFunction;
        }
    }
    if (errorFunction)
        return errorFunction(argument, code, "%s", text);
    if (logFunction)
        logFunction(logArgument, "%s", text);
    return 0;
}

void cMessenger::clearError()
{
    std::lock_guard<std::mutex> hold(body_->mutex);
    body_->lastCode = 0;
    body_->lastText.assign("");
}

int cMessenger::getLastErrorCode() const
{
    std::lock_guard<std::mutex> hold(body_->mutex);
    return body_->lastCode;
}

cString cMessenger::getLastErrorText() const
{
    std::lock_guard<std::mutex> hold(body_->mutex);
    return body_->lastText;
}

// ---------------------------------------------------------------------------------------
// libtiff

void cMessenger::tiffMessage(const char*, const char* fmt, va_list args)
{
    std::lock_guard<std::recursive_mutex> hold(hookMutex);
    logTiffMessage(currentMessenger.load(), fmt, args);
}

int cMessenger::tiffHandleMessage(TIFF*, void* messenger, const char*, const char* fmt, va_list args)
{
    if (!messenger)
        return 0; // let the process-wide handler take it
    logTiffMessage(static_cast<cMessenger*>(messenger), fmt, args);
    return 1;
}

cTiffOpenOptions::cTiffOpenOptions(cMessenger* messenger) : options_(TIFFOpenOptionsAlloc())
{
    if (!options_)
        return;
    TIFFOpenOptionsSetErrorHandlerExtR(options_, &cMessenger::tiffHandleMessage, messenger);
    TIFFOpenOptionsSetWarningHandlerExtR(options_, &cMessenger::tiffHandleMessage, messenger);
}

cTiffOpenOptions::~cTiffOpenOptions()
{
    if (options_)
        TIFFOpenOptionsFree(options_);
}

// ---------------------------------------------------------------------------------------
// JPEG 2000 file layer

void cMessenger::jp2Log(void* argument, const char* text)
{
    std::lock_guard<std::recursive_mutex> hold(hookMutex);
    cMessenger* messenger = argument ? static_cast<cMessenger*>(argument) : currentMessenger.load();
    if (messenger && messenger->logging())
        messenger->log("%s", text ? text : "");
}

void cMessenger::jp2Error(void* argument, const char* text)
{
    std::lock_guard<std::recursive_mutex> hold(hookMutex);
    cMessenger* messenger = argument ? static_cast<cMessenger*>(argument) : currentMessenger.load();
    if (messenger && messenger->logging())
        messenger->reportError(0, "%s", text ? text : "");
}

// ---------------------------------------------------------------------------------------
// libjpeg

void cMessenger::jpegOutputMessage(jpeg_common_struct* cinfo)
{
    char message[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, message);
    auto* recovery = static_cast<cJpegRecovery*>(cinfo->client_data);
    {
        std::lock_guard<std::recursive_mutex> hold(hookMutex);
        cMessenger* messenger = (recovery && recovery->messenger) ? recovery->messenger : currentMessenger.load();
        if (messenger && messenger->logging())
            messenger->log("JPEG error: %s", message);
    }
    jpeg_destroy(cinfo);
    if (!recovery) {
        // Installed without a recovery point: libjpeg must not go on, and there is nowhere
        // to return to.
        std::fprintf(stderr, "JPEG error without a recovery point: %s\n", message);
        std::abort();
    }
    std::longjmp(recovery->jump, 1);
}

void cMessenger::jpegErrorExit(jpeg_common_struct* cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    // output_message may be another routine that returns: end the decode here.
    auto* recovery = static_cast<cJpegRecovery*>(cinfo->client_data);
    jpeg_destroy(cinfo);
    if (!recovery)
        std::abort();
    std::longjmp(recovery->jump, 1);
}

jpeg_error_mgr* cMessenger::installJpegHooks(jpeg_error_mgr* err)
{
    jpeg_std_error(err);
    err->error_exit = &cMessenger::jpegErrorExit;
    err->output_message = &cMessenger::jpegOutputMessage;
    return err;
}
