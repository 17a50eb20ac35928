#include "zeltobjects/objects/ZeltLog.h"

#include <QDir>

#include <cstring>
#include <filesystem>

#include "messaging/QvkStringTable.h"
#include "platform/Paths.h"
#include "platform/com/Registration.h"

namespace zelt {

namespace {
const char anchor = 0;

const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}
} // namespace

ZeltLog& ZeltLog::instance()
{
    static ZeltLog log;
    return log;
}

ZeltLog::ZeltLog() : logger_(new QvkLogger(kFileName, kLevel))
{
    applyFolderLocked();
}

std::string ZeltLog::moduleFolder()
{
    // The module is found by an address inside itself, not by its file name.
    if (const auto path = com::modulePathOf(&anchor))
        return path->parent_path().string() + "/";
    std::string temp = QDir::tempPath().toStdString();
    if (temp.empty() || temp.back() != '/')
        temp += '/';
    return temp;
}

std::string ZeltLog::defaultFolder()
{
    const std::filesystem::path state = platform::paths::stateDir();
    if (!platform::paths::ensureDir(state))
        return moduleFolder();
    return state.string() + "/";
}

std::string ZeltLog::folder() const
{
    std::lock_guard lock(mutex_);
    return folderNamed_ ? folder_ : defaultFolder();
}

void ZeltLog::setFolder(const std::string& folder)
{
    std::lock_guard lock(mutex_);
    // Kept as given, an empty text too, so that a client reads back what it set.
    folder_ = folder;
    folderNamed_ = true;
    applyFolderLocked();
}

void ZeltLog::applyFolderLocked()
{
    // The logger joins folder and file name itself: it takes the folder without its slash.
    // An empty folder named by a client leaves the bare file name, as the logger reads it.
    std::string folder = folderNamed_ ? folder_ : defaultFolder();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    logger_->SetFolder(folder.c_str());
}

void ZeltLog::write(Severity severity, int level, const char* file, int line, const std::string& text)
{
    const char* source = baseName(file);
    switch (severity) {
    case Severity::Info: logger_->Log(&QvkMessagingStrings(), level, kQvkMsgText, source, line, text.c_str()); break;
    case Severity::Warning:
        logger_->LogWarning(&QvkMessagingStrings(), level, kQvkMsgText, source, line, text.c_str());
        break;
    case Severity::Error:
        logger_->LogError(&QvkMessagingStrings(), level, kQvkMsgText, source, line, text.c_str());
        break;
    }
}

void ZeltLog::flush()
{
    logger_->Flush();
}

} // namespace zelt
