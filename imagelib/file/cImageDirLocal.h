#pragma once
// The listing of a folder on a local or network disk: its slide files (opened one by one for
// their description), its sub-folders (optionally opened as slides), and the folder title kept
// in its "desc.txt".
#include "file/cImageDir.h"

#include <string>

class cImageDirLocal : public cImageDir {
public:
    explicit cImageDirLocal(cRemoteConnection* connection);
    ~cImageDirLocal() override;

    // Errors: 118 "Directory %s open failed, error=%d" when the folder cannot be listed.
    // Files that cannot be read are left out without an error.
    bool load(cClientContext& context, bool update, bool composite, bool offsetImages, bool probeFolders) override;
    // Writes the title into the folder's "desc.txt" (atomically); a null text removes the file.
    // Errors: 270 "Title file open failed: %s, errno=%d", 271 "Title file remove failed: %s, errno=%d".
    bool setTitle(cClientContext& context, const char* text) override;

    // The folder as listed: the connection's path with "/" at its end.
    std::string folderPath() const;
};
