// Renaming, moving, copying and removing a local slide with everything that belongs to it: the
// side files the readers look for beside it (title, prescan, annotations, view settings,
// thumbnail, label and macro pictures), and the files of set kinds (Ptm tile folders, Mirax
// folders, NanoZoomer ".vms" lists, composite lists).
//
// Nothing here ever replaces an existing file: renames use RENAME_NOREPLACE, copies create their
// targets exclusively, and a target that already holds the slide or one of its side files
// refuses the whole operation before anything is touched. A failed step removes only what it
// created itself.
#include "local/cImageFileLocal.h"

#include "base/ShortcutResolver.h"
#include "base/cMessenger.h"
#include "file/PtmFolder.h"
#include "local/LocalSupport.h"
#include "platform/Paths.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Largest block copyFileWithProgress reads at once, and so the most bytes between two progress
// reports. A file smaller than this gets a buffer of just its own size.
constexpr size_t kCopyChunk = 131072;
// Limit on the components moveCopyVmsSet accepts: a list naming 10 passes, one naming 11 is
// refused before anything is created.
constexpr int kMaxVmsComponents = 10;

// Compares just the last strlen(suffix) characters, so "a/b.VMS" matches ".vms". The length test
// comes first because a shorter text would put the start pointer before the string.
bool endsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t m = std::strlen(suffix);
    return text.size() >= m && strcasecmp(text.c_str() + text.size() - m, suffix) == 0;
}

