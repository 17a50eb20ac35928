/*
 * Turns a socket error number into text such as "(10060) WSAETIMEDOUT". The name comes from a
 * binary search in a constant table; a number without a row gets a hint instead, as in "(5) See
 * winsock2.h".
 */
#include "messaging/WinsockErrorText.h"

#include <algorithm>
#include <iterator>

#include "platform/Numbers.h"

namespace {

// The names are string literals, so a pointer taken from the table stays valid for the whole run.
struct ErrorName {
    int32_t number;
    const char* name;
};

// Sorted by number for the binary search.
constexpr ErrorName kNames[] = {
    {10004, "WSAEINTR"}, {10009, "WSAEBADF"}, {10013, "WSAEACCES"}, {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"}, {10024, "WSAEMFILE"}, {10035, "WSAEWOULDBLOCK"}, {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"}, {10038, "WSAENOTSOCK"}, {10039, "WSAEDESTADDRREQ"}, {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"}, {10042, "WSAENOPROTOOPT"}, {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"}, {10045, "WSAEOPNOTSUPP"}, {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"}, {10048, "WSAEADDRINUSE"}, {10049, "WSAEADDRNOTAVAIL"},
    {10050, "WSAENETDOWN"}, {10051, "WSAENETUNREACH"}, {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"}, {10054, "WSAECONNRESET"}, {10055, "WSAENOBUFS"}, {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"}, {10058, "WSAESHUTDOWN"}, {10059, "WSAETOOMANYREFS"}, {10060, "WSAETIMEDOUT"},
    {10061, "WSAECONNREFUSED"}, {10062, "WSAELOOP"}, {10063, "WSAENAMETOOLONG"}, {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"}, {10066, "WSAENOTEMPTY"}, {10067, "WSAEPROCLIM"}, {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"}, {10070, "WSAESTALE"}, {10071, "WSAEREMOTE"}, {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"}, {10093, "WSANOTINITIALISED"}, {10101, "WSAEDISCON"},
    {10102, "WSAENOMORE"}, {10103, "WSAECANCELLED"}, {10104, "WSAEINVALIDPROCTABLE"},
    {10105, "WSAEINVALIDPROVIDER"}, {10106, "WSAEPROVIDERFAILEDINIT"}, {10107, "WSASYSCALLFAILURE"},
    {10108, "WSASERVICE_NOT_FOUND"}, {10109, "WSATYPE_NOT_FOUND"}, {10110, "WSA_E_NO_MORE"},
    {10111, "WSA_E_CANCELLED"}, {10112, "WSAEREFUSED"},
};
// Stops the build when a row is lost or added; it does not check the order, which a new row must
// keep.
static_assert(std::size(kNames) == 58);

const char* NameOf(int32_t error)
{
    const auto* it = std::lower_bound(std::begin(kNames), std::end(kNames), error,
                                      [](const ErrorName& e, int32_t n) { return e.number < n; });
    // The search gives the first row not below the number. 10005 lands on 10009, so equality must
    // be tested; 10113 lands on the end, which must be ruled out before the row is read.
    return it != std::end(kNames) && it->number == error ? it->name : "See winsock2.h";
}

} // namespace

void WinsockErrorText(int32_t error, char* buffer, size_t size)
{
    // Without room for even a terminator, nothing is written.
    if (!buffer || size == 0)
        return;
    platform::cSnprintf(buffer, size, "(%d) %s", error, NameOf(error));
}
