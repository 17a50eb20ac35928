/*
 * Picks the local or remote directory listing for a connection, serves the pictures of listed
 * entries and puts the listing in order. The three public picture calls share one routine that
 * points the connection at the entry, opens it as an image file and asks that for the picture. The
 * connection's path is therefore changed while a picture is being read and put back afterwards.
 * Sorting also drops the side files that directly follow their main file, so indexes taken before
 * a sort may no longer fit.
 */
#include "file/cImageDir.h"

#include "file/cImageDirLocal.h"
#include "file/cImageDirRemote.h"
#include "file/cImageFile.h"
#include "remote/cRemoteConnection.h"

#include "platform/Text.h"

#include <algorithm>
#include <string>

std::unique_ptr<cImageDir> cImageDir::create(cRemoteConnection* connection)
{
    if (!connection)
        return nullptr;
    if (connection->remote)
        return std::make_unique<cImageDirRemote>(connection);
    return std::make_unique<cImageDirLocal>(connection);
}

cImageDir::cImageDir(cRemoteConnection* connection) : connection_(connection) {}

cImageDir::~cImageDir() = default;

void cImageDir::clear()
{
    entries_.clear();
    title_ = "";
}

// The pointer refers into `entries_`, so clearing or sorting the list invalidates it. An index
// outside the list, or any index into an empty one, gives null.
const cImageDirEntry* cImageDir::entry(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return &entries_[static_cast<size_t>(index)];
}

bool cImageDir::getEntryThumbnail(cClientContext& context, int index, std::unique_ptr<uint8_t[]>& pixels, int& width,
                                  int& height)
{
    return getEntryPicture(context, index, Picture::Thumbnail, pixels, width, height);
}

bool cImageDir::getEntryMacro(cClientContext& context, int index, std::unique_ptr<uint8_t[]>& pixels, int& width,
                              int& height)
{
    return getEntryPicture(context, index, Picture::Macro, pixels, width, height);
}

bool cImageDir::getEntryLabel(cClientContext& context, int index, std::unique_ptr<uint8_t[]>& pixels, int& width,
                              int& height)
{
    return getEntryPicture(context, index, Picture::Label, pixels, width, height);
}

bool cImageDir::getEntryPicture(cClientContext& context, int index, Picture picture, std::unique_ptr<uint8_t[]>& pixels,
                                int& width, int& height)
{
    const cImageDirEntry* item = entry(index);
    // Entries whose type is below `kSlide` have no pictures; refusing here leaves the outputs and
    // the connection's path untouched.
    if (!item || item->type < cImageDirEntry::kSlide || !connection_)
        return false;
    // The entry is addressed through the folder's own connection, its path extended for the call.
    const cString folder = connection_->path;
    std::string path = folder.str();
    // A separator is added only when missing: "/slides" and "/slides/" both give "/slides/a.ktc"
    // for the entry "a.ktc".
    if (path.empty() || path.back() != '/')
        path += '/';
    path += item->name.str();
    connection_->path = path.c_str();
    bool result = false;
    if (auto file = cImageFile::create(connection_)) {
        switch (picture) {
        case Picture::Thumbnail:
            result = file->getThumbnail(context, pixels, width, height);
            break;
        case Picture::Macro:
            result = file->getMacro(context, pixels, width, height);
            break;
        case Picture::Label:
            result = file->getLabel(context, pixels, width, height);
            break;
        }
    }
    // The image file is already destroyed here, so it saw the entry's path for its whole life;
    // without this step the next lookup would extend the entry's path instead of the folder's.
    connection_->path = folder;
    return result;
}

namespace {

// The side-file names of an entry, lower-cased: the pictures stored beside a composite and the
// thumbnail stored beside a JPEG picture.
std::vector<std::string> sideFileNames(const std::string& lowerName)
{
    // The size test comes first because the subtraction would wrap around for a name shorter than
    // the suffix.
    const auto endsWith = [&](const char* suffix) {
        const std::string s(suffix);
        return lowerName.size() >= s.size() && lowerName.compare(lowerName.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith(".ktc")) {
        const std::string base = lowerName.substr(0, lowerName.size() - 4);
        return {base + "t.tif", base + "l.tif", base + "m.tif"};
    }
    if (endsWith(".jpg")) {
        const std::string base = lowerName.substr(0, lowerName.size() - 4);
        return {base + "t.jpg"};
    }
    return {};
}

} // namespace

void cImageDir::sortEntries()
{
    // Stable, so the order equals that of an insertion sort.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
        keys.emplace_back(platform::asciiLower(entries_[i].name.view()), i);
    // Orders by type, then by lower-cased name. The types are read through the original indexes,
    // so `entries_` must stay unmoved until the sort is done.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int typeA = entries_[a.second].type;
        const int typeB = entries_[b.second].type;
        if (typeA != typeB)
            return typeA < typeB;
        return a.first < b.first;
    });

    std::vector<cImageDirEntry> sorted;
    sorted.reserve(entries_.size());
    std::vector<std::string> sortedKeys;
    sortedKeys.reserve(entries_.size());
    for (const auto& [key, index] : keys) {
        if (!sorted.empty()) {
            // Compares with the last kept entry, which a dropped one does not replace: after
            // "a.ktc", the names "al.tif", "am.tif" and "at.tif" all go.
            const auto sides = sideFileNames(sortedKeys.back());
            if (std::find(sides.begin(), sides.end(), key) != sides.end())
                continue; // a side file of the entry before it
        }
        sorted.push_back(std::move(entries_[index]));
        sortedKeys.push_back(key);
    }
    entries_ = std::move(sorted);
}
