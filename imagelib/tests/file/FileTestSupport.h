#pragma once
// Shared pieces of the image file model tests: a concrete slide class whose reading operations
// do nothing, and a client context that records log lines.
#include "file/cImageFile.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace filetest {

// The model with every required operation answering false: what the tests exercise is the
// base class.
class ModelFile : public cImageFile {
public:
    using cImageFile::cImageFile;
    ~ModelFile() override { close(); }

    bool open(cClientContext&, bool) override { return false; }
    bool reopen(cClientContext&, cImageFile&) override { return false; }
    bool getInfo(cClientContext&, int*, int*, int*, int*, int*, float*, int*, int*, cString*, bool*, bool*,
                 bool*, cString*, cString*) override
    {
        return false;
    }
    bool getThumbnail(cClientContext&, std::unique_ptr<uint8_t[]>&, int&, int&) override { return false; }
    bool getMacro(cClientContext&, std::unique_ptr<uint8_t[]>&, int&, int&) override { return false; }
    bool getLabel(cClientContext&, std::unique_ptr<uint8_t[]>&, int&, int&) override { return false; }
    bool getBlock(cClientContext&, int, int, int, std::unique_ptr<uint8_t[]>&, int&) override { return false; }
    int getCompInfo(cClientContext&, std::unique_ptr<uint8_t[]>&, int, int) override { return 0; }
    int getPrescan(cClientContext&, std::unique_ptr<uint8_t[]>&) override { return 0; }
    int getRawBlock(cClientContext&, std::unique_ptr<uint8_t[]>&, int, int, int, int) override { return 0; }
};

struct LoggingContext {
    cClientContext context;
    std::vector<std::string> lines;

    LoggingContext() { context.messenger.setLogCallback(this, &LoggingContext::logLine); }
    LoggingContext(const LoggingContext&) = delete;

    static void logLine(void* self, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        char text[4096];
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        static_cast<LoggingContext*>(self)->lines.push_back(text);
    }
};

// A local location with the given path, as parseUrl leaves it.
inline std::unique_ptr<cRemoteConnection> localConnection(const char* path)
{
    auto connection = std::make_unique<cRemoteConnection>();
    connection->path = path;
    return connection;
}

} // namespace filetest
