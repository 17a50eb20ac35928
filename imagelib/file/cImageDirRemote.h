#pragma once
// The listing of a folder on the image server: its title from "INFO" and one line per item
// from the listing command of the server's version ("DIR3", "DIR3+I", "DIR3+I+C", or the empty
// command of servers before version 6).
#include "file/cImageDir.h"

#include <string_view>

class cImageDirRemote : public cImageDir {
public:
    explicit cImageDirRemote(cRemoteConnection* connection);
    ~cImageDirRemote() override;

    // Two exchanges: the folder's "INFO", then its listing. The flags change nothing here.
    bool load(cClientContext& context, bool update, bool composite, bool offsetImages, bool probeFolders) override;
    // Sends "TITLE+<text>" for the folder; the title held here stays as it was.
    bool setTitle(cClientContext& context, const char* text) override;

    // One listing line (without its line feed) as a server of that major version writes it.
    // False for a line that is not listed: a link, a line without "|" after its size, or a line
    // that ends before its title.
    static bool parseListingLine(std::string_view line, int versionMajor, cImageDirEntry& entry);
};
