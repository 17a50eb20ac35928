#pragma once
// The one log of the framework module, "Zelt_Objects.log" at detail level 4, shared by every
// object of the module and by the plug-in host's messages: a `QvkLogger` of the messaging
// framework, so its lines have the framework's form and go through its queue, writer thread
// and file rotation. Lines carry the source file and line of the object that wrote them. Any
// thread.
#include <mutex>
#include <string>

#include "messaging/QvkLogger.h"
#include "messaging/ZRef.h"

namespace zelt {

enum class Severity { Info = 0, Warning = 1, Error = 2 };

class ZeltLog {
public:
    static constexpr const char* kFileName = "Zelt_Objects.log";
    static constexpr int kLevel = 4;

    static ZeltLog& instance();

    // The folder the file is written into: as set (an empty text too), or the default folder
    // with its trailing slash while none has been set.
    std::string folder() const;
    void setFolder(const std::string& folder);
    // The folder of the module file itself, or the temporary folder when it cannot be found.
    static std::string moduleFolder();
    // Where the log goes unless a caller names a folder: the program's state folder (its
    // override included), not the module's folder, which an install may not let us write.
    static std::string defaultFolder();

    // Lines above the log's level are dropped.
    void write(Severity severity, int level, const char* file, int line, const std::string& text);
    void flush();

    // The logger itself (its rotation and queue settings).
    QvkLogger& logger() { return *logger_.Get(); }

private:
    ZeltLog();
    // The folder the logger writes into while none is named.
    void applyFolderLocked();

    mutable std::mutex mutex_;
    std::string folder_;
    bool folderNamed_ = false;
    ZRef<QvkLogger> logger_;
};

} // namespace zelt

#define ZELT_LOG(text) ::zelt::ZeltLog::instance().write(::zelt::Severity::Info, 0, __FILE__, __LINE__, (text))
#define ZELT_LOG_LEVEL(level, text) ::zelt::ZeltLog::instance().write(::zelt::Severity::Info, (level), __FILE__, __LINE__, (text))
#define ZELT_LOG_ERROR(text) ::zelt::ZeltLog::instance().write(::zelt::Severity::Error, 0, __FILE__, __LINE__, (text))
