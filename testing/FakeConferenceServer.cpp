/*
 * Runs a conference server on a loopback port, with one thread that polls a wake pipe, the
 * listener and the open clients. Received bytes collect per client, are cut into messages by the
 * Length in their head, recorded, and then answered or relayed to the other members of the
 * conference. Tests steer it from their own threads through switches and one-shot settings that a
 * later request uses up, and wait on a condition variable for what has arrived. The mutex is
 * already held while a message is handled, so the helpers used there must not lock it again.
 */
#include "testing/FakeConferenceServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include <pugixml.hpp>

#include "conference/tolvane/xml/ORL_XMLBuilder.h"
#include "conference/tolvane/xml/OrlCodePage.h"

namespace fixture {

namespace {

// Bytes that must have arrived before a head is examined. The Length attribute with its digits has
// to lie within them, and a message that claims to be shorter than this is rejected.
constexpr size_t kHeader = 30;

// The node's own tag is part of the result, not just its children. The text is UTF-8, pugixml's
// default, without indentation or line breaks.
std::string innerXml(const pugi::xml_node& node)
{
    struct Writer : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } w;
    node.print(w, "", pugi::format_raw | pugi::format_no_declaration);
    return w.out;
}

// The Length of a message head, -1 when the head holds none.
long headLength(const std::string& head)
{
    const auto at = head.substr(0, kHeader).find("Length=\"");
    // The attribute's opening takes 8 characters and its number 7. In a message that starts with
    // the ORL_Message tag, Length begins at offset 13 and its digits end at 28, inside the 30
    // bytes.
    if (at == std::string::npos || at + 8 + 7 > kHeader)
        return -1;
    // Base 10 keeps the leading zeros from meaning octal: 0000123 gives 123. Text without digits
    // gives 0, which readFrom rejects as too short.
    return std::strtol(head.substr(at + 8, 7).c_str(), nullptr, 10);
}

} // namespace

// A closed client keeps its entry with fd at -1, so its id is not given out again. The bytes in
// `in` are those not yet cut into messages.
struct FakeConferenceServer::Client {
    int fd = -1;
    int id = 0;
    std::string in;
    std::string conference;
    std::string name;
};

// Members and leader are client ids, while the creator is a name. A participant who reconnects
// under the same name gets a new id but is still reported as the creator.
struct FakeConferenceServer::Conference {
    std::string creator;
    ORL_XMLBuilder state; // its Data holds the Attribute_List
    std::vector<int> members;
    int leader = 0;
};

