// A scan's image set as the live scanner opens it: the scan address "//host[:port]/path" the
// scanner gives, and the image server's reply (taken up to the cap, cut after "</WMX>") with
// the image's "<URL>" in it. The first byte chooses the reply's length as the request reports
// it (below, at or over the text's own, or over the cap) and whether the text is repeated past
// the cap; the rest is the reply, one character a byte, and also the scan address.
#include "remote/ScanImageSet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QString>

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "fuzz_scan_image_set: %s\n", what);
    std::abort();
}

void checkAddress(const QString& url)
{
    const std::optional<remote::ScanAddress> address = remote::ParseScanAddress(url);
    if (!address)
        return;
    if (address->host.isEmpty() || address->host.contains(u'/') || address->host.contains(u':'))
        broken("a host that is empty or holds a separator");
    if (address->port < 1 || address->port > 65535)
        broken("a port outside 1 to 65535");
    // The address written again reads back the same.
    const QString again = QStringLiteral("//") + address->host + u':' + QString::number(address->port) + u'/' +
                          address->path;
    const std::optional<remote::ScanAddress> back = remote::ParseScanAddress(again);
    if (!back || back->host != address->host || back->port != address->port || back->path != address->path)
        broken("an address written again reads back otherwise");
}

void checkReply(const QString& reply, int32_t length)
{
    const std::optional<QString> taken = remote::TakeImageSetReply(reply, length);
    static const QString end = QStringLiteral("</WMX>");
    const QString capped = reply.left(remote::kImageSetReplyCap);
    if (!taken) {
        if (capped.contains(end) || (length <= remote::kImageSetReplyCap && reply.size() <= remote::kImageSetReplyCap))
            broken("a reply refused that is within the cap or holds the end of its set");
        return;
    }
    if (taken->size() > remote::kImageSetReplyCap || !reply.startsWith(*taken))
        broken("a taken set that is not the start of the reply under the cap");
    const qsizetype at = taken->indexOf(end);
    if (at >= 0 && at + end.size() != taken->size())
        broken("a taken set that goes on after its end");
    if (at < 0 && capped.contains(end))
        broken("a taken set cut before its end");
    if (const std::optional<QString> url = remote::ImageSetUrl(*taken)) {
        if (!taken->contains(QStringLiteral("<URL>") + *url + QStringLiteral("</URL>")) || url->contains(QStringLiteral("</URL>")))
            broken("an image URL that is not the text between its tags");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    QString reply = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    checkAddress(reply);
    if ((mode & 0xF0) == 0xF0 && !reply.isEmpty()) {
        // A reply longer than the cap: the text again and again.
        reply = reply.repeated(remote::kImageSetReplyCap / reply.size() + 1);
    }
    int32_t length = 0;
    switch (mode & 7) {
    case 0: length = int32_t(reply.size()); break;
    case 1: length = int32_t(reply.size() / 2); break;
    case 2: length = 0; break;
    case 3: length = -1; break;
    case 4: length = remote::kImageSetReplyCap; break;
    case 5: length = remote::kImageSetReplyCap + 1; break;
    case 6: length = INT32_MAX; break;
    default: length = int32_t(reply.size()) + (mode >> 3); break;
    }
    checkReply(reply, length);
    checkReply(reply.left(reply.indexOf(u'\n') + 1), length);
    return 0;
}
