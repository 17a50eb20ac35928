// Requests that the image access client sends to image servers itself: a raw request to any
// server and port, and the macro list and ids of the open image's server. Also the services
// through which a remote fused set opens each of its members as a client of its own.
#include "client/cKov.h"

#include "client/cImageFileCache.h"
#include "file/cImageFile.h"
#include "file/cImageFileRemote.h"
#include "remote/cRemoteConnection.h"
#include "remote/cServerProtocol.h"

#include "platform/Numbers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

// The longest location a raw request forms; a longer one is cut.
constexpr size_t kMaxRequestLocation = 2047;
constexpr int kErrorInvalidPath = 105;

// A server name becomes the host part of a location: a name that carries a path, a port, a
// query, a second (data) location or blanks would send the request somewhere else.
bool validServerName(const char* name)
{
    if (!name || !*name)
        return false;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == 0x7F || std::strchr("/\\?#|@:", c))
            return false;
    }
    return true;
}

// ---- Members of remote fused sets ----

cImageFileCache* createMemberCache(int files, int64_t memoryBytes)
{
    try {
        return new cImageFileCache(files, memoryBytes, false);
    } catch (...) {
        return nullptr;
    }
}

void deleteMemberCache(cImageFileCache* cache) { delete cache; }

void deleteMemberClient(cKov* client) { delete client; }

cKov* openMemberClientReporting(cImageFileCache* cache, int files, int64_t memoryBytes, const char* token,
                                const char* userAgent, const char* location, cString& imagePath, int nesting,
                                int& errorCode)
{
    errorCode = 0;
    std::unique_ptr<cKov> client;
    try {
        client.reset(cache ? new cKov(cache, nullptr) : new cKov(files, memoryBytes));
    } catch (...) {
        return nullptr;
    }
    // The set's token is the member's authorization; it binds to the member's server, which is
    // the set's own.
    client->SetAuthtok(token ? token : "");
    // The set's User-Agent as it is: SetUserAgent would append the version a second time. The
    // client has no workers yet.
    client->GetContext().userAgent = userAgent ? userAgent : "";
    client->GetContext().fusedNesting = nesting + 1;
    if (!location || !client->OpenFile(location, 1)) {
        errorCode = client->GetLastErrorCode();
        return nullptr;
    }
    const char* path = client->GetImagePath();
    imagePath = path ? path : "";
    return client.release();
}

cKov* openMemberClient(cImageFileCache* cache, int files, int64_t memoryBytes, const char* token,
                       const char* userAgent, const char* location, cString& imagePath, int nesting)
{
    int errorCode = 0;
    return openMemberClientReporting(cache, files, memoryBytes, token, userAgent, location, imagePath, nesting,
                                     errorCode);
}

} // namespace

void cKov::installFusedMemberServices(bool (*compose)(cImageFile& file))
{
    cImageFileRemote::FusedMemberServices services;
    if (compose) {
        services.createCache = &createMemberCache;
        services.deleteCache = &deleteMemberCache;
        services.openMember = &openMemberClient;
        services.openMemberReporting = &openMemberClientReporting;
        services.deleteClient = &deleteMemberClient;
        services.compose = compose;
    }
    cImageFileRemote::setFusedMemberServices(services);
}

cRemoteConnection* cKov::remoteImageConnection() const
{
    return imageFile && connection && connection->remote ? connection : nullptr;
}

bool cKov::RemoteRequest(const char* server, int port, const char* request, std::string& reply)
{
    context.messenger.clearError();
    reply.clear();
    std::string text = request ? request : "";
    if (!text.empty() && text.front() == '/')
        text.erase(0, 1);
    const size_t question = text.find('?');
    const std::string pathPart = text.substr(0, question);
    const std::string command = question == std::string::npos ? std::string() : text.substr(question + 1);
    const std::string remainder = question == std::string::npos ? std::string() : text.substr(question);

    std::string location = platform::cFormat("//%s:%d/%s", server ? server : "", port, pathPart.c_str());
    if (location.size() > kMaxRequestLocation)
        location.resize(kMaxRequestLocation);
    // A "|" would add a data location on another server to the one named.
    if (!validServerName(server) || pathPart.find('|') != std::string::npos) {
        context.messenger.reportError(kErrorInvalidPath, "Invalid remote file path: %s",
                                      maskAccessToken(location.substr(2)).c_str());
        return false;
    }

    // A server that holds its reply can be given up from another thread.
    struct Cancellable {
        cExchangeCancel& cancel;
        explicit Cancellable(cExchangeCancel& c) : cancel(c) { cancel.arm(); }
        ~Cancellable() { cancel.disarm(); }
    } cancellable(openCancel);
    // The query of the open image's location stays what it was.
    const cString savedQuery = context.query;
    cRemoteConnection temporary;
    bool ok = temporary.parseUrl(context, location.c_str());
    context.query = savedQuery;
    ok = ok && temporary.connect(context) && temporary.exchange(context, command.c_str(), reply, true, false);
    if (!ok) {
        reply.clear();
        return false;
    }
    if (context.messenger.logging())
        logLine("Remote request: %s%s", maskAccessToken(location).c_str(), maskAccessToken(remainder).c_str());
    return true;
}

bool cKov::GetMacroList(std::string& text)
{
    text.clear();
    cRemoteConnection* remote = remoteImageConnection();
    if (!remote)
        return false;
    context.messenger.clearError();
    if (!cServerProtocol::getMacroList(*remote, context, text)) {
        text.clear();
        return false;
    }
    // Kept as the server sent it: converting to Latin-1 would cut the list at the first name
    // with a character beyond it.
    text.resize(std::min(text.size(), text.find('\0')));
    return true;
}

bool cKov::GetNextAnnotationId(int& id)
{
    cRemoteConnection* remote = remoteImageConnection();
    if (!remote)
        return false;
    context.messenger.clearError();
    return cServerProtocol::getNextAnnotationId(*remote, context, id);
}

bool cKov::GetId(int& id)
{
    cRemoteConnection* remote = remoteImageConnection();
    if (!remote)
        return false;
    context.messenger.clearError();
    return cServerProtocol::getId(*remote, context, id);
}
