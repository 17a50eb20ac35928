#pragma once
// A conference server for tests, on its own thread at 127.0.0.1 with a port the system
// chooses. It frames each `ORL_Message` by its `Length`, parses it with pugixml, answers the
// requests of a conference client (ids through `To` `Id`, list and status responses, the
// keep-alive response, leadership as "New Leader" to all) and keeps each conference's
// `Attribute_List`, relaying attribute edits to the other participants. On request it
// misbehaves: raw bytes in pieces, replies held back, a message before the reply, a reply of
// another type, a connection reset instead of a reply, a reply whose Length is too short,
// connects closed at once, a tiny receive buffer, a reader that stops reading, and a silent
// host whose connects are never answered.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fixture {

struct ConferenceMessage {
    int client = 0; // id the server gave the sending connection
    std::string type;
    std::string data; // the outer `Data` element as markup, empty when there is none
    std::string text; // the whole message as it came
};

class FakeConferenceServer {
public:
    FakeConferenceServer();
    ~FakeConferenceServer();
    FakeConferenceServer(const FakeConferenceServer&) = delete;
    FakeConferenceServer& operator=(const FakeConferenceServer&) = delete;

    bool ok() const { return listener_ >= 0; }
    uint16_t port() const { return port_; }

    // A framed message of the server's own making (To Id = the connection's id).
    static std::string frame(const std::string& type, int fromId, int toId, const std::string& dataXml);

    // --- what came in
    std::vector<ConferenceMessage> messages() const;
    std::vector<ConferenceMessage> messagesOfType(const std::string& type) const;
    // All bytes a connection has sent, in order.
    std::string bytesFrom(int client) const;
    // Waits (bounded by `ms`) until `count` messages of the type have come.
    bool waitForMessages(const std::string& type, size_t count, int ms = 60000) const;
    bool waitForBytes(int client, size_t count, int ms = 60000) const;
    bool waitForClients(size_t count, int ms = 60000) const;
    // Connection ids in the order they were accepted.
    std::vector<int> clients() const;

    // --- misbehaviour
    void sendRaw(int client, const std::string& bytes);
    void closeClient(int client);
    void holdReplies(bool on);
    // The next request is answered only after this message (type and Data) has been sent.
    void sendBeforeNextReply(const std::string& type, const std::string& dataXml);
    // As above with bytes as they are (e.g. unparsableMessage()).
    void sendBeforeNextReplyRaw(const std::string& bytes);
    // A message framed by a right Length whose document does not parse.
    static std::string unparsableMessage();
    // The next request (keep-alives aside) is answered by a refusal of this type instead:
    // a response with Status -1.
    void answerNextRequestWith(const std::string& type);
    // The next request (keep-alives aside) is answered by resetting its connection.
    void resetOnNextRequest();
    // The next request (keep-alives aside) is answered by its whole reply framed by a Length
    // that is `bytes` too short.
    void shortenNextReply(size_t bytes);
    // A port on 127.0.0.1 whose listener never accepts and whose queue is full, so that the
    // system drops every further connect there: a host that does not answer.
    uint16_t silentPort();
    void refuseConnects(bool on);
    // For connections accepted from now on.
    void setReceiveBuffer(int bytes);
    void stallReading(bool on);

private:
    struct Client;
    void run();
    void accept();
    void readFrom(Client& c);
    void handle(Client& c, const std::string& text);
    // A connection that closed leaves its conference; the others hear "Remove Participant".
    void leaveConference(Client& c);
    void reply(Client& c, const std::string& text);
    void sendTo(int fd, const std::string& bytes);
    void wake();
    Client* find(int id);

    int listener_ = -1;
    int wakePipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stop_ = false;
    bool hold_ = false;
    bool refuse_ = false;
    bool stall_ = false;
    int receiveBuffer_ = 0;
    std::string beforeReply_;
    std::string otherReply_;
    bool resetNext_ = false;
    size_t shortenNext_ = 0, shortenNow_ = 0;
    int silentListener_ = -1;
    uint16_t silentPort_ = 0;
    std::vector<int> silentFillers_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<ConferenceMessage> messages_;
    std::map<int, std::string> bytes_;
    int nextId_ = 7;

    struct Conference;
    std::map<std::string, std::unique_ptr<Conference>> conferences_;
};

} // namespace fixture
