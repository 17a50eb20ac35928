#pragma once
// The log and error channel of the image library. A messenger formats lines with its prefix
// (its name and a colon) and hands them to the host's log callback, hands errors with their
// code to the host's error callback, and keeps the last error code and text. Messages of
// libtiff, libjpeg and the JPEG 2000 file layer arrive here too.
#include "base/cString.h"

#include <atomic>
#include <csetjmp>
#include <cstdarg>
#include <memory>

#include <tiffio.h>

struct jpeg_common_struct;
struct jpeg_error_mgr;

class cMessenger {
public:
    // The host's callbacks; the messenger always passes the format "%s" and one text.
    using LogCallback = void (*)(void* argument, const char* format, ...);
    using ErrorCallback = int (*)(void* argument, int code, const char* format, ...);

    static constexpr int kMaxPrefix = 128;
    static constexpr int kMaxText = 2048;

    explicit cMessenger(const char* name);
    ~cMessenger();
    cMessenger(const cMessenger&) = delete;
    cMessenger& operator=(const cMessenger&) = delete;

    // True exactly when a log callback is set; callers test it before formatting.
    bool logging() const { return logging_.load(std::memory_order_relaxed); }
    const char* prefix() const;
    // A line that another messenger of this one's name handed to its callback (fmt and args as
    // the callback got them), formatted into `line`: returns its text after the prefix, which
    // this messenger adds again when it passes the text on.
    const char* vformatForwarded(char (&line)[kMaxText + 1], const char* fmt, va_list args) const;

    void setLogCallback(void* argument, LogCallback function);
    void setErrorCallback(void* argument, ErrorCallback function);
    // Off: reported errors go to the log callback instead of the error callback.
    void setErrorDelivery(bool deliver);
    void setErrorCallbackEnabled(bool deliver) { setErrorDelivery(deliver); }

    // Makes this the current messenger of the library hooks; then, with a log callback,
    // logs the prefix and the formatted text (at most kMaxText characters in all).
    void log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void vlog(const char* fmt, va_list args);
    // Only makes this the current messenger.
    void makeCurrent();

    // Stores the code and prefix + message (at most kMaxText characters) as the last error,
    // then delivers it; returns what the error callback returned (0 without one).
    int reportError(int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    int vreportError(int code, const char* fmt, va_list args);
    void clearError();
    int getLastErrorCode() const;
    cString getLastErrorText() const;

    // The messenger that logged last, or none.
    static cMessenger* current();

    // libtiff: the process-wide handler (errors and warnings) logs "TIFF error: %s" through
    // the current messenger. Prefer per-handle routing with cTiffOpenOptions.
    static void tiffMessage(const char* module, const char* fmt, va_list args);
    // libtiff per-handle handler; user data is the messenger.
    static int tiffHandleMessage(TIFF* tif, void* messenger, const char* module, const char* fmt, va_list args);

    // JPEG 2000 file layer hooks; the argument is the layer's messenger, or null for the
    // current one. Both do nothing when that messenger does not log.
    static void jp2Log(void* argument, const char* text);
    static void jp2Error(void* argument, const char* text);

    // libjpeg: both log "JPEG error: %s", destroy the codec object and jump back to the
    // recovery point of the cJpegRecovery in its client_data. A warning ends the decode too.
    static void jpegErrorExit(jpeg_common_struct* cinfo);
    static void jpegOutputMessage(jpeg_common_struct* cinfo);
    // jpeg_std_error with the two routines above; returns err.
    static jpeg_error_mgr* installJpegHooks(jpeg_error_mgr* err);

private:
    void deliverLog(const char* text);

    struct Body;
    std::unique_ptr<Body> body_;
    std::atomic<bool> logging_{false};
};

// What a JPEG codec puts into the libjpeg object's client_data: the recovery point set with
// setjmp before calling libjpeg, and the messenger its messages go to (null: the current one).
// Between setjmp and the libjpeg calls there must be no objects with destructors.
struct cJpegRecovery {
    std::jmp_buf jump;
    cMessenger* messenger = nullptr;
};

// libtiff open options that send the messages of one TIFF handle to one messenger:
//   cTiffOpenOptions options(&messenger);
//   TIFF* tif = TIFFOpenExt(path, "r", options.get());
// The messenger must outlive the handle.
class cTiffOpenOptions {
public:
    explicit cTiffOpenOptions(cMessenger* messenger);
    ~cTiffOpenOptions();
    cTiffOpenOptions(const cTiffOpenOptions&) = delete;
    cTiffOpenOptions& operator=(const cTiffOpenOptions&) = delete;
    TIFFOpenOptions* get() const { return options_; }

private:
    TIFFOpenOptions* options_;
};