namespace {

// A listening socket on 127.0.0.1 at a port the system chooses (its address in `addr`), or -1.
int loopbackListener(int backlog, sockaddr_in& addr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The bind asks for port 0, so getsockname has to follow it to put the port that the system
    // chose into addr.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

FakeConferenceServer::FakeConferenceServer()
{
    sockaddr_in addr{};
    listener_ = loopbackListener(16, addr);
    // On failure no thread starts and listener_ ends at -1, which the destructor's checks allow
    // for.
    if (listener_ < 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = -1;
        return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

FakeConferenceServer::~FakeConferenceServer()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // The thread may be sitting in a poll without a timeout. Without this byte it would not notice
    // stop_, and the join could wait for ever.
    wake();
    if (thread_.joinable())
        thread_.join();
    // The server thread has ended by now, so the descriptors are closed without the mutex and
    // cannot be pulled from under a poll.
    for (auto& c : clients_)
        if (c->fd >= 0)
            ::close(c->fd);
    if (listener_ >= 0)
        ::close(listener_);
    for (int fd : silentFillers_)
        ::close(fd);
    if (silentListener_ >= 0)
        ::close(silentListener_);
    for (int fd : wakePipe_)
        if (fd >= 0)
            ::close(fd);
}

std::string FakeConferenceServer::frame(const std::string& type, int fromId, int toId, const std::string& dataXml)
{
    ORL_XMLBuilder b;
    b.Create(type, fromId, toId);
    if (!dataXml.empty())
        b.AddData(dataXml);
    // Set after the data has been added, because the receiver frames the message by this Length.
    b.SetLength();
    std::string text;
    b.GetText(text);
    return text;
}

void FakeConferenceServer::wake()
{
    const char c = 1;
    if (wakePipe_[1] >= 0)
        [[maybe_unused]] auto n = ::write(wakePipe_[1], &c, 1);
}

void FakeConferenceServer::run()
{
    for (;;) {
        // Rebuilt on every pass, so that accepted and closed clients and a changed stall_ take
        // effect. The pipe and the listener keep slots 0 and 1; clients follow from 2.
        std::vector<pollfd> fds{{wakePipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
            // While stalled, the clients are left out of the poll and their bytes stay in the
            // system's buffers until the peer can send no more. New connections are still
            // accepted.
            if (!stall_)
                for (auto& c : clients_)
                    if (c->fd >= 0)
                        fds.push_back({c->fd, POLLIN, 0});
        }
        // Waits without the mutex, so tests can call in meanwhile. An interrupted poll simply
        // starts over.
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents) {
            char buf[64];
            // Takes up to 64 bytes at once, so several wakes in a row cost a single pass.
            [[maybe_unused]] auto n = ::read(wakePipe_[0], buf, sizeof buf);
        }
        if (fds[1].revents & POLLIN)
            accept();
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            std::unique_lock lock(mutex_);
            // The mutex was free during the poll, so the client may have been closed since. It is
            // looked up again by descriptor, and an event that matches no client is dropped.
            for (auto& c : clients_)
                if (c->fd == fds[i].fd) {
                    readFrom(*c);
                    break;
                }
        }
    }
}

void FakeConferenceServer::accept()
{
    // Non-blocking, so a readiness reported for a descriptor that a test closed (and the
    // system gave again to a new connection) never blocks the server.
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    std::lock_guard lock(mutex_);
    // The peer's connect has already succeeded here; a refusal shows up as a connection that ends
    // at once. It takes no client id.
    if (refuse_) {
        ::close(fd);
        return;
    }
    auto c = std::make_unique<Client>();
    c->fd = fd;
    c->id = nextId_++;
    clients_.push_back(std::move(c));
    changed_.notify_all();
}

void FakeConferenceServer::readFrom(Client& c)
{
    char buf[65536];
    // A receive buffer set by the test also caps the single read: with 1024 set, one pass takes at
    // most 1024 bytes from this client.
    const ssize_t n = ::recv(c.fd, buf, receiveBuffer_ > 0 ? std::min<size_t>(sizeof buf, size_t(receiveBuffer_)) : sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // An orderly close (0) and a failed receive end the same way: the client leaves its conference
    // and the remaining members are told.
    if (n <= 0) {
        ::close(c.fd);
        c.fd = -1;
        leaveConference(c);
        changed_.notify_all();
        return;
    }
    // Recorded before any framing, so bytesFrom also shows bytes that are dropped below as
    // malformed.
    bytes_[c.id].append(buf, size_t(n));
    c.in.append(buf, size_t(n));
    changed_.notify_all();
    // One read may bring part of a message or several. With 250 bytes buffered and a Length of
    // 200, one message is handled and 50 bytes stay for the next read.
    while (c.in.size() >= kHeader) {
        const long length = headLength(c.in);
        if (length < long(kHeader)) {
            c.in.clear(); // not a message boundary any more: drop what came
            return;
        }
        if (c.in.size() < size_t(length))
            return;
        const std::string text = c.in.substr(0, size_t(length));
        c.in.erase(0, size_t(length));
        handle(c, text);
        // A requested reset closes the client inside handle; whatever else it had sent is then
        // left alone.
        if (c.fd < 0)
            return;
    }
}

void FakeConferenceServer::reply(Client& c, const std::string& text)
{
    // A held reply is dropped, not queued, so ending the hold does not deliver it later. Relayed
    // messages and raw sends bypass this method and still go out.
    if (hold_)
        return;
    if (!beforeReply_.empty()) {
        sendTo(c.fd, beforeReply_);
        beforeReply_.clear();
    }
    if (shortenNow_ > 0) {
        // The whole document goes out, framed by a Length that counts fewer bytes.
        std::string out = text;
        const size_t at = out.find("Length=\"");
        // The size check keeps the subtraction from wrapping round. A reply of 200 bytes shortened
        // by 20 is sent with Length 0000180, which leaves the peer 20 bytes beyond the message's
        // supposed end.
        if (at != std::string::npos && out.size() > shortenNow_) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%07zu", out.size() - shortenNow_);
            out.replace(at + 8, 7, digits);
        }
        shortenNow_ = 0;
        sendTo(c.fd, out);
        return;
    }
    sendTo(c.fd, text);
}

// Sends in a loop, as a non-blocking socket may take just part of the bytes. MSG_NOSIGNAL makes a
// closed peer an error return instead of a SIGPIPE that could end the test process. The callers
// hold the mutex, so a peer that does not read also delays the other methods.
void FakeConferenceServer::sendTo(int fd, const std::string& bytes)
{
    size_t off = 0;
    while (fd >= 0 && off < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return; // a peer that reads nothing for so long is given up
            continue;
        }
        if (n <= 0)
            return;
        off += size_t(n);
    }
}

void FakeConferenceServer::handle(Client& c, const std::string& text)
{
    pugi::xml_document doc;
    ConferenceMessage m;
    m.client = c.id;
    m.text = text;
    // A message that does not parse is still recorded, with empty type and data. It also counts as
    // a request for the one-shot settings below.
    if (doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_latin1)) {
        const pugi::xml_node root = doc.document_element();
        // Kept in the wire's code page, as the builder takes its texts.
        m.type = orl::utf8ToAnsi(root.attribute("Type").value());
        if (const auto data = root.child("Data"))
            m.data = orl::utf8ToAnsi(innerXml(data));
    }
    messages_.push_back(m);
    // The mutex stays held until the message has been handled, so a waiting test sees it after its
    // reply went out or was held back.
    changed_.notify_all();

