#pragma once
// The part of an image access client that every image-library call receives first: the
// error and log channel, the values every image-server request carries, and the query text
// of the location parsed last.
#include "base/cMessenger.h"
#include "base/cString.h"

#include <strings.h>

class cExchangeCancel;

struct cClientContext {
    cMessenger messenger{"cKov"};
    cString userAgent;
    cString userid;
    // The complete Authorization header value ("Basic ...", "Vkt ..." or an access token).
    cString authorization;
    cString proxyHost; // empty: no proxy
    int proxyPort = 0;
    cString proxyUserid;
    // The complete Proxy-Authorization header value.
    cString proxyAuthorization;
    // Text after "?" of the location parsed last.
    cString query;
    // How many fused sets enclose the image this context opens: a set that names itself, or a
    // cycle of sets, ends at a fixed depth instead of recursing without end.
    int fusedNesting = 0;
    // Ends this context's exchanges early when another thread cancels it (not owned; none
    // when null).
    cExchangeCancel* cancel = nullptr;

    // The image server that `authorization` belongs to. Credentials go only to that server:
    // a location or reply naming another host never receives them. Empty means not yet bound;
    // the first remote location parsed while credentials are set binds them. Whoever sets new
    // credentials calls unbindCredentials() so that they bind to the next server opened.
    cString credentialHost;
    int credentialPort = 0;

    void bindCredentials(const char* host, int port)
    {
        credentialHost = host;
        credentialPort = port;
    }
    void unbindCredentials()
    {
        credentialHost = "";
        credentialPort = 0;
    }
    bool credentialsBound() const { return !credentialHost.isEmpty(); }
    // Host names compare without case, as DNS does.
    bool credentialsBelongTo(const char* host, int port) const
    {
        return credentialsBound() && port == credentialPort && host &&
               strcasecmp(host, credentialHost.c_str()) == 0;
    }
};