// Uses lstat, not stat, so a symbolic link whose goal is gone still counts as an existing target.
// A failed lstat for another reason also gives false.
bool exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Keeps the final slash, so callers can append a name directly: "a/s.tif" gives "a/", "/s.tif"
// gives "/", and "s.tif" gives an empty string that stands for the current folder.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Counterpart of folderOf: the two results joined give the path again. A path ending in a slash
// has an empty name, so folder paths go through dropTrailingSeparator first.
std::string nameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes off one slash at most and leaves the root "/" alone, which would otherwise become an
// empty, relative path.
void dropTrailingSeparator(std::string& path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

// rename(2) that refuses an existing target (errno EEXIST), also on file systems without
// RENAME_NOREPLACE.
bool renameNoReplace(const std::string& from, const std::string& to)
{
    // The kernel tests for the target and renames in one step, so no other process can create the
    // target in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two codes mean that the flag or the call is not supported here. Any other errno is a
    // real answer and is left for the caller; moveFileWithProgress relies on seeing EXDEV.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // Plain rename replaces an existing file silently, so the target has to be looked for first.
    // Setting EEXIST gives callers the same error as the direct route.
    if (exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// A name read from a list file must lie in the list's folder or below it.
bool staysInFolder(const std::string& name)
{
    // An empty name would make folder + name the folder itself.
    if (name.empty() || name[0] == '/')
        return false;
    size_t start = 0;
    // The bound includes size() so that the empty part after a final slash is still a valid substr
    // start. Parts are compared whole: "a/../b" is refused, while "a..b/c" passes.
    while (start <= name.size()) {
        const size_t end = name.find('/', start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

// One side file of a slide: its name for the log, and how its path is built from the slide's.
struct SideFile {
    // Points to a string literal, so SideMove can keep the pointer after the SideFile is gone.
    const char* kind; // "Title file", ...
    std::string tail; // appended to the base (or, for the title, to the whole path)
    bool wholePath = false;

    // For the slide "a/s.tif" the title file is "a/s.tif.txt", while the annotations file is built
    // on the base and becomes "a/s.xml".
    std::string of(const std::string& slide) const { return (wholePath ? slide : local::sideBase(slide)) + tail; }
};

// The side files the readers look for, in the order they are handled: title, prescan,
// annotations, view settings, macro, label and thumbnail pictures of every picture kind.
std::vector<SideFile> sideFilesOf(const std::string& slide)
{
    const std::string base = local::sideBase(slide);
    // Relies on sideBase returning a leading part of the slide path; what remains is the extension
    // with its dot, or nothing.
    const std::string extension = slide.substr(base.size());
    std::vector<SideFile> files = {
        {"Title file", ".txt", true},
        {"Prescan file", ".prescan"},
        {"Annotations file", ".xml"},
        {"View settings file", "_ADJ.xml"},
    };
    const struct {
        const char* kind;
        const char* suffix;
    } pictures[] = {{"Macro image file", "M"}, {"Label image file", "L"}, {"Thumbnail file", "T"},
                    {"Thumbnail file", "_thumb"}};
    // The slide's own extension is tried first, then the four fixed ones. A ".kvd" slide gets 5
    // names for each of the 4 suffixes, 24 entries with the fixed files; a ".tif" slide gets 4 for
    // each, 20 in all, because the second "M.tif" is dropped.
    for (const auto& picture : pictures) {
        for (const std::string& ext : {extension, std::string(".tif"), std::string(".jpg"), std::string(".jp2"),
                                      std::string(".bmp")}) {
            const std::string tail = picture.suffix + ext;
            // Compared without case, so a slide ending in ".TIF" keeps "M.TIF" and does not add
            // "M.tif" as a second entry for the same picture. The title entry is left out because
            // its tail is attached to the whole path.
            const bool seen = std::any_of(files.begin(), files.end(), [&](const SideFile& f) {
                return !f.wholePath && strcasecmp(f.tail.c_str(), tail.c_str()) == 0;
            });
            if (!seen)
                files.push_back({picture.kind, tail});
        }
    }
    return files;
}

// The existing side files of a slide with the names they get beside `target`.
struct SideMove {
    const char* kind;
    // The path as findSideFile returned it, whereas `to` is built anew from the target and the
    // tail, so its ending takes the spelling of the tail.
    std::string from;
    std::string to;
};

// The tails come from the old slide, also when the target has another extension: renaming "s.tif"
// to "n.jp2" takes "sM.tif" to "nM.tif" and "s.tif.txt" to "n.jp2.txt". Nothing is touched here,
// so callers can check the whole list before the first step.
std::vector<SideMove> existingSideFiles(const std::string& slide, const std::string& target)
{
    std::vector<SideMove> moves;
    for (const SideFile& side : sideFilesOf(slide)) {
        if (auto found = local::findSideFile(side.of(slide))) {
            // Two candidate names may lead to the same file. It must be listed once, since a
            // second move would find its source gone.
            const bool duplicate =
                std::any_of(moves.begin(), moves.end(), [&](const SideMove& m) { return m.from == *found; });
            // A slide can match one of its own side names, as "s.xml" matches the annotations
            // tail. It is kept out here because the callers handle the slide as a separate last
            // step.
            if (!duplicate && *found != slide)
                moves.push_back({side.kind, *found, side.of(target)});
        }
    }
    return moves;
}

bool anyTargetExists(const std::vector<SideMove>& moves)
{
    return std::any_of(moves.begin(), moves.end(), [](const SideMove& m) { return exists(m.to); });
}

// The device of a path, or of its nearest existing folder above it.
dev_t deviceOf(std::string path)
{
    struct stat st {};
    // Climbs one folder at a time: for "/data/new/s.tif" with "new" not yet created, it tries the
    // path, then "/data/new", and answers with the device of "/data".
    while (!path.empty()) {
        if (stat(path.c_str(), &st) == 0)
            return st.st_dev;
        // Starting at size - 2 skips a trailing slash, so "a/b/" goes up to "a" and not to "a/b"
        // again.
        const size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
        if (slash == std::string::npos)
            break;
        // The root keeps its slash; an empty string would end the loop and give the device of the
        // current folder.
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    // A relative path with no existing part lies under the current folder. Zero is returned when
    // even that can't be examined.
    return stat(".", &st) == 0 ? st.st_dev : 0;
}

// Component names of a list file: lines starting with one of `keys` and holding "=" name the
// text after the first "=" (".vms" sets).
bool readVmsComponents(const std::string& list, std::vector<std::string>& names, int& error)
{
    std::FILE* file = std::fopen(list.c_str(), "r");
    if (!file) {
        error = errno;
        return false;
    }
    char line[260];
    while (std::fgets(line, sizeof line, file)) {
        std::string text(line);
        // Removes both characters, so a list with Windows line ends doesn't leave a carriage
        // return at the end of the name.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        // The key has to stand at the start of the line but may go on before the "=", so
        // "ImageFile(1)=a.jpg" also matches and gives "a.jpg". The break keeps it to one name per
        // line.
        for (const char* key : {"ImageFile", "MapFile", "OptimisationFile", "MacroImage"}) {
            if (text.compare(0, std::strlen(key), key) == 0) {
                // Converted before it is stored, because staysInFolder splits names at '/' alone.
                names.push_back(platform::paths::fromWindowsPath(text.substr(equals + 1)));
                break;
            }
        }
    }
    std::fclose(file);
    return true;
}

// Component names of a composite list: the member file name of each member line.
bool readCompositeComponents(const std::string& list, std::vector<std::string>& names, int& error)
{
    std::FILE* file = std::fopen(list.c_str(), "r");
    if (!file) {
        error = errno;
        return false;
    }
    // strstr is case sensitive, so each extension stands here in lower and upper case. The first
    // entry of this table that occurs in the line wins, not the one furthest left.
    static const char* const kExtensions[] = {".tif", ".TIF", ".kvd", ".KVD", ".jp2", ".JP2", ".ktc", ".KTC",
                                              ".kzq", ".KZQ", ".jpg", ".JPG", ".jpeg", ".JPEG", ".ppm", ".PPM",
                                              ".tiff", ".TIFF"};
    char line[200];
    while (std::fgets(line, sizeof line, file)) {
        // Lines with these marks are comments, settings or layer lines and would otherwise be
        // taken for members if they held an extension.
        if (line[0] == '#' || line[0] == '\'' || std::strchr(line, '=') || std::strncmp(line, "layer", 5) == 0)
            continue;
        const char* at = nullptr;
        for (const char* extension : kExtensions) {
            if ((at = std::strstr(line, extension)))
                break;
        }
        if (!at)
            continue;
        // The name runs to the first blank or control character after the extension's start.
        const char* end = at;
        while (*end && static_cast<unsigned char>(*end) > 32 && static_cast<unsigned char>(*end) < 128)
            ++end;
        // The name starts at the beginning of the line, so blanks before the extension belong to
        // it: "my slide.tiff 10 20" is found through ".tif", runs on to the next blank and gives
        // "my slide.tiff".
        names.push_back(platform::paths::fromWindowsPath(std::string(line, static_cast<size_t>(end - line))));
    }
    std::fclose(file);
    return true;
}

} // namespace

// ---- Shared steps ----

void cImageFileLocal::Progress::report(int32_t value) const
{
    // The value is a percentage when it comes from add, and a negative errno when a file step
    // reports a failure. The callback is optional.
    if (callback)
        callback(callerValue, value);
}

// One Progress is shared by all files of an operation, so `done` runs on from file to file. With a
// total of 524288, four full chunks report 25, 50, 75 and 100. A total of zero reports 100 instead
// of dividing by zero.
void cImageFileLocal::Progress::add(uint64_t bytes)
{
    done += bytes;
    report(total ? static_cast<int32_t>(done * 100 / total) : 100);
}

// Gives 0 for a null path, a missing file and anything that isn't a regular file, so callers can
// add it up without testing first. It can't tell these cases from an empty file.
uint64_t cImageFileLocal::sizeOfFile(const char* path)
{
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

// Follows symbolic links, unlike exists: a link to a folder counts as a folder.
bool cImageFileLocal::isFolder(const char* path)
{
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Tells whether `folder` already holds an entry with the source's file name. A folder that doesn't
// exist yet can't hold one, so the answer is false and the caller may create it.
bool cImageFileLocal::destinationExists(const char* source, const char* folder)
{
    if (!source || !folder || !isFolder(folder))
        return false;
    std::string target(folder);
    dropTrailingSeparator(target);
    return exists(target + "/" + nameOf(source));
}

// Counts the regular files directly inside, without dot names and without going into subfolders.
// That matches what moveCopyFolderFiles transfers, so a total taken from here is reached at 100
// percent.
uint64_t cImageFileLocal::folderSize(const char* folder)
{
    DIR* listing = folder ? opendir(folder) : nullptr;
    if (!listing)
        return 0;
    uint64_t total = 0;
    while (const dirent* item = readdir(listing)) {
        if (item->d_name[0] != '.')
            total += sizeOfFile((std::string(folder) + "/" + item->d_name).c_str());
    }
    closedir(listing);
    return total;
}

// Returns 0 on success. After a failed unlink, errno is left as it is for the caller's message.
int cImageFileLocal::deleteFile(const char* path)
{
    return path ? ::unlink(path) : -1;
}

// `target` may be the new file or an existing folder, which then receives the file under its old
// name. On a failed system call the reason stays in errno, and the callback gets it as a negative
// value unless the source is just missing.
bool cImageFileLocal::copyFileWithProgress(const char* source, const char* target, Progress& progress)
{
    if (!source || !target)
        return false;
    std::string to(target);
    if (isFolder(target)) {
        if (!std::strchr(source, '/'))
            return false;
        dropTrailingSeparator(to);
        to += "/" + nameOf(source);
    }
    const int in = ::open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        // A missing source is not announced to the callback; the caller learns of it from the
        // result and errno.
        if (errno != ENOENT)
            progress.report(-errno);
        return false;
    }
    struct stat st {};
    fstat(in, &st);
    // O_EXCL makes the open fail with EEXIST when the name is taken, which is also what entitles
    // the error path to delete the file. The copy gets the source's permission bits plus write for
    // the owner: a source with 0444 asks for 0644, before the umask.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (st.st_mode & 0777) | S_IWUSR);
    if (out < 0) {
        // Saved first, because close and the progress callback may change errno before the caller
        // reads it.
        const int error = errno;
        ::close(in);
        progress.report(-error);
        errno = error;
        return false;
    }
    // Common way out for errors once both files are open. The errno value is passed in by value,
    // so the calls made here can't disturb it, and it is set again at the end.
    auto fail = [&](int error) {
        ::close(in);
        ::close(out);
        ::unlink(to.c_str()); // ours: created exclusively above
        progress.report(-error);
        errno = error;
        return false;
    };
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // At least one byte is allocated, so an empty source is fine: the loop below is skipped and an
    // empty target remains. A 1000-byte file gets a 1000-byte buffer.
    std::unique_ptr<char[]> buffer(new char[std::max<size_t>(1, std::min<uint64_t>(size, kCopyChunk))]);
    const size_t chunk = std::min<uint64_t>(size, kCopyChunk);
    uint64_t copied = 0;
    while (copied < size) {
        const ssize_t got = ::read(in, buffer.get(), chunk);
        if (got < 0) {
            // A signal interrupted the read before it delivered data; that is no error, so it is
            // tried again.
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (got == 0)
            break; // the source became shorter while it was copied
        // write may take less than it was offered, so the rest is offered again until the whole
        // block is out.
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(out, buffer.get() + written, static_cast<size_t>(got - written));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errno);
            }
            written += n;
        }
        copied += static_cast<uint64_t>(got);
        progress.add(static_cast<uint64_t>(got));
    }
    ::close(in);
    if (::close(out) != 0)
        return fail(errno);
    return true;
}

// Tries a rename first, which moves no data, and copies only between file systems. `target` has to
// be the full new path: unlike in the copy, an existing folder here is a refusal.
bool cImageFileLocal::moveFileWithProgress(const char* source, const char* target, Progress& progress)
{
    if (!source || !target || std::strlen(source) < 2 || std::strlen(target) < 2)
        return false;
    // Tests readability before anything is done. As in the copy, a missing source returns false
    // without a report.
    if (::access(source, R_OK) != 0) {
        if (errno != ENOENT)
            progress.report(-errno);
        return false;
    }
    // Taken before the rename, as the source path no longer exists afterwards. A successful rename
    // then counts all its bytes in one step.
    const uint64_t size = sizeOfFile(source);
    if (renameNoReplace(source, target)) {
        progress.add(size);
        return true;
    }
    // EXDEV, a target on another file system, is the one error that copying can get around. The
    // rest, such as EEXIST, end the move here.
    if (errno != EXDEV) {
        progress.report(-errno);
        return false;
    }
    // Another file system: copy, then delete the source; a source that stays removes the copy.
    if (!copyFileWithProgress(source, target, progress))
        return false;
    if (deleteFile(source) != 0) {
        // Kept aside because removing the copy may overwrite errno, and the caller needs the
        // reason the source could not be deleted.
        const int error = errno;
        ::unlink(target);
        progress.report(-error);
        errno = error;
        return false;
    }
    return true;
}

// Handles the files directly inside `source`; `target` must exist already, as it isn't created
// here. The first failure ends the loop, and files transferred before it stay where they are.
bool cImageFileLocal::moveCopyFolderFiles(bool move, const char* source, const char* target, Progress& progress)
{
    DIR* listing = source ? opendir(source) : nullptr;
    if (!listing)
        return false;
    bool ok = true;
    while (const dirent* item = readdir(listing)) {
        // Skips "." and "..", and with them all other dot names, just as folderSize does.
        if (item->d_name[0] == '.')
            continue;
        const std::string from = std::string(source) + "/" + item->d_name;
        // Subfolders are not descended into and don't count as a failure.
        if (isFolder(from.c_str()))
            continue;
        const std::string to = std::string(target) + "/" + item->d_name;
        if (!(move ? moveFileWithProgress(from.c_str(), to.c_str(), progress)
                   : copyFileWithProgress(from.c_str(), to.c_str(), progress))) {
            ok = false;
            break;
        }
    }
    closedir(listing);
    // The result of rmdir is not looked at: a folder that can't be removed doesn't turn a
    // completed move into a failure.
    if (ok && move)
        ::rmdir(source); // stays when it still holds subfolders
    return ok;
}

// ---- Resolving a new path ----

namespace {

// Selects the verb in resolveTarget's error message; the path is resolved the same way for all
// three.
enum class Operation { Rename, Move, Copy };

// The new path as an absolute or slide-relative path with shortcuts resolved; false after a
// report (256 or 257).
bool resolveTarget(cClientContext& context, Operation operation, const std::string& slide, const char* given,
                   std::string& resolved)
{
    cMessenger& messenger = context.messenger;
    // A null path is treated like an empty one. resolveShortcuts works on this copy, so the error
    // message can still show the path as given.
    cString path(platform::paths::fromWindowsPath(given ? given : "").c_str());
    if (!resolveShortcuts(path)) {
        messenger.reportError(256, "File %s new path %s invalid, error=%d", slide.c_str(), given ? given : "", ENOENT);
        return false;
    }
    resolved = path.str();
    const bool absolute = !resolved.empty() && resolved[0] == '/';
    const bool slideAbsolute = !slide.empty() && slide[0] == '/';
    // A relative slide accepts only relative new paths. The reverse is allowed: the slide
    // "/data/s.tif" with "n.tif" is completed below.
    if (absolute && !slideAbsolute) {
        const char* verb = operation == Operation::Rename ? "rename" : operation == Operation::Move ? "move" : "copy";
        messenger.reportError(257, "Can't %s relative path %s to absolute %s", verb, slide.c_str(), resolved.c_str());
        return false;
    }
    // Relative means relative to the slide's folder, not to the current one: the slide "a/s.tif"
    // with "b/n.tif" gives "a/b/n.tif".
    if (!absolute)
        resolved = folderOf(slide) + resolved;
    return true;
}

} // namespace

void cImageFileLocal::closeFilesOnly(cClientContext& context)
{
    // Held until the method returns, so the level entries and handles don't change under the two
    // loops.
    const std::unique_lock<cLock> still = holdDescription();
    // The entries lie in a ring that starts at levelOrigin, and they are closed from the last to
    // the first. The count is lowered before the index is formed: origin 2 and count 3 close slots
    // 4, 3 and 2, each taken modulo kMaxLevelEntries.
    while (levelEntryCount > 0) {
        --levelEntryCount;
        closeFile(&context, (levelOrigin + levelEntryCount) % kMaxLevelEntries);
    }
    // Picks up handles that are still open in slots the level count no longer covers.
    for (int i = 0; i < kMaxLevelEntries; ++i) {
        if (handles_[i].any())
            closeFile(nullptr, i);
    }
}

// ---- Rename ----

bool cImageFileLocal::rename(cClientContext& context, const char* newPath)
{
    local::RouteScope scope(route_, context);
    cMessenger& messenger = context.messenger;
    closeFilesOnly(context);
    // Cleared before the first check and set only after success, so a caller finds it empty
    // whenever the rename was refused or failed.
    renamedPath = "";
    const std::string slide = platform::paths::fromWindowsPath(connection() ? connection()->path.str() : std::string());
    std::string target;
    if (!resolveTarget(context, Operation::Rename, slide, newPath, target))
        return false;
    // A rename can't cross file systems, so this is settled before any side file has moved. The
    // target need not exist, since deviceOf falls back to the nearest folder above it; an empty
    // slide folder is examined as ".".
    if (deviceOf(folderOf(slide).empty() ? "." : folderOf(slide)) != deviceOf(target)) {
        messenger.reportError(258, "Can't rename path %s to another device %s", slide.c_str(), target.c_str());
        return false;
    }
    // Only the rename refuses these sets; move and copy pass them to moveCopyVmsSet, which takes
    // the listed components along.
    if (endsWithNoCase(slide, ".vms")) {
        messenger.reportError(261, "Can't rename VMS files");
        return false;
    }
    dropTrailingSeparator(target);
    // An existing folder as target means "into this folder": "/data/out" becomes
    // "/data/out/s.tif". This has to come before the next test, so that naming the slide's own
    // folder is recognised as a rename to itself.
    if (isFolder(target.c_str()))
        target += "/" + nameOf(slide);
    if (target == slide) {
        messenger.reportError(258, "Can't rename a file to itself");
        return false;
    }
    // Reads errno, so it must be called directly after the failing step, or after errno was set by
    // hand. EEXIST gets a message of its own.
    auto failed = [&](const std::string& from, const std::string& to) {
        if (errno == EEXIST)
            messenger.reportError(258, "Rename error - output file already exists");
        else
            messenger.reportError(258, "Image file \"%s\" rename to \"%s\" failed, errno=%d", from.c_str(), to.c_str(),
                                  errno);
        return false;
    };

    if (endsWithNoCase(slide, ".mrxs")) {
        // The new path names the set; its ".mrxs" file and its data folder follow it.
        std::string set = target;
        // The new name may be given with or without the extension: "n" and "n.mrxs" both lead to
        // the file "n.mrxs" and the folder "n". The 5 is the length of ".mrxs".
        if (endsWithNoCase(set, ".mrxs"))
            set.resize(set.size() - 5);
        const std::string file = set + ".mrxs";
        const std::string folder = local::sideBase(slide);
        // The data folder is optional. Without an extension the base would not differ from the
        // slide path, so no folder is looked for then.
        const bool withFolder = local::hasExtension(slide) && isFolder(folder.c_str());
        // Both new names are tested before the first rename. The folder name matters only when
        // there is a folder to take it.
        if (exists(file) || (withFolder && exists(set))) {
            errno = EEXIST;
            return failed(slide, file);
        }
        if (!renameNoReplace(slide, file))
            return failed(slide, file);
        if (messenger.logging())
            messenger.log("mrxs file \"%s\" renamed to \"%s\"", slide.c_str(), file.c_str());
        if (withFolder && !renameNoReplace(folder, set))
            return failed(folder, set);
        if (messenger.logging())
            messenger.log("Image file \"%s\" renamed to \"%s\"", slide.c_str(), set.c_str());
        renamedPath = file.c_str();
        return true;
    }

    // Starts as the slide path; when checkPtmFolder accepts it, the variable is used as the tile
    // folder. That folder is renamed as a whole, so the files inside need no steps of their own.
    cString ptmFolder(slide.c_str());
    if (checkPtmFolder(ptmFolder, nullptr)) {
        if (!renameNoReplace(ptmFolder.str(), target))
            return failed(ptmFolder.str(), target);
        if (messenger.logging())
            messenger.log("Image file \"%s\" renamed to \"%s\"", ptmFolder.c_str(), target.c_str());
        renamedPath = target.c_str();
        return true;
    }

    // Refuse before anything moves when the slide or one of its side files would replace a file.
    const std::vector<SideMove> sides = existingSideFiles(slide, target);
    if (exists(target) || anyTargetExists(sides)) {
        messenger.reportError(258, "Rename error - output file already exists");
        return false;
    }
    // A side file that can't be renamed is just missing from the log; the result depends on the
    // slide's own rename, which comes last.
    for (const SideMove& side : sides) {
        if (renameNoReplace(side.from, side.to) && messenger.logging())
            messenger.log("%s \"%s\" renamed to \"%s\"", side.kind, side.from.c_str(), side.to.c_str());
    }
    if (!renameNoReplace(slide, target))
        return failed(slide, target);
    if (messenger.logging())
        messenger.log("Image file \"%s\" renamed to \"%s\"", slide.c_str(), target.c_str());
    renamedPath = target.c_str();
    return true;
}

// ---- Move and copy ----

bool cImageFileLocal::move(cClientContext& context, const char* destination, intptr_t callerValue,
                           ProgressCallback progress)
{
    local::RouteScope scope(route_, context);
    // Closed before the files move. copy leaves them open, since it only reads the source.
    closeFilesOnly(context);
    return moveOrCopy(context, true, destination, callerValue, progress);
}

bool cImageFileLocal::copy(cClientContext& context, const char* destination, intptr_t callerValue,
                           ProgressCallback progress)
{
    local::RouteScope scope(route_, context);
    return moveOrCopy(context, false, destination, callerValue, progress);
}

// `destination` is the folder to put the slide in, not its new file name. After the common checks,
// Ptm folders, ".vms" lists and ".mrxs" slides go to their own methods; any other slide is handled
// here with its side files.
bool cImageFileLocal::moveOrCopy(cClientContext& context, bool move, const char* destination, intptr_t callerValue,
                                 ProgressCallback progressCallback)
{
    cMessenger& messenger = context.messenger;
    const std::string slide = platform::paths::fromWindowsPath(connection() ? connection()->path.str() : std::string());
    std::string folder;
    if (!resolveTarget(context, move ? Operation::Move : Operation::Copy, slide, destination, folder))
        return false;
    dropTrailingSeparator(folder);
    // Catches the slide's own folder as well: copying "/data/s.tif" to "/data" finds "s.tif" there
    // and is refused. The later check of the side files doesn't include the slide, so this one
    // must stay.
    if (folder == slide || destinationExists(slide.c_str(), folder.c_str())) {
        messenger.reportError(283, move ? "Destination file already exists" : "Can't copy a file to itself");
        return false;
    }
    if (!exists(folder)) {
        std::error_code ec;
        // Creates the parents too. The error_code form doesn't throw; a folder that could not be
        // made shows up when the slide can't be placed in it.
        std::filesystem::create_directories(folder, ec);
    } else if (!isFolder(folder.c_str())) {
        messenger.reportError(284, "output folder name already specifies an existing file");
        return false;
    }
    const std::string target = folder + "/" + nameOf(slide);
    Progress progress;
    progress.callerValue = callerValue;
    progress.callback = progressCallback;
    const char* verb = move ? "moved" : "copied";

    // Tested before the extensions, since the folder decides here. The set keeps its folder name:
    // "/a/set" sent to "/b" arrives as "/b/set".
    cString ptmFolder(slide.c_str());
    if (checkPtmFolder(ptmFolder, nullptr))
        return moveCopyPtmFolder(move, context, ptmFolder.str(), folder + "/" + nameOf(ptmFolder.str()), progress);
    if (endsWithNoCase(slide, ".vms"))
        return moveCopyVmsSet(move, context, target, progress);
    if (endsWithNoCase(slide, ".mrxs"))
        return moveCopyMiraxSet(move, context, target, progress);

    const std::vector<SideMove> sides = existingSideFiles(slide, target);
    if (anyTargetExists(sides)) {
        messenger.reportError(283, "Destination file already exists");
        return false;
    }
    // The total has to be complete before the first step, otherwise the early percentages would be
    // too high.
    progress.total = sizeOfFile(slide.c_str());
    for (const SideMove& side : sides)
        progress.total += sizeOfFile(side.from.c_str());
    // A failed side file doesn't stop the operation. It is left out of the log, and its error
    // reaches the callback at most.
    for (const SideMove& side : sides) {
        const bool done = move ? moveFileWithProgress(side.from.c_str(), side.to.c_str(), progress)
                               : copyFileWithProgress(side.from.c_str(), side.to.c_str(), progress);
        if (done && messenger.logging())
            messenger.log("%s \"%s\" %s to \"%s\"", side.kind, side.from.c_str(), verb, side.to.c_str());
    }
    const bool done = move ? moveFileWithProgress(slide.c_str(), target.c_str(), progress)
                           : copyFileWithProgress(slide.c_str(), target.c_str(), progress);
    if (!done) {
        messenger.reportError(282, "Image file \"%s\" %s to \"%s\" failed, errno=%d", slide.c_str(),
                              move ? "move" : "copy", target.c_str(), errno);
        return false;
    }
    if (messenger.logging())
        messenger.log("Image file \"%s\" %s to \"%s\"", slide.c_str(), verb, target.c_str());
    return true;
}

bool cImageFileLocal::moveCopyMiraxSet(bool move, cClientContext& context, const std::string& target,
                                       Progress& progress)
{
    cMessenger& messenger = context.messenger;
    const std::string slide = platform::paths::fromWindowsPath(connection()->path.str());
    // The data folder is the path without its extension, so without one, file and folder would
    // have the same name.
    if (!local::hasExtension(slide) || !local::hasExtension(target))
        return false;
    const std::string folder = local::sideBase(slide);
    const std::string targetFolder = local::sideBase(target);
    progress.total = sizeOfFile(slide.c_str()) + folderSize(folder.c_str());
    auto failed = [&]() {
        messenger.reportError(282, "MRXS image file \"%s\" %s to \"%s\" failed, errno=%d", slide.c_str(),
                              move ? "move" : "copy", target.c_str(), errno);
        return false;
    };
    // The target folder has to be new, so two sets are never mixed in one folder. errno is set by
    // hand because the message below prints it.
    if (exists(target) || exists(targetFolder)) {
        errno = EEXIST;
        return failed();
    }
    if (!(move ? moveFileWithProgress(slide.c_str(), target.c_str(), progress)
               : copyFileWithProgress(slide.c_str(), target.c_str(), progress)))
        return failed();
    std::error_code ec;
    // Made after the slide file has arrived, so a refusal above leaves no empty folder behind.
    // moveCopyFolderFiles expects it to exist.
    std::filesystem::create_directories(targetFolder, ec);
    if (isFolder(folder.c_str()) && !moveCopyFolderFiles(move, folder.c_str(), targetFolder.c_str(), progress))
        return failed();
    if (messenger.logging())
        messenger.log("MRXS image file \"%s\" %s to \"%s\"", slide.c_str(), move ? "moved" : "copied", target.c_str());
    return true;
}

// Reads the list, then checks the number of names, their location and the free targets, all before
// the first folder or file is created. The list itself goes first, followed by its components.
bool cImageFileLocal::moveCopyVmsSet(bool move, cClientContext& context, const std::string& target,
                                     Progress& progress)
{
    cMessenger& messenger = context.messenger;
    const std::string slide = platform::paths::fromWindowsPath(connection()->path.str());
    const std::string folder = folderOf(slide);
    const char* verb = move ? "move" : "copy";
    std::vector<std::string> components;
    int error = 0;
    if (!readVmsComponents(slide, components, error)) {
        messenger.reportError(282, "VMS image file \"%s\" %s to \"%s\" failed, errno=%d", slide.c_str(), verb,
                              target.c_str(), error);
        return false;
    }
    if (static_cast<int>(components.size()) > kMaxVmsComponents) {
        messenger.reportError(282, "PTM image file \"%s\" contains to many component files", slide.c_str());
        return false;
    }
    auto failed = [&](int number) {
        messenger.reportError(282, "PTM image file \"%s\" %s to \"%s\" failed, errno=%d", slide.c_str(), verb,
                              target.c_str(), number);
        return false;
    };
    // The names come from the list's text and are appended to both folders below, so one with ".."
    // could otherwise read or write elsewhere. EACCES is the number shown for it.
    for (const std::string& name : components)
        if (!staysInFolder(name))
            return failed(EACCES);
    const std::string targetFolder = folderOf(target);
    if (targetFolder.empty())
        return false;
    progress.total = sizeOfFile(slide.c_str());
    for (const std::string& name : components) {
        // A component that doesn't exist adds nothing here; it ends the operation later, when its
        // own step fails.
        progress.total += sizeOfFile((folder + name).c_str());
        if (exists(targetFolder + name))
            return failed(EEXIST);
    }
    std::error_code ec;
    std::filesystem::create_directories(targetFolder, ec);
    auto step = [&](const std::string& from, const std::string& to) {
        return move ? moveFileWithProgress(from.c_str(), to.c_str(), progress)
                    : copyFileWithProgress(from.c_str(), to.c_str(), progress);
    };
    if (!step(slide, targetFolder + nameOf(slide)))
        return failed(errno);
    for (const std::string& name : components) {
        // A component may lie in a subfolder: "tiles/a.jpg" needs "tiles" below the target folder
        // before it can be placed. A folder that exists already is no error.
        std::filesystem::create_directories(folderOf(targetFolder + name), ec);
        // The fallback keeps the message from showing errno 0 when a step failed without setting
        // it.
        if (!step(folder + name, targetFolder + name))
            return failed(errno ? errno : ENOENT);
    }
    if (messenger.logging())
        messenger.log("VMS Image file \"%s\" %s to \"%s\"", slide.c_str(), move ? "moved" : "copied", target.c_str());
    return true;
}

bool cImageFileLocal::moveCopyPtmFolder(bool move, cClientContext& context, const std::string& folder,
                                        const std::string& target, Progress& progress)
{
    cMessenger& messenger = context.messenger;
    progress.total = folderSize(folder.c_str());
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    // Either file marks the target as holding a scan already, so it is refused. A folder without
    // them is accepted, and a single file with a taken name is then refused by its own copy or
    // rename.
    if (local::findSideFile(target + "/slidescan.ini") || local::findSideFile(target + "/finalscan.ini")) {
        messenger.reportError(283, "Can't move a file to itself");
        return false;
    }
    if (!moveCopyFolderFiles(move, folder.c_str(), target.c_str(), progress)) {
        messenger.reportError(282, "PTM image file \"%s\" %s to \"%s\" failed, errno=%d", folder.c_str(),
                              move ? "move" : "copy", target.c_str(), errno);
        return false;
    }
    if (messenger.logging())
        messenger.log("PTM image file \"%s\" %s to \"%s\"", folder.c_str(), move ? "moved" : "copied", target.c_str());
    return true;
}

// ---- Remove ----

bool cImageFileLocal::remove(cClientContext& context)
{
    local::RouteScope scope(route_, context);
    cMessenger& messenger = context.messenger;
    // Removal closes everything, not just the files as rename and move do with closeFilesOnly.
    closeAll(&context);
    const std::string slide = platform::paths::fromWindowsPath(connection() ? connection()->path.str() : std::string());

    cString ptmFolder(slide.c_str());
    if (checkPtmFolder(ptmFolder, nullptr)) {
        // rmdir accepts only an empty folder, so the contents go first; if emptying fails, rmdir
        // isn't tried.
        if (!emptyFolder(ptmFolder.c_str()) || ::rmdir(ptmFolder.c_str()) != 0) {
            messenger.reportError(272, "PTM directory %s delete failed, error=%d", ptmFolder.c_str(), errno);
            return false;
        }
        if (messenger.logging())
            messenger.log("Image file \"%s\" deleted", ptmFolder.c_str());
        return true;
    }

    // The components of a list are read, and checked to lie beside it, before anything goes.
    const bool composite = endsWithNoCase(slide, ".ktc");
    const bool vms = endsWithNoCase(slide, ".vms");
    std::vector<std::string> components;
    if (composite || vms) {
        int error = 0;
        if (!(composite ? readCompositeComponents(slide, components, error)
                        : readVmsComponents(slide, components, error))) {
            messenger.reportError(254, "File \"%s\" open failed, errno=%d", slide.c_str(), error);
            return false;
        }
        for (const std::string& name : components) {
            if (!staysInFolder(name)) {
                messenger.reportError(254, "File \"%s\" names a component outside its folder: %s", slide.c_str(),
                                      name.c_str());
                return false;
            }
        }
    }

    // The slide serves as its own target here because only the found paths are used. A side file
    // that can't be deleted doesn't stop the removal.
    for (const SideMove& side : existingSideFiles(slide, slide)) {
        if (deleteFile(side.from.c_str()) == 0 && messenger.logging())
            messenger.log("%s \"%s\" deleted", side.kind, side.from.c_str());
    }
    const std::string folder = folderOf(slide);
    // The names are in memory by now, and the list file itself is deleted last. A component that
    // is missing or can't be deleted is passed over without a log line.
    for (const std::string& name : components) {
        const std::string path = folder + name;
        if (deleteFile(path.c_str()) == 0 && messenger.logging())
            messenger.log(composite ? "Composite component \"%s\" deleted" : "VMS Composite component \"%s\" deleted",
                          path.c_str());
    }

    // A Mirax set can be opened through its ".mrxs" file or through the "Slidedat.ini" in its data
    // folder; each leads to the other part.
    const bool byIni = endsWithNoCase(slide, "slidedat.ini");
    if (byIni || endsWithNoCase(slide, ".mrxs")) {
        std::string dataFolder;
        if (byIni) {
            dataFolder = folderOf(slide);
            // The slash has to go before the extension is added: for "/d/s/Slidedat.ini" the
            // folder is "/d/s" and the slide file "/d/s.mrxs", not "/d/s/.mrxs".
            dropTrailingSeparator(dataFolder);
            const std::string file = dataFolder + ".mrxs";
            if (deleteFile(file.c_str()) == 0 && messenger.logging())
                messenger.log("MRXS Composite component \"%s\" deleted", file.c_str());
        } else {
            // Deleted before the data folder, so when this fails the folder is still complete.
            if (deleteFile(slide.c_str()) != 0) {
                messenger.reportError(255, "Image file \"%s\" delete failed, errno=%d", slide.c_str(), errno);
                return false;
            }
            if (messenger.logging())
                messenger.log("Image file \"%s\" deleted", slide.c_str());
            dataFolder = local::sideBase(slide);
        }
        // Only the slide's own data folder (the one holding its "Slidedat.ini") is emptied.
        if (!isFolder(dataFolder.c_str()) || !local::findSideFile(dataFolder + "/Slidedat.ini"))
            return true;
        // When the set was opened through "Slidedat.ini", that file goes here with the rest of the
        // folder, which is why it has no delete of its own.
        if (!emptyFolder(dataFolder.c_str()) || ::rmdir(dataFolder.c_str()) != 0) {
            messenger.reportError(281, "MRXS directory %s delete failed, error=%d", slide.c_str(), errno);
            return false;
        }
        return true;
    }

    // Reached by plain slides and by ".ktc" and ".vms" lists. This last delete alone decides the
    // result, whatever happened to side files and components.
    if (deleteFile(slide.c_str()) != 0) {
        messenger.reportError(255, "Image file \"%s\" delete failed, errno=%d", slide.c_str(), errno);
        return false;
    }
    if (messenger.logging())
        messenger.log("Image file \"%s\" deleted", slide.c_str());
    return true;
}