    // Keep-alives leave the setting pending, so one that arrives in between cannot use it up.
    // Another request takes it even when it gets no reply.
    shortenNow_ = m.type != "Keep Connection Alive" ? std::exchange(shortenNext_, 0) : 0;
    if (m.type != "Keep Connection Alive" && resetNext_) {
        resetNext_ = false;
        // A reset rather than an orderly close: the peer's receive fails at once.
        const linger abortive{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(c.fd);
        c.fd = -1;
        leaveConference(c);
        return;
    }
    // The request is recorded but not carried out: a New Conference refused this way creates
    // nothing. If a reset is pending too, it takes this request and the refusal waits for the
    // next.
    if (m.type != "Keep Connection Alive" && !otherReply_.empty()) {
        ORL_XMLBuilder refusal;
        refusal.CreateResponse(otherReply_, 0, c.id, -1, "Refused");
        refusal.SetLength();
        std::string out;
        refusal.GetText(out);
        otherReply_.clear();
        reply(c, out);
        return;
    }

    const auto status = [&](const std::string& type, int value, const std::string& description, const std::string& more = "") {
        ORL_XMLBuilder response;
        response.CreateResponse(type, 0, c.id, value, description);
        if (!more.empty())
            response.AddData(more);
        response.SetLength();
        std::string out;
        response.GetText(out);
        reply(c, out);
    };
    // Goes by the sender's conference and skips members whose connection is closed, since find
    // returns null for them.
    const auto relay = [&](const std::string& bytes, bool includeSender) {
        auto it = conferences_.find(c.conference);
        if (it == conferences_.end())
            return;
        for (int member : it->second->members)
            if (Client* other = find(member); other && (includeSender || other != &c))
                sendTo(other->fd, bytes);
    };
    // When there is no Data, pugixml yields null nodes whose values read as empty strings, so name
    // ends up empty without further checks.
    pugi::xml_node inner = doc.document_element().child("Data").first_child();
    // A name as a `Name` child, or as the viewer sends it: the login's `User Name`, the join's
    // `Conference Name`.
    std::string name = orl::utf8ToAnsi(inner.child_value("Name"));
    if (name.empty())
        name = orl::utf8ToAnsi(inner.attribute("Name").value());
    if (name.empty())
        name = orl::utf8ToAnsi(inner.child("Conference").attribute("Name").value());
    const auto participantsChanged = [&](const std::string& type) {
        relay(frame(type, 0, 0, "<Data><Name>" + c.name + "</Name></Data>"), false);
    };
    // The relay looks up c.conference, so conf must be the sender's own conference and already be
    // entered there. The sender is included, as this message is what tells it that the leadership
    // changed.
    const auto newLeader = [&](Conference& conf, const Client& leader) {
        conf.leader = leader.id;
        ORL_XMLBuilder b;
        b.Create("New Leader", 0, 0);
        b.AddData("<Data><Name>" + leader.name + "</Name></Data>");
        b.AddParticipant(leader.name, 1, leader.name == conf.creator, 0);
        b.SetLength();
        std::string out;
        b.GetText(out);
        relay(out, true);
    };

    if (m.type == "Keep Connection Alive") {
        // Goes through reply, so a hold silences keep-alives too, and bytes set to precede the
        // next reply may go out ahead of this one.
        reply(c, frame("Keep Connection Alive Response", 0, c.id, ""));
    } else if (m.type == "New Participant") {
        c.name = name;
        status("New Participant Response", 0, "OK");
    } else if (m.type == "List Conferences") {
        ORL_XMLBuilder list;
        list.CreateResponse("List Conferences Response", 0, c.id, 0, "OK");
        for (const auto& [confName, conf] : conferences_)
            list.AddConference(confName, int32_t(conf->members.size()), conf->creator, 0);
        list.SetLength();
        std::string out;
        list.GetText(out);
        reply(c, out);
    } else if (m.type == "List Participants") {
        ORL_XMLBuilder list;
        list.CreateResponse("List Participants Response", 0, c.id, 0, "OK");
        if (auto it = conferences_.find(c.conference); it != conferences_.end())
            for (int member : it->second->members)
                if (Client* p = find(member))
                    list.AddParticipant(p->name, member == it->second->leader, p->name == it->second->creator, 0);
        list.SetLength();
        std::string out;
        list.GetText(out);
        reply(c, out);
    } else if (m.type == "New Conference") {
        if (conferences_.count(name)) {
            status("New Conference Response", -1, "Conference exists");
            return;
        }
        auto conf = std::make_unique<Conference>();
        conf->creator = c.name;
        conf->state.Create("State", 0, 0);
        // Starts with an empty list, so that a join before the first insert finds a list to send.
        conf->state.AddData("<Attribute_List/>");
        conf->members.push_back(c.id);
        conf->leader = c.id;
        c.conference = name;
        conferences_[name] = std::move(conf);
        status("New Conference Response", 0, "OK");
    } else if (m.type == "Join Conference") {
        auto it = conferences_.find(name);
        if (it == conferences_.end()) {
            status("Join Conference Response", -1, "No such conference");
            return;
        }
        it->second->members.push_back(c.id);
        c.conference = name;
        // The members already present hear of the newcomer first; relay leaves out the newcomer,
        // who is in the list by now. Its own reply follows and carries the current attributes, so
        // it starts from the same state as the others.
        participantsChanged("Add Participant");
        pugi::xpath_node tree;
        std::string treeXml = "<Attribute_List/>";
        if (it->second->state.SelectSingleNode("//Attribute_List", tree) == 0)
            treeXml = innerXml(tree.node());
        status("Join Conference Response", 0, "OK", treeXml);
        // A leader coming back after a lost connection takes the leadership again.
        if (inner.child("Grab"))
            newLeader(*it->second, c);
    } else if (m.type == "Grab Leadership" || m.type == "New Leadership Request") {
        if (auto it = conferences_.find(c.conference); it != conferences_.end())
            newLeader(*it->second, c);
    } else if (m.type == "Assign Leadership") {
        // The participant named in the Data leads; an unknown name changes nothing.
        if (auto it = conferences_.find(c.conference); it != conferences_.end())
            for (int member : it->second->members)
                if (Client* p = find(member); p && p->name == name) {
                    newLeader(*it->second, *p);
                    break;
                }
    } else if (m.type == "Insert Conference Attribute" || m.type == "Update Conference Attribute" ||
               m.type == "Delete Conference Attribute") {
        if (auto it = conferences_.find(c.conference); it != conferences_.end()) {
            ORL_XMLBuilder& state = it->second->state;
            // The enclosing test admits just three types, so the first letter tells them apart.
            // The change goes into the stored tree because later joiners are sent that tree.
            if (m.type[0] == 'I')
                state.InsertAttributes(m.data, m.data);
            else if (m.type[0] == 'U')
                state.UpdateAttributesAt(m.data, m.data);
            else
                state.DeleteAttributesAt(m.data);
        }
        // Passed on as it came: the sender's own Data text inside the outer Data.
        relay(frame(m.type, c.id, 0, orl::utf8ToAnsi(innerXml(inner))), false);
    }
}

// Tells the remaining members, addressing each by its own id, and does nothing for a client
// outside a conference. An emptied conference stays, with its attributes and creator, so that a
// participant who lost the connection can join it again.
void FakeConferenceServer::leaveConference(Client& c)
{
    auto it = conferences_.find(c.conference);
    if (it == conferences_.end())
        return;
    auto& members = it->second->members;
    members.erase(std::remove(members.begin(), members.end(), c.id), members.end());
    for (int member : members)
        if (Client* other = find(member))
            sendTo(other->fd, frame("Remove Participant", 0, other->id, "<Data><Name>" + c.name + "</Name></Data>"));
    c.conference.clear();
}

// Finds open clients only; a closed or unknown id gives null. The caller must hold the mutex. The
// pointer outlasts growth of the list, which stores pointers to the clients.
FakeConferenceServer::Client* FakeConferenceServer::find(int id)
{
    for (auto& c : clients_)
        if (c->id == id && c->fd >= 0)
            return c.get();
    return nullptr;
}

std::vector<ConferenceMessage> FakeConferenceServer::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<ConferenceMessage> FakeConferenceServer::messagesOfType(const std::string& type) const
{
    std::vector<ConferenceMessage> out;
    // Works on the copy from messages(), which takes the mutex itself; locking here as well would
    // deadlock.
    for (auto& m : messages())
        if (m.type == type)
            out.push_back(m);
    return out;
}

std::string FakeConferenceServer::bytesFrom(int client) const
{
    std::lock_guard lock(mutex_);
    auto it = bytes_.find(client);
    return it == bytes_.end() ? std::string() : it->second;
}

// Counts from the server's start, not from the call: with two messages of the type already
// recorded, a wait for 2 returns at once. False means that the time ran out.
bool FakeConferenceServer::waitForMessages(const std::string& type, size_t count, int ms) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        size_t n = 0;
        for (const auto& m : messages_)
            n += m.type == type;
        return n >= count;
    });
}

