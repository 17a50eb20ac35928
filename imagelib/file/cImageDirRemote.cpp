#include "file/cImageDirRemote.h"

#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "remote/cServerCommand.h"
#include "remote/cServerReply.h"

#include "platform/Numbers.h"

#include <string>

namespace {

// What older servers leave out of their listing lines.
constexpr int kOlderCompressionType = 2;
constexpr int kOlderQuality = 30;

std::string_view cutAtCarriageReturn(std::string_view text)
{
    return text.substr(0, text.find('\r'));
}

} // namespace

cImageDirRemote::cImageDirRemote(cRemoteConnection* connection) : cImageDir(connection) {}

cImageDirRemote::~cImageDirRemote() = default;

bool cImageDirRemote::parseListingLine(std::string_view line, int versionMajor, cImageDirEntry& entry)
{
    entry = cImageDirEntry();
    cServerReply fields(line);
    std::string_view name, kind, field;
    double size = 0.0;
    if (!fields.nextField(name) || !fields.nextField(kind) || !fields.nextFloat(size) || fields.atEnd())
        return false;
    if (kind == "link")
        return false;
    entry.type = kind == "dir" ? cImageDirEntry::kFolder : cImageDirEntry::kSlide;
    entry.name = std::string(name).c_str();
    entry.size = static_cast<float>(size);

    bool complete = fields.nextInt(entry.width) && fields.nextInt(entry.height);
    entry.depth = 1;
    if (complete && versionMajor >= cServerCommand::kLayeredVersion)
        complete = fields.nextInt(entry.depth);
    complete = complete && fields.nextInt(entry.tileWidth) && fields.nextInt(entry.tileHeight);
    entry.hasThumbnail = entry.hasMacro = entry.hasLabel = true;
    if (complete && versionMajor >= cServerCommand::kSideFlagsVersion) {
        complete = fields.nextField(field);
        entry.hasThumbnail = field.size() > 0 && field[0] == '1';
        entry.hasMacro = field.size() > 1 && field[1] == '1';
        entry.hasLabel = field.size() > 2 && field[2] == '1';
    }
    entry.compressionType = kOlderCompressionType;
    entry.quality = kOlderQuality;
    if (complete && versionMajor >= cServerCommand::kCompressionVersion)
        complete = fields.nextInt(entry.compressionType) && fields.nextInt(entry.quality);
    // A line that ends before its title is not listed.
    if (!complete || fields.atEnd() || !fields.nextField(field))
        return false;
    if (fields.atEnd()) {
        entry.title = std::string(cutAtCarriageReturn(field)).c_str();
        entry.description = "(directory)";
    } else {
        entry.title = std::string(field).c_str();
        entry.description = std::string(cutAtCarriageReturn(fields.rest())).c_str();
    }
    return true;
}

bool cImageDirRemote::load(cClientContext& context, bool update, bool composite, bool offsetImages, bool probeFolders)
{
    cMessenger& messenger = context.messenger;
    clear();
    if (!connection_)
        return false;
    cRemoteConnection& remote = *connection_;
    if (messenger.logging())
        messenger.log("--- Loading remote directory: %s (u=%d c=%d o=%d, s=%d)",
                      maskAccessToken(remote.path.str()).c_str(), update ? 1 : 0, composite ? 1 : 0,
                      offsetImages ? 1 : 0, probeFolders ? 1 : 0);

    std::string reply;
    if (!cServerCommand::folderInfo().send(remote, context, reply))
        return false;
    title_ = parseFolderTitle(reply).c_str();

    // The banner of the INFO reply tells which listing the server writes.
    const int version = remote.versionMajor;
    if (!cServerCommand::folderListing(version).send(remote, context, reply))
        return false;
    const std::string_view listing(reply.data(), reply.find('\0') == std::string::npos ? reply.size() : reply.find('\0'));
    size_t start = 0;
    while (start < listing.size() && count() < kMaxEntries) {
        size_t end = listing.find('\n', start);
        if (end == std::string_view::npos)
            end = listing.size();
        cImageDirEntry entry;
        if (parseListingLine(listing.substr(start, end - start), version, entry))
            entries_.push_back(std::move(entry));
        start = end + 1;
    }

    sortEntries();
    if (messenger.logging())
        messenger.log("--- Remote directory loaded, %d entries", count());
    return true;
}

bool cImageDirRemote::setTitle(cClientContext& context, const char* text)
{
    if (!connection_)
        return false;
    std::string reply;
    if (!cServerCommand::folderTitle(text ? text : "").send(*connection_, context, reply))
        return false;
    if (context.messenger.logging())
        context.messenger.log("--- Remote title updated: \"%s\"", text ? text : "");
    return true;
}
