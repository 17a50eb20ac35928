// Directory browsing: the main client lists a local folder or a folder on an image server and
// describes each entry; the control passes its answers on. Also pictures and attributes of an
// image file that is not open.
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "imagelib/client/cKov.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

// The error of a screen below 24 bits per pixel when a directory is asked for.
constexpr int kErrorDirectoryScreenDepth = 1002;

// The listing options the control always asks for: composite images, no offset images,
// probe sub-folders.
constexpr bool kComposite = true;
constexpr bool kOffsetImages = false;
constexpr bool kProbeFolders = true;

// Title and description of an unopened file are cut to this many characters; the client's
// texts are UTF-8, so its buffers take the longest encoding of that many.
constexpr qsizetype kAttributeTextCharacters = 255;
constexpr size_t kAttributeTextSize = kAttributeTextCharacters * 4 + 1;

// The first `limit` characters of a client text (a character outside the basic plane counts
// once and is never split).
QString cutText(const char* text, qsizetype limit)
{
    const QString whole = QString::fromUtf8(text);
    qsizetype units = 0;
    for (qsizetype characters = 0; units < whole.size() && characters < limit; ++characters)
        units += whole.at(units).isHighSurrogate() && units + 1 < whole.size() ? 2 : 1;
    return whole.left(units);
}

QString textOf(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

int16_t narrow(int value)
{
    return static_cast<int16_t>(value);
}

} // namespace

int16_t CViewportCtrl::Directory(const QString& DirPath)
{
    {
        std::lock_guard guard(errorLock_);
        errorCode_ = 0;
    }
    if (screenDepth() < 24) {
        SetError(kErrorDirectoryScreenDepth, "%s", kScreenDepthText);
        return -1;
    }
    const std::string path = DirPath.toStdString();
    const int count = mainClient_->OpenDirectory(path.c_str(), kComposite, kOffsetImages, kProbeFolders);
    return count < 0 ? int16_t(-1) : narrow(count);
}

int16_t CViewportCtrl::DirUpdate()
{
    {
        std::lock_guard guard(errorLock_);
        errorCode_ = 0;
    }
    const int count = mainClient_->UpdateDirectory(kComposite, kOffsetImages, kProbeFolders);
    return count < 0 ? int16_t(-1) : narrow(count);
}

QString CViewportCtrl::DirPath() const
{
    return textOf(mainClient_->GetDirPath());
}

QString CViewportCtrl::DirServerName() const
{
    return textOf(mainClient_->GetDirServerName());
}

int16_t CViewportCtrl::DirServerPort() const
{
    return narrow(mainClient_->GetDirServerPort());
}

QString CViewportCtrl::DirTitle() const
{
    return textOf(mainClient_->GetDirTitle());
}

// The client answers 0 or no text for an index outside the list, so a script cannot read past it.

QString CViewportCtrl::DirEntName(int16_t Index) const
{
    return textOf(mainClient_->GetDirEntName(Index));
}

int16_t CViewportCtrl::DirEntType(int16_t Index) const
{
    return narrow(mainClient_->GetDirEntType(Index));
}

float CViewportCtrl::DirEntSize(int16_t Index) const
{
    return mainClient_->GetDirEntSize(Index);
}

int32_t CViewportCtrl::DirEntWidth(int16_t Index) const
{
    return mainClient_->GetDirEntWidth(Index);
}

int32_t CViewportCtrl::DirEntHeight(int16_t Index) const
{
    return mainClient_->GetDirEntHeight(Index);
}

int32_t CViewportCtrl::DirEntImageDepth(int16_t Index) const
{
    return mainClient_->GetDirEntDepth(Index);
}

int16_t CViewportCtrl::DirEntTileWidth(int16_t Index) const
{
    return narrow(mainClient_->GetDirEntTileWidth(Index));
}

int16_t CViewportCtrl::DirEntTileHeight(int16_t Index) const
{
    return narrow(mainClient_->GetDirEntTileHeight(Index));
}

QString CViewportCtrl::DirEntTitle(int16_t Index) const
{
    return textOf(mainClient_->GetDirEntTitle(Index));
}

QString CViewportCtrl::DirEntDesc(int16_t Index) const
{
    return textOf(mainClient_->GetDirEntDesc(Index));
}

namespace {

using EntryPicture = bool (cKov::*)(int, std::unique_ptr<uint8_t[]>&, int&, int&);

QImage entryPicture(cKov& client, EntryPicture get, int16_t index, int32_t width, int32_t height)
{
    if (index < 0 || index >= client.GetDirEntryCount())
        return QImage();
    std::unique_ptr<uint8_t[]> pixels;
    int w = width;
    int h = height;
    if (!(client.*get)(index, pixels, w, h))
        return QImage();
    return CViewportCtrl::PictureFromRGB(std::move(pixels), w, h);
}

using FilePicture = bool (cKov::*)(const char*, std::unique_ptr<uint8_t[]>&, int&, int&);

QImage filePicture(cKov& client, FilePicture get, const QString& filepath, int32_t width, int32_t height)
{
    const std::string path = filepath.toStdString();
    std::unique_ptr<uint8_t[]> pixels;
    int w = width;
    int h = height;
    if (!(client.*get)(path.c_str(), pixels, w, h))
        return QImage();
    return CViewportCtrl::PictureFromRGB(std::move(pixels), w, h);
}

} // namespace

QImage CViewportCtrl::DirEntThumbnail(int16_t Index, int32_t width, int32_t height) const
{
    return entryPicture(*mainClient_, &cKov::GetDirEntThumbnail, Index, width, height);
}

QImage CViewportCtrl::DirEntLabel(int16_t Index, int32_t width, int32_t height) const
{
    return entryPicture(*mainClient_, &cKov::GetDirEntLabel, Index, width, height);
}

QImage CViewportCtrl::DirEntMacro(int16_t Index, int32_t width, int32_t height) const
{
    return entryPicture(*mainClient_, &cKov::GetDirEntMacro, Index, width, height);
}

QImage CViewportCtrl::ImageThumbnail(const QString& filepath, int32_t width, int32_t height) const
{
    return filePicture(*mainClient_, &cKov::ImageThumbnail, filepath, width, height);
}

QImage CViewportCtrl::ImageLabel(const QString& filepath, int32_t width, int32_t height) const
{
    return filePicture(*mainClient_, &cKov::ImageLabel, filepath, width, height);
}

bool CViewportCtrl::ImageAttributes(const QString& filepath, int32_t& width, int32_t& height, int32_t& TileWidth,
                                    int32_t& TileHeight, QString& Title, QString& Description)
{
    const std::string path = filepath.toStdString();
    // The client writes the numbers it learns straight into the caller's: what it never reached
    // (a file that is not there) stays as the caller had it.
    int w = width, h = height, tw = TileWidth, th = TileHeight;
    std::array<char, kAttributeTextSize> title{};
    std::array<char, kAttributeTextSize> description{};
    const bool ok = mainClient_->ImageAttributes(path.c_str(), &w, &h, &tw, &th, title.data(), title.size(),
                                                 description.data(), description.size());
    width = w;
    height = h;
    TileWidth = tw;
    TileHeight = th;
    if (!ok) {
        SetError(mainClient_->GetLastErrorCode(), "%s", mainClient_->GetLastError().c_str());
        return false;
    }
    Title = cutText(title.data(), kAttributeTextCharacters);
    Description = cutText(description.data(), kAttributeTextCharacters);
    return true;
}