bool FakeConferenceServer::waitForBytes(int client, size_t count, int ms) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        auto it = bytes_.find(client);
        return it != bytes_.end() && it->second.size() >= count;
    });
}

bool FakeConferenceServer::waitForClients(size_t count, int ms) const
{
    std::unique_lock lock(mutex_);
    // Closed clients still count, so a wait for a peer's second connection needs a count of 2.
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return clients_.size() >= count; });
}

std::vector<int> FakeConferenceServer::clients() const
{
    std::lock_guard lock(mutex_);
    std::vector<int> ids;
    // Ids come in the order of connection, closed clients included, so the last one is the newest.
    for (const auto& c : clients_)
        ids.push_back(c->id);
    return ids;
}

void FakeConferenceServer::sendRaw(int client, const std::string& bytes)
{
    std::lock_guard lock(mutex_);
    // A closed or unknown client is passed over silently.
    if (Client* c = find(client))
        sendTo(c->fd, bytes);
}

void FakeConferenceServer::closeClient(int client)
{
    std::lock_guard lock(mutex_);
    if (Client* c = find(client)) {
        ::shutdown(c->fd, SHUT_RDWR);
        ::close(c->fd);
        c->fd = -1;
        leaveConference(*c);
    }
    // The server's poll may still be waiting on the closed descriptor; waking it makes it rebuild
    // its list.
    wake();
}

