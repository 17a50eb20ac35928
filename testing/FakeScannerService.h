#pragma once
// A scanner-controller service for tests, on 127.0.0.1 with a port chosen by the system. It
// speaks the service's wire protocol on its own: requests are framed from the first '<' to
// the first "</Request>" (any case) and read with pugixml, replies are literal templates.
// Each connection has a thread of its own. By default every request is answered with an
// interim reply (Stat 2) and then a final one (Stat 0) echoing its MessageType and ClientId;
// rules per MessageType change the replies and make the service misbehave (wrong case,
// wrong ClientId, delays, duplicates, closes and resets). Unsolicited messages can be pushed
// on any connection at any time. Every wait of the service ends when it stops, and its
// destructor joins every thread.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/LoopbackServer.h"

namespace fixture {

struct ScannerRule {
    enum class Replies { InterimThenFinal, FinalOnly, InterimOnly, None, Duplicate };

    // Matched without regard to case; "*" answers every type that has no rule of its own.
    std::string messageType;
    Replies replies = Replies::InterimThenFinal;
    // Fields of the final reply after MessageType and ClientId, as literal XML; "{ClientId}"
    // and "{MessageType}" are replaced by the request's.
    std::string finalFields = "<Stat>0</Stat>";
    std::string interimFields = "<Stat>2</Stat>";
    // The replies echo the MessageType in upper case, or a ClientId one higher.
    bool wrongCaseType = false;
    bool wrongClientId = false;
    // Before the replies (ms); cut short when the service stops.
    int delayMs = 0;
    // After the replies: an orderly close, or a reset (RST).
    bool closeAfter = false;
    bool resetAfter = false;
    // After the replies the connection carries focus lines ("%f\r") until the five bytes
    // "<END>", which are answered with the final reply again (the video control's manual focus).
    bool rawFocusAfter = false;
    // In that raw mode, the first focus line is answered with a reset (RST).
    bool resetOnFocusLine = false;
    // The rule serves only requests that carry this field (with this text, when `whenValue` is
    // set); such a rule goes before the MessageType's rule without a condition.
    std::string whenField = {};
    std::optional<std::string> whenValue = {};
};

// How replies go on the wire.
struct ScannerOutput {
    // Each message in this many writes (1: whole).
    int writesPerMessage = 1;
    // Bytes written before every message.
    std::string strayPrefix;
    // The interim and final reply of a request in one write.
    bool repliesInOneWrite = false;
    // Each connection is closed once it has carried this many replies (interim and final
    // count alike); replies beyond them are not written. Negative: never.
    int closeAfterReplies = -1;
    // A write (reply or pushed message) that the client has not taken within this many ms is
    // given up: a client that closed with its window shut never takes it. Negative: no limit.
    int writeLimitMs = -1;
};

// One request as the service read it.
struct ScannerRequest {
    std::string raw; // from the first '<' to the end of "</Request>"
    std::string messageType;
    std::string clientId;
    // The root's direct children in document order: name and text (an element with children
    // has its inner XML as text).
    std::vector<std::pair<std::string, std::string>> fields;
    // The text of a direct child, or nothing.
    std::optional<std::string> field(const std::string& name) const;
};

class FakeScannerService {
public:
    // Port 0 (tests): one the system chooses.
    explicit FakeScannerService(int port = 0);
    ~FakeScannerService();
    FakeScannerService(const FakeScannerService&) = delete;
    FakeScannerService& operator=(const FakeScannerService&) = delete;

    bool ok() const { return server_.ok(); }
    int port() const { return server_.port(); }
    std::string host() const { return server_.host(); }

    // A rule replaces an earlier one of the same MessageType and condition.
    void setRule(const ScannerRule& rule);
    void clearRules();
    // Rules from an XML text:
    //   <Rules><Rule MessageType="GetState" Replies="FinalOnly" DelayMs="0" WrongCaseType="false"
    //     WrongClientId="false" CloseAfter="false" ResetAfter="false" RawFocusAfter="false"
    //     ResetOnFocusLine="false">
    //     <Final>...</Final><Interim>...</Interim></Rule></Rules>
    // Replies is one of InterimThenFinal, FinalOnly, InterimOnly, None, Duplicate.
    bool loadRules(const std::string& xml, std::string* error = nullptr);
    void setOutput(const ScannerOutput& output);

    // Writes a whole message text as it is on connection `index`; false when the
    // connection is not open.
    bool pushRaw(int index, const std::string& bytes);
    // Writes "<Response><MessageType>type</MessageType>fields</Response>": an unsolicited
    // message (CurrentSlideChanged, LCDUpdate, RackStatusChange, SlideStatusChange, GetState,
    // LoadSlideAndMacroImage, NextVideoCapture, SetProperty, Move, StartManualFocus, ...).
    bool push(int index, const std::string& messageType, const std::string& fields);

    int connectionCount() const { return server_.connectionCount(); }
    bool waitForConnections(int count, int timeoutMs) const { return server_.waitForConnections(count, timeoutMs); }
    // Requests read on connection `index`, in order.
    std::vector<ScannerRequest> requests(int index) const;
    bool waitForRequests(int index, size_t count, int timeoutMs) const;
    // Every byte read on connection `index`.
    std::string received(int index) const { return server_.received(index); }
    // Focus lines read in raw mode on connection `index` (without their "\r"), and whether
    // "<END>" has come.
    std::vector<std::string> focusLines(int index) const;
    bool focusEnded(int index) const;
    bool waitForFocusEnd(int index, int timeoutMs) const;
    // Texts of requests that did not parse, and other faults of the peer.
    std::vector<std::string> errors() const;

    // Stops accepting and ends every connection; idempotent.
    void stop();

private:
    struct Connection;

    void serve(LoopbackConnection& connection);
    // Reads until a request is framed (then true) or the stream ends.
    bool nextRequest(LoopbackConnection& connection, Connection& state, std::string& request);
    bool serveRawFocus(LoopbackConnection& connection, Connection& state);
    void answer(LoopbackConnection& connection, Connection& state, const ScannerRequest& request);
    void answerWith(LoopbackConnection& connection, Connection& state, const ScannerRequest& request,
                    const ScannerRule& rule);
    bool writeMessages(Connection& state, const std::vector<std::string>& messages);
    ScannerRule ruleFor(const ScannerRequest& request) const;
    std::shared_ptr<Connection> connectionAt(int index) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ScannerRule> rules_;
    ScannerOutput output_;
    std::map<int, std::shared_ptr<Connection>> connections_;
    std::vector<std::string> errors_;
    // Last: its destructor joins the connection threads, which use everything above.
    LoopbackServer server_;
};

} // namespace fixture
