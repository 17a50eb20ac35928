/*
 * Wraps a TCP socket with time limits and keeps the reason of a failure as one number. The
 * descriptors opened here are non-blocking, so a call that cannot proceed returns at once and the
 * waiting is done in pollUntil against a Deadline. connect and listen first close what the object
 * held, then try the resolved addresses in turn and keep the first descriptor that works. fd_ is
 * read and replaced through load and exchange, so close, release and shutdown can each act on a
 * single consistent value. Failures pass through fail, and winsockError translates the stored
 * number.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A point in time after which waiting stops; none for "no limit".
struct Deadline {
    // A negative timeout means no limit. It is replaced by 0 for the sum, and `end` then goes
    // unused.
    explicit Deadline(int timeoutMs)
        : unlimited(timeoutMs < 0), end(Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) {}

    // Milliseconds left for poll: -1 without a limit, 0 once passed.
    int remainingMs() const {
        if (unlimited)
            return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return 0;
        // Round up so that a wait never ends just before the deadline.
        return static_cast<int>(left) + 1;
    }

    bool unlimited;
    Clock::time_point end;
};

// Waits for `events` on `fd` until the deadline. 0 when ready, else the errno (ETIMEDOUT).
int pollUntil(int fd, short events, const Deadline& deadline, int cancelFd = -1) {
    for (;;) {
        // Without a cancel descriptor only the first element is passed to poll.
        pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        int rc = ::poll(p, cancelFd >= 0 ? 2 : 1, deadline.remainingMs());
        // Cancelling is checked first and so wins when both descriptors are ready. Any event
        // counts, including a hang-up, so closing the other end of a pipe cancels just as writing
        // to it does.
        if (rc > 0 && cancelFd >= 0 && p[1].revents != 0)
            return ECANCELED;
        // Errors and hang-ups on `fd` also count as ready; the caller's next system call then
        // reports what happened.
        if (rc > 0)
            return 0;
        if (rc == 0)
            return ETIMEDOUT;
        // After a signal the loop polls again with the time that is left, so signals do not extend
        // the wait.
        if (errno != EINTR)
            return errno;
    }
}

std::string portText(int port) {
    char buf[16];
    // Sixteen characters hold any 32-bit int, sign included. to_chars writes no terminating null,
    // hence the string is built from the two pointers.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, port);
    (void)ec;
    return std::string(buf, end);
}

// Frees the address list on every way out of connect and listen, early returns included.
struct AddrInfoList {
    addrinfo* head = nullptr;
    ~AddrInfoList() {
        if (head)
            ::freeaddrinfo(head);
    }
};

} // namespace

// Takes both kinds of number that fail stores and tells them apart by sign: errno values are
// positive, getaddrinfo codes negative. An unknown host stored as EAI_NONAME gives 11001, and a
// wait that ran out, stored as ETIMEDOUT, gives 10060.
int winsockError(int e) {
    if (e == 0)
        return 0;
    if (e < 0) {
        // getaddrinfo codes, kept negative as glibc defines them.
        switch (e) {
        case EAI_NONAME: return 11001;     // WSAHOST_NOT_FOUND
        case EAI_AGAIN: return 11002;      // WSATRY_AGAIN
        case EAI_FAIL: return 11003;       // WSANO_RECOVERY
#ifdef EAI_NODATA
        case EAI_NODATA: return 11004;     // WSANO_DATA
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: return 11004; // WSANO_DATA: the host has no address of that kind
#endif
        case EAI_FAMILY: return 10047;     // WSAEAFNOSUPPORT
        case EAI_SOCKTYPE: return 10044;   // WSAESOCKTNOSUPPORT
        case EAI_SERVICE: return 10109;    // WSATYPE_NOT_FOUND
        case EAI_MEMORY: return 8;         // WSA_NOT_ENOUGH_MEMORY
        case EAI_BADFLAGS: return 10022;   // WSAEINVAL
        default: return 10107;             // WSASYSCALLFAILURE
        }
    }
    switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case ENFILE: return 10024;
    case EAGAIN: return 10035; // also EWOULDBLOCK on Linux
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return 10035;
#endif
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case EPIPE: return 10054; // the peer went away under a send
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    case ECANCELED: return 10103; // WSAECANCELLED
    case ENOMEM: return 8;        // WSA_NOT_ENOUGH_MEMORY
    default: return 10107;        // WSASYSCALLFAILURE
    }
}

Socket::Socket(int fd) : fd_(fd) {}

Socket::~Socket() { close(); }

// release leaves the source with -1, so its destructor does not close the descriptor that moved
// here.
Socket::Socket(Socket&& other) noexcept : fd_(other.release()), lastError_(other.lastError()) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this test a self-assignment would close the socket it is meant to keep.
    if (this != &other) {
        close();
        fd_ = other.release();
        lastError_ = other.lastError();
    }
    return *this;
}

// Returns false so that bool methods can record the error and leave in one statement.
bool Socket::fail(int error) {
    lastError_ = error;
    return false;
}

bool Socket::waitFor(short events, int timeoutMs) {
    int e = pollUntil(fd(), events, Deadline(timeoutMs));
    return e == 0 || fail(e);
}

bool Socket::connect(const std::string& host, int port, int timeoutMs) {
    return connect(host, port, timeoutMs, -1);
}

bool Socket::connect(const std::string& host, int port, int timeoutMs, int cancelFd) {
    close();
    // Port 0 is refused here, while listen accepts it as a request for a free port.
    if (port <= 0 || port > 65535)
        return fail(EINVAL);
    // Starts before the name lookup, so the time the lookup takes counts against the limit. All
    // addresses share it: if the first uses 3,000 of 5,000 ms, 2,000 remain for the next.
    Deadline deadline(timeoutMs);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    AddrInfoList list;
    int rc = ::getaddrinfo(host.c_str(), portText(port).c_str(), &hints, &list.head);
    // EAI_SYSTEM means that the real reason is in errno; the other codes are stored as they are.
    if (rc != 0)
        return fail(rc == EAI_SYSTEM ? errno : rc);

    int error = ECONNREFUSED;
    for (addrinfo* ai = list.head; ai; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        // A non-blocking connect normally reports EINPROGRESS and finishes in the background.
        if (rc != 0 && errno == EINPROGRESS) {
            error = pollUntil(fd, POLLOUT, deadline, cancelFd);
            if (error == 0) {
                // Becoming writable only says that the attempt has ended. SO_ERROR holds its
                // outcome, which is written straight into `error`: 0 when connected, else the
                // errno.
                socklen_t len = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                    error = errno;
            }
            rc = error == 0 ? 0 : -1;
        } else if (rc != 0) {
            error = errno;
        }
        if (rc == 0) {
            fd_ = fd;
            lastError_ = 0;
            return true;
        }
        ::close(fd);
        // Ends the whole attempt, since a used-up limit or a cancel applies to the remaining
        // addresses as well. Other errors move on to the next address, and the last one is
        // reported if none works.
        if (error == ETIMEDOUT || error == ECANCELED)
            return fail(error);
    }
    return fail(error);
}

bool Socket::listen(const std::string& host, int port, int backlog) {
    close();
    if (port < 0 || port > 65535)
        return fail(EINVAL);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST keeps this from asking a name server, so `host` must be a literal address. An
    // empty host is passed as null, which together with AI_PASSIVE gives the wildcard address.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    AddrInfoList list;
    int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), portText(port).c_str(), &hints, &list.head);
    if (rc != 0)
        return fail(rc == EAI_SYSTEM ? errno : rc);

    int error = EADDRNOTAVAIL;
    for (addrinfo* ai = list.head; ai; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // SO_REUSEADDR lets a restarted program bind its port while old connections linger in
        // TIME_WAIT; it has to be set before bind.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, backlog) == 0) {
            fd_ = fd;
            lastError_ = 0;
            return true;
        }
        // Saved before the descriptor is closed, because close may overwrite errno.
        error = errno;
        ::close(fd);
    }
    return fail(error);
}

Socket Socket::accept(int timeoutMs) {
    // poll ignores a negative descriptor, so without this check a closed socket would wait out the
    // time limit.
    if (!isOpen()) {
        fail(EBADF);
        return Socket();
    }
    Deadline deadline(timeoutMs);
    for (;;) {
        int e = pollUntil(fd(), POLLIN, deadline);
        if (e != 0) {
            fail(e);
            return Socket();
        }
        // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
        // requested again.
        int client = ::accept4(fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client >= 0) {
            lastError_ = 0;
            return Socket(client);
        }
        // The connection may have gone again between poll and accept.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
            fail(errno);
            return Socket();
        }
        // Reached when the connection was lost or a signal arrived. Without a limit remainingMs is
        // -1, so the loop goes on.
        if (deadline.remainingMs() == 0) {
            fail(ETIMEDOUT);
            return Socket();
        }
    }
}

// Gives the port the system chose after listen with port 0. The address is stored in network byte
// order, hence ntohs; 0 stands for a closed socket, a failed query or another address family.
int Socket::localPort() const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (!isOpen() || ::getsockname(fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
    return 0;
}

bool Socket::sendAll(std::string_view data, int timeoutMs) { return sendAll(data.data(), data.size(), timeoutMs); }

bool Socket::sendAll(const void* data, size_t length, int timeoutMs) {
    if (!isOpen())
        return fail(EBADF);
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        // Sends first and waits only when the kernel's buffer is full. MSG_NOSIGNAL turns a
        // vanished peer into EPIPE instead of a SIGPIPE, whose default action ends the process.
        ssize_t n = ::send(fd(), p, length, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each wait gets a fresh limit, so timeoutMs bounds a single stall and not the whole
            // transfer. After a failure, part of the data may already have been sent.
            if (!waitFor(POLLOUT, timeoutMs))
                return false;
            continue;
        }
        // A result of 0 sets no errno, so EIO is stored in its place.
        return fail(n < 0 ? errno : EIO);
    }
    return true;
}

ptrdiff_t Socket::receive(void* buffer, size_t length, int timeoutMs) {
    if (!isOpen()) {
        fail(EBADF);
        return -1;
    }
    Deadline deadline(timeoutMs);
    for (;;) {
        int e = pollUntil(fd(), POLLIN, deadline);
        if (e != 0) {
            fail(e);
            return -1;
        }
        ssize_t n = ::recv(fd(), buffer, length, 0);
        // Returns what one recv delivers, which may be less than `length`. For a non-empty buffer,
        // 0 means that the peer has finished sending, which is not an error.
        if (n >= 0)
            return n;
        // Readiness can vanish before recv runs, so these cases wait again while time is left.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (deadline.remainingMs() == 0) {
                fail(ETIMEDOUT);
                return -1;
            }
            continue;
        }
        fail(errno);
        return -1;
    }
}

bool Socket::setKeepAlive(bool on) {
    int v = on ? 1 : 0;
    if (::setsockopt(fd(), SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v) != 0)
        return fail(errno);
    return true;
}

bool Socket::setNoDelay(bool on) {
    // TCP_NODELAY sends small writes at once instead of gathering them while earlier data is
    // unacknowledged.
    int v = on ? 1 : 0;
    if (::setsockopt(fd(), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0)
        return fail(errno);
    return true;
}

void Socket::shutdown() {
    // The descriptor stays open and in fd_, so a thread waiting on it wakes and sees the end of
    // the connection; close remains a separate step.
    int fd = fd_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void Socket::close() {
    // Swapping in -1 first means that repeated calls, or calls from two threads, close the
    // descriptor just once.
    int fd = fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

// Hands the descriptor to the caller, who must close it from then on; this object counts as
// closed.
int Socket::release() { return fd_.exchange(-1); }

} // namespace platform
