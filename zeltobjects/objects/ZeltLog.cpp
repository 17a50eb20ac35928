#include "zeltobjects/objects/ZeltLog.h"

#include <QDir>

#include <cstring>
#include <filesystem>

#include "imagelib/base/cLogFile.h"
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

ZeltLog::~ZeltLog()
{
    if (file_)
        std::fclose(file_);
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
    return folder_.empty() ? defaultFolder() : folder_;
}

void ZeltLog::setFolder(const std::string& folder)
{
    std::lock_guard lock(mutex_);
    folder_ = folder;
    if (!folder_.empty() && folder_.back() != '/')
        folder_ += '/';
}

void ZeltLog::openLocked()
{
    const std::string path = (folder_.empty() ? defaultFolder() : folder_) + kFileName;
    if (file_ && path == openPath_)
        return;
    if (file_)
        std::fclose(file_);
    file_ = std::fopen(path.c_str(), "a");
    openPath_ = path;
}

void ZeltLog::write(Severity severity, int level, const char* file, int line, const std::string& text)
{
    if (level > kLevel)
        return;
    std::lock_guard lock(mutex_);
    openLocked();
    if (!file_)
        return;
    const cLogFile::LocalTime t = cLogFile::localNow();
    const char* kind = severity == Severity::Error ? "ERROR " : severity == Severity::Warning ? "WARNING " : "";
    std::fprintf(file_, "%04d-%02d-%02d %02d:%02d:%02d.%03d %s%s (%s:%d)\n", t.year, t.month, t.day, t.hour,
                 t.minute, t.second, t.millisecond, kind, text.c_str(), baseName(file), line);
}

void ZeltLog::flush()
{
    std::lock_guard lock(mutex_);
    if (file_)
        std::fflush(file_);
}

} // namespace zelt
