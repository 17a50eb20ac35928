// The directory listing of the image access client: one folder of slides at a time.
#include "client/cKov.h"

#include "file/cImageDir.h"
#include "remote/cRemoteConnection.h"

// Holds one folder listing at a time, made of a connection and the directory object loaded through
// it. OpenDirectory drops the former pair, connects and loads, and UpdateDirectory reloads the
// same object over the same connection. A failed load in either ends in CloseDirectory, so no
// half-loaded listing stays behind. The getters read from the current pair and answer with fixed
// defaults when there is none.
int cKov::OpenDirectory(const char* path, bool composite, bool offsetImages, bool probeFolders)
{
    context.messenger.clearError();
    // Comes before the null test, so a null path also closes the current listing.
    CloseDirectory();
    if (!path)
        return -1;
    dirConnection = std::make_unique<cRemoteConnection>();
    if (!dirConnection->parseUrl(context, path))
        return -1; // the connection goes with the next close
    if (context.messenger.logging())
        logLine("Opening directory: %s...", maskAccessToken(path).c_str());
    if (dirConnection->connect(context)) {
        // The listing gets a raw pointer to the connection, which dirConnection goes on owning.
        directory = cImageDir::create(dirConnection.get());
        if (directory && directory->load(context, false, composite, offsetImages, probeFolders)) {
            if (context.messenger.logging())
                logLine("Directory %s loaded (c=%d o=%d s=%d), %d entries",
                        maskAccessToken(dirConnection->path.str()).c_str(), composite, offsetImages,
                        probeFolders, directory->count());
            // Recorded only after a successful load: a failed open leaves the values of the last
            // one that worked.
            dirOpenedPath = path;
            dirComposite = composite;
            dirOffsetImages = offsetImages;
            dirProbeFolders = probeFolders;
            // An empty folder gives 0, so only a negative result means failure.
            return directory->count();
        }
    }
    CloseDirectory();
    return -1;
}

// Reloads in place, with load's second argument true where OpenDirectory passes false. A failure
// closes the listing instead of keeping the old entries, so the next update returns -1 until
// OpenDirectory succeeds again.
int cKov::UpdateDirectory(bool composite, bool offsetImages, bool probeFolders)
{
    if (!dirConnection || !directory) {
        if (context.messenger.logging())
            logLine("Directory update requested but no directory loaded");
        return -1;
    }
    if (!directory->load(context, true, composite, offsetImages, probeFolders)) {
        CloseDirectory();
        return -1;
    }
    if (context.messenger.logging())
        logLine("Directory %s updated (c=%d o=%d s=%d), %d entries",
                maskAccessToken(dirConnection->path.str()).c_str(), composite, offsetImages,
                probeFolders, directory->count());
    return directory->count();
}

void cKov::CloseDirectory()
{
    // Taken before the reset, so that closing with no listing loaded, as the first OpenDirectory
    // does, logs nothing.
    const bool wasOpen = directory != nullptr;
    // The listing goes first because it was created with a pointer to the connection.
    directory.reset();
    dirConnection.reset();
    if (wasOpen && context.messenger.logging())
        logLine("Directory closed");
}

// Both are tested because a path that fails to parse leaves a connection without a listing. The
// text belongs to the connection, so copy it before the next open or close.
const char* cKov::GetDirPath() const { return dirConnection && directory ? dirConnection->path.c_str() : nullptr; }

const char* cKov::GetDirServerName() const
{
    return dirConnection && directory ? dirConnection->host.c_str() : nullptr;
}

int cKov::GetDirServerPort() const { return dirConnection && directory ? dirConnection->port : 0; }

const char* cKov::GetDirTitle() const { return directory ? directory->title().c_str() : nullptr; }

int cKov::GetDirEntryCount() const { return directory ? directory->count() : 0; }

namespace {

// Turns a missing listing into a null entry, so each getter needs a single test for both cases.
const cImageDirEntry* entryOf(const cImageDir* directory, int index)
{
    return directory ? directory->entry(index) : nullptr;
}

} // namespace

int cKov::GetDirEntType(int index) const
{
    const cImageDirEntry* e = entryOf(directory.get(), index);
    // A missing entry reads as type 1, the same as a real entry of that type.
    return e ? e->type : 1;
}

const char* cKov::GetDirEntName(int index) const
{
    const cImageDirEntry* e = entryOf(directory.get(), index);
    // Points into the entry's own string; copy it if it must outlast an update or close.
    return e ? e->name.c_str() : nullptr;
}

float cKov::GetDirEntSize(int index) const
{
    const cImageDirEntry* e = entryOf(directory.get(), index);
    return e ? e->size : 0.0f;
}

int cKov::GetDirEntWidth(int index) const
{
    const cImageDirEntry* e = entryOf(directory.get(), index);
    return e ? e->width : 0;
}

int cKov::GetDirEntHeight(int index) const
{
    const cImageDirEntry* e = entryOf(directory.get(), index);
    return e ? e->height : 0;
}

int cKov::GetDirEntDepth(int index) const
{
    const cImageDirEntry* e = entryOf(directory.get(), index);
    return e ? e->depth : 0;
}

int cKov::GetDirEntTileWidth(int index) const
{
    const cImageDirEntry* e = entryOf(directory.get(), index);
    return e ? e->tileWidth : 0;
}

int cKov::GetDirEntTileHeight(int index) const
{
    const cImageDirEntry* e = entryOf(directory.get(), index);
    return e ? e->tileHeight : 0;
}

const char* cKov::GetDirEntTitle(int index) const
{
    const cImageDirEntry* e = entryOf(directory.get(), index);
    return e ? e->title.c_str() : nullptr;
}

const char* cKov::GetDirEntDesc(int index) const
{
    const cImageDirEntry* e = entryOf(directory.get(), index);
    return e ? e->description.c_str() : nullptr;
}

bool cKov::GetDirEntThumbnail(int index, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height)
{
    // Without a listing the call stops at the first test and leaves pixels, width and height
    // untouched.
    return directory && directory->getEntryThumbnail(context, index, pixels, width, height);
}

bool cKov::GetDirEntMacro(int index, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height)
{
    return directory && directory->getEntryMacro(context, index, pixels, width, height);
}

bool cKov::GetDirEntLabel(int index, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height)
{
    return directory && directory->getEntryLabel(context, index, pixels, width, height);
}