void FakeConferenceServer::holdReplies(bool on)
{
    std::lock_guard lock(mutex_);
    hold_ = on;
}

void FakeConferenceServer::sendBeforeNextReply(const std::string& type, const std::string& dataXml)
{
    std::lock_guard lock(mutex_);
    // Shares one slot with the raw variant, so a second call before the next reply replaces the
    // first.
    beforeReply_ = frame(type, 0, 0, dataXml);
}

void FakeConferenceServer::sendBeforeNextReplyRaw(const std::string& bytes)
{
    std::lock_guard lock(mutex_);
    beforeReply_ = bytes;
}

std::string FakeConferenceServer::unparsableMessage()
{
    // A start tag that is never closed, with a Length that counts every byte.
    std::string text = "<ORL_Message Length=\"0000000\" Type=\"Add Participant\"><To Id=\"0\"/><Data><Name>x</Data>";
    char digits[8];
    std::snprintf(digits, sizeof digits, "%07zu", text.size());
    // Seven digits replace seven, so the size just counted stays right.
    text.replace(text.find("Length=\"") + 8, 7, digits);
    return text;
}

void FakeConferenceServer::answerNextRequestWith(const std::string& type)
{
    std::lock_guard lock(mutex_);
    // An empty type cancels a pending refusal.
    otherReply_ = type;
}

