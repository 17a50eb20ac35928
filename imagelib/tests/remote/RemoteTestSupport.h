#pragma once
// Shared pieces of the image-server tests: a client context that records its log lines, and
// the banner of an image server of a given version.
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include "testing/HttpServer.h"

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

namespace remotetest {

struct LoggingContext {
    cClientContext context;
    std::mutex mutex;
    std::vector<std::string> lines;

    LoggingContext() { context.messenger.setLogCallback(this, &LoggingContext::logLine); }
    LoggingContext(const LoggingContext&) = delete;

    static void logLine(void* self, const char* format, ...)
    {
        if (!format)
            return;
        va_list args;
        va_start(args, format);
        char text[4096];
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        auto* me = static_cast<LoggingContext*>(self);
        std::lock_guard<std::mutex> lock(me->mutex);
        me->lines.push_back(text);
    }

    std::string allLines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string all;
        for (const auto& line : lines)
            all += line + "\n";
        return all;
    }
};

inline fixture::HttpHeader banner(int major, int minor)
{
    return {"Server", "Velmora Quenmar v" + std::to_string(major) + "." + std::to_string(minor)};
}

// A connection parsed from "//127.0.0.1:<port><path>" with short time-outs.
inline bool openOn(cRemoteConnection& connection, cClientContext& context, const fixture::HttpServer& server,
                   const std::string& pathAndQuery)
{
    connection.setReceiveTimeout(3000);
    connection.setConnectTimeout(3000);
    return connection.parseUrl(context, ("//127.0.0.1:" + std::to_string(server.port()) + pathAndQuery).c_str());
}

inline std::string lastErrorText(cClientContext& context)
{
    return context.messenger.getLastErrorText().str();
}

} // namespace remotetest
