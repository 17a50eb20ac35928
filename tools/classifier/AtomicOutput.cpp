/*
 * The constructor creates a hidden temporary beside the target, callers fill it through path,
 * copyFrom or writeText, and a commit moves it to the final name. The committed flag ties these
 * steps together: it is set only once the target is in place, and while it is false the destructor
 * deletes the temporary. The temporary's name is handed to setPendingOutput for as long as it
 * awaits a commit and replaced by an empty name afterwards.
 */
#include "tools/classifier/AtomicOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tools/classifier/Interrupt.h"

namespace classifier_tool {
namespace {

// Reads errno, so call it straight after the failing call, before anything else can change it.
std::string systemError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// The permissions a plain new file gets, rather than mkstemp's 0600.
mode_t newFileMode()
{
    // umask can only be read by replacing it, so it is set to 0 and put back at once; a mask of
    // 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

// A new empty file beside `target`, named after it and hidden; its name.
std::string AtomicOutput::createTemporary(const std::string& target)
{
    namespace fs = std::filesystem;
    const fs::path name(target);
    // A target such as "out/" has no file name part and is refused here.
    if (name.filename().empty())
        throw std::runtime_error("No file name in output path " + target);
    // A bare "result.tif" has no parent, so its pattern becomes "./.result.tif.XXXXXX".
    const fs::path folder = name.has_parent_path() ? name.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + name.filename().string() + ".XXXXXX")).string();
    // mkstemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0)
        throw std::runtime_error(systemError("Cannot create a file in the folder of", target));
    ::fchmod(fd, newFileMode());
    ::close(fd);
    return buffer.data();
}

AtomicOutput::AtomicOutput(const std::string& target) : finalName(target), temporary(createTemporary(target))
{
    setPendingOutput(temporary);
}

void AtomicOutput::checkFolder(const std::string& target)
{
    ::unlink(createTemporary(target).c_str());
}

AtomicOutput::~AtomicOutput()
{
    // After a commit the temporary name is gone and the pending name already cleared.
    if (committed)
        return;
    setPendingOutput("");
    ::unlink(temporary.c_str());
}

void AtomicOutput::copyFrom(const std::string& source)
{
    std::error_code error;
    // The constructor has already created the temporary, so without overwrite_existing the copy
    // would fail.
    std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        throw std::runtime_error("Cannot copy " + source + ": " + error.message());
}

void AtomicOutput::writeText(const std::string& text)
{
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    // Closed before the test, so that a failure to flush buffered text is caught too.
    out.close();
    if (!out)
        throw std::runtime_error(systemError("Cannot write", temporary));
}

void AtomicOutput::commit()
{
    if (::rename(temporary.c_str(), finalName.c_str()) != 0)
        throw std::runtime_error(systemError("Cannot write", finalName));
    committed = true;
    setPendingOutput("");
}

bool AtomicOutput::commitIfAbsent()
{
    // A hard link fails rather than replace what is there, which a rename would not.
    if (::link(temporary.c_str(), finalName.c_str()) != 0) {
        // The target exists: committed stays false, so the destructor removes the temporary.
        if (errno == EEXIST)
            return false;
        // A file system without hard links: look, then rename.
        if (std::filesystem::exists(finalName))
            return false;
        commit();
        return true;
    }
    ::unlink(temporary.c_str());
    // The link made the target a second name of the same file, so removing the temporary name
    // loses no data.
    committed = true;
    setPendingOutput("");
    return true;
}

} // namespace classifier_tool