void FakeConferenceServer::resetOnNextRequest()
{
    std::lock_guard lock(mutex_);
    resetNext_ = true;
}

void FakeConferenceServer::shortenNextReply(size_t bytes)
{
    std::lock_guard lock(mutex_);
    // With 0, or a count not below the reply's size, the Length goes out unchanged.
    shortenNext_ = bytes;
}

uint16_t FakeConferenceServer::silentPort()
{
    std::lock_guard lock(mutex_);
    // Later calls give the same port, so the queue is filled once.
    if (silentListener_ >= 0)
        return silentPort_;
    // A backlog of 0 holds one connection; the system drops the handshakes of later ones while
    // that one is never accepted.
    sockaddr_in addr{};
    silentListener_ = loopbackListener(0, addr);
    if (silentListener_ < 0)
        return 0;
    silentPort_ = ntohs(addr.sin_port);
    // The connects do not block, and the pauses give the handshakes time to fill the queue. The
    // sockets stay open until the destructor, since closing them could free a place.
    for (int i = 0; i < 3; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (filler < 0)
            break;
        [[maybe_unused]] int rc = ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        silentFillers_.push_back(filler);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ntohs(addr.sin_port);
}

void FakeConferenceServer::refuseConnects(bool on)
{
    std::lock_guard lock(mutex_);
    // Affects connections accepted from now on; those already open carry on.
    refuse_ = on;
}

void FakeConferenceServer::setReceiveBuffer(int bytes)
{
    std::lock_guard lock(mutex_);
    receiveBuffer_ = bytes;
    // Set on the listener, so accepted connections start with it: a buffer shrunk after the
    // handshake stalls the peer's window.
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof receiveBuffer_);
}

void FakeConferenceServer::stallReading(bool on)
{
    {
        std::lock_guard lock(mutex_);
        stall_ = on;
    }
    // Lets a waiting poll pick up the change at once. When a stall ends, the next poll reports the
    // bytes that piled up and they are read as usual.
    wake();
}

} // namespace fixture
