#include "file/cImageDirLocal.h"

#include "base/ShortcutResolver.h"
#include "file/cImageFile.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include "platform/Paths.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr const char* kTitleFile = "desc.txt";
// A slide small enough to serve as its own thumbnail.
constexpr double kOwnThumbnailWidth = 6400.0 * 4.0 / 3.0;
constexpr int kOwnThumbnailHeight = 6400;

bool endsWithNoCase(const std::string& name, const char* suffix)
{
    return cString(name.c_str()).endsWithNoCase(suffix);
}

// The first line of the folder's title file (line end kept), or nothing when it does not open.
bool readFirstLine(const std::string& folder, cString& line)
{
    const auto file = platform::paths::findFileNoCase(folder, kTitleFile);
    if (!file)
        return false;
    std::FILE* stream = std::fopen(file->c_str(), "r");
    if (!stream)
        return false;
    char buffer[2048];
    if (std::fgets(buffer, sizeof buffer, stream))
        line = buffer;
    std::fclose(stream);
    return true;
}

enum class Kind { Skip, Plain, Composite, Always };

Kind fileKind(const std::string& name)
{
    for (const char* suffix : {".kvd", ".jp2", ".jpg", ".jpeg", ".ndpi", ".vms", ".vmu", ".mrxs", ".kzq"}) {
        if (endsWithNoCase(name, suffix))
            return Kind::Always;
    }
    if (endsWithNoCase(name, ".tif") || endsWithNoCase(name, ".tiff"))
        return Kind::Plain;
    if (endsWithNoCase(name, ".ktc"))
        return Kind::Composite;
    return Kind::Skip;
}

enum class Described { NoConnection, Failed, Done };

// Opens `path` through a connection of its own and asks its description. The connection and the
// file live only for the call.
Described describe(cClientContext& context, const std::string& path, cImageDirEntry& entry)
{
    cRemoteConnection connection;
    if (!connection.parseUrl(context, path.c_str()) || !connection.connect(context))
        return Described::NoConnection;
    auto file = cImageFile::create(&connection);
    if (!file)
        return Described::Failed;
    float fileSize = 0.0f;
    const bool described =
        file->getInfo(context, &entry.width, &entry.height, &entry.depth, &entry.tileWidth, &entry.tileHeight, &fileSize,
                      &entry.compressionType, &entry.quality, nullptr, &entry.hasThumbnail, &entry.hasMacro,
                      &entry.hasLabel, &entry.title, &entry.description);
    if (!described)
        return Described::Failed;
    entry.size = fileSize;
    return Described::Done;
}

} // namespace

cImageDirLocal::cImageDirLocal(cRemoteConnection* connection) : cImageDir(connection) {}

cImageDirLocal::~cImageDirLocal() = default;

std::string cImageDirLocal::folderPath() const
{
    std::string folder = connection_ ? platform::paths::fromWindowsPath(connection_->path.str()) : std::string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool cImageDirLocal::load(cClientContext& context, bool update, bool composite, bool offsetImages, bool probeFolders)
{
    cMessenger& messenger = context.messenger;
    const std::string folder = folderPath();
    if (messenger.logging())
        messenger.log("--- Loading local directory: %s (u=%d c=%d o=%d)", folder.c_str(), update ? 1 : 0,
                      composite ? 1 : 0, offsetImages ? 1 : 0);

    // Known entries are reused by name (ignoring case) on an update.
    std::map<std::string, cImageDirEntry> known;
    if (update) {
        for (auto& old : entries_)
            known.emplace(platform::asciiLower(old.name.view()), std::move(old));
        entries_.clear();
    } else {
        clear();
    }
    readFirstLine(folder, title_);

    DIR* listing = opendir(folder.c_str());
    if (!listing) {
        messenger.reportError(118, "Directory %s open failed, error=%d", folder.c_str(), errno);
        return false;
    }
    while (count() < kMaxEntries) {
        const dirent* item = readdir(listing);
        if (!item)
            break;
        std::string name = item->d_name;
        if (name.empty() || name[0] == '.')
            continue;

        std::string path = folder + name;
        if (endsWithNoCase(name, ".lnk")) {
            cString target;
            if (!resolveShortcuts(path.c_str(), target))
                continue;
            path = target.str();
            name.resize(name.size() - 4);
        }
        struct stat attributes {};
        if (stat(path.c_str(), &attributes) != 0)
            continue;
        const float size = static_cast<float>(attributes.st_size);
        const bool isFolder = S_ISDIR(attributes.st_mode);

        if (update) {
            auto found = known.find(platform::asciiLower(name));
            if (found != known.end()) {
                entries_.push_back(std::move(found->second));
                known.erase(found);
                continue;
            }
        }

        cImageDirEntry entry;
        if (isFolder) {
            bool opened = false;
            if (probeFolders) {
                const Described result = describe(context, path, entry);
                if (result == Described::NoConnection)
                    continue;
                opened = result == Described::Done;
            }
            if (opened) {
                entry.type = cImageDirEntry::kSlideFolder;
            } else {
                entry = cImageDirEntry();
                entry.type = cImageDirEntry::kFolder;
                readFirstLine(path, entry.title);
                entry.size = size;
            }
        } else {
            const Kind kind = fileKind(name);
            if (kind == Kind::Skip || (kind == Kind::Plain && composite) || (kind == Kind::Composite && !composite))
                continue;
            // Unreadable files are only logged: the listing goes on without them.
            messenger.setErrorCallbackEnabled(false);
            const bool described = describe(context, path, entry) == Described::Done;
            messenger.setErrorCallbackEnabled(true);
            if (!described)
                continue;
            if (!offsetImages && (entry.description.matches("*OffsetX*") || entry.description.matches("*ZStack*")))
                continue;
            if (!entry.hasThumbnail && entry.width <= kOwnThumbnailWidth && entry.height <= kOwnThumbnailHeight)
                entry.hasThumbnail = true;
            entry.type = cImageDirEntry::kSlide;
        }
        entry.name = name.c_str();
        entries_.push_back(std::move(entry));
    }
    closedir(listing);

    sortEntries();
    if (messenger.logging())
        messenger.log("--- Local directory loaded, %d entries", count());
    return true;
}

bool cImageDirLocal::setTitle(cClientContext& context, const char* text)
{
    cMessenger& messenger = context.messenger;
    const std::string folder = folderPath();
    const auto existing = platform::paths::findFileNoCase(folder, kTitleFile);
    const std::string file = existing ? existing->string() : folder + kTitleFile;
    if (!text) {
        if (title_.isEmpty())
            return true;
        if (std::remove(file.c_str()) != 0 && errno != ENOENT) {
            messenger.reportError(271, "Title file remove failed: %s, errno=%d", file.c_str(), errno);
            return false;
        }
        title_ = "";
        return true;
    }
    using std::filesystem::perms;
    if (!platform::paths::writeFileAtomic(file, text,
                                          perms::owner_read | perms::owner_write | perms::group_read | perms::others_read)) {
        messenger.reportError(270, "Title file open failed: %s, errno=%d", file.c_str(), errno);
        return false;
    }
    title_ = text;
    if (messenger.logging())
        messenger.log("--- Title updated: \"%s\"", text);
    return true;
}
