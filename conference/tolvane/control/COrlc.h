#pragma once
// `Orlc` (interface `IOrlc`, events `_IOrlcEvents`): the conference client control. A hidden
// widget that keeps at most one TCP connection to a conference server, frames each received
// `ORL_Message` by its `Length` and raises it as `OrlMsgRecieved`, keeps an idle connection
// alive, and sends the host's messages, queued or as a request waiting for its reply. Runs on
// the GUI thread only: the socket is watched by socket notifiers and every notified read and
// send asks not to wait; the name lookup of `Connect` and `SendReceiveOrlMsg` (the exchange,
// with the socket's time-outs) block, while `Connect` waits for the server at most
// kOrlcConnectTimeoutMs, serving the thread's events meanwhile (`Disconnect` ends that wait).
#include <cstdint>
#include <deque>
#include <string>

#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include "platform/com/DispatchTable.h"
#include "platform/com/EventTable.h"
#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"

struct sockaddr_in;

namespace tolvane {

inline constexpr const char* kOrlcClsid = "{3C6F2A91-7D4E-4B58-9E13-A4B2C8D60F17}";
inline constexpr const char* kOrlcProgId = "Tolvane.Orlc";
inline constexpr const char* kOrlcProgId1 = "Tolvane.Orlc.1";
inline constexpr const char* kTolvaneTypeLib = "{8E2D4C17-5A93-4F6B-B0C8-1D7E3F9A2B54}";

// How long one `Connect` waits for the server to accept, in milliseconds: a host that drops
// packets would otherwise hold each attempt for the system's own time-out (about two minutes),
// and a rejoin makes fifteen of them.
inline constexpr int kOrlcConnectTimeoutMs = 5000;

// The control's natural and first extent, in HIMETRIC units (two inches).
inline constexpr uint32_t kOrlcNaturalExtent = 5080;

enum ORL_ConnStatusEnum : int32_t { ORL_Not_Connected = 0, ORL_Resolving = 1, ORL_Connecting = 2, ORL_Connected = 3 };

class COrlc : public QWidget, public com::UncountedDispatchable {
    Q_OBJECT
    // Period of the keep-alive timer in milliseconds (60000); tests shorten it.
    Q_PROPERTY(int KeepAliveInterval READ keepAliveInterval WRITE setKeepAliveInterval)
    // The extent in HIMETRIC units, the control's only persistent state; the widget's size
    // follows it at the screen's resolution.
    Q_PROPERTY(uint _cx READ extentWidth WRITE setExtentWidth)
    Q_PROPERTY(uint _cy READ extentHeight WRITE setExtentHeight)

public:
    enum : com::DispId { kDisconnect = 1, kConnect = 2, kConnectionStatus = 3, kSendORLMsg = 4, kSendReceiveOrlMsg = 5 };
    enum : com::DispId { kEvConnStatusChanged = 1, kEvOrlMsgRecieved = 2 };

    explicit COrlc(QWidget* parent = nullptr);
    ~COrlc() override;

    const com::DispatchTable& dispatchTable() const override;
    const com::EventTable* eventTable() const override;

    com::HResult Disconnect();
    com::HResult Connect(const QString& Server, int32_t Port, int32_t& pVal);
    int32_t ConnectionStatus() const { return m_status; }
    com::HResult SendORLMsg(const QString& Message, const QString& Data);
    com::HResult SendReceiveOrlMsg(const QString& SndMsg, const QString& SndData, QString& RecMSG, QString& RecData,
                                   int32_t TimeOutMS);

    int keepAliveInterval() const { return int(m_keepAliveInterval); }
    void setKeepAliveInterval(int ms);

    uint32_t extentWidth() const { return m_extentWidth; }
    uint32_t extentHeight() const { return m_extentHeight; }
    void setExtentWidth(uint32_t himetric);
    void setExtentHeight(uint32_t himetric);
    // The persistent state as a property bag: "_cx" and "_cy", unsigned 32-bit. Loading keeps
    // the extent of a property that is missing and refuses (E_INVALIDARG, nothing changed) a
    // value that is no unsigned 32-bit number.
    com::HResult saveProperties(QVariantMap& bag) const;
    com::HResult loadProperties(const QVariantMap& bag);

    // State a test may look at.
    size_t heldBytes() const { return m_recvText.size(); }
    size_t queuedBytes() const { return m_sendQueue.size(); }
    int32_t ownId() const { return m_ownId; }
    int socketHandle() const { return m_socket; }

signals:
    void ConnStatusChanged(int Status);
    void OrlMsgRecieved(const QString& MessageType, const QString& Message);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OrlcOnReadable();
    void OrlcOnWritable();
    void OrlcOnConnectNotice(uint64_t connection);
    void OrlcOnTimer();
    int32_t OrlcSendPending();
    int32_t OrlcReadMessage();
    int32_t OrlcDispatchMessage(const std::string& text);
    void Fire_ConnStatusChanged(int32_t status);
    void ConnectionLoss(int line, const std::string& errorLine);
    void CloseSocket();
    void StartKeepAlive();
    void StopKeepAlive();
    void UpdateWriteNotifier();
    // The send queue: whole messages appended, bytes taken from the front as the socket takes
    // them, and the rest of a message begun on a connection that has ended dropped.
    void Enqueue(const std::string& text);
    void TakeSent(size_t bytes);
    void DropHalfSent();
    // A reset, refusal or abort met by a notified read: that loss with its own line; false for
    // any other error.
    bool LostByPeer(int wsaError);
    void ApplyExtent();
    // Connects `m_socket` within `timeoutMs`, serving the thread's events meanwhile: 0, a
    // WinSock error number (10060 at the limit), or kConnectGivenUp when `Disconnect` or the
    // control's destruction ended the wait.
    static constexpr int kConnectGivenUp = -1;
    int ConnectWithin(const sockaddr_in& address, int timeoutMs);
    bool BuildMessage(const QString& type, const QString* data, std::string& text);
    int32_t ReadMessage(std::string& type, std::string& data, int64_t deadlineMs);
    // `whole`: waits until all `count` bytes have come; otherwise returns what has come.
    int32_t ReceiveBlocking(char* buffer, size_t count, int64_t deadlineMs, int& wsaError, bool whole = true);
    bool SendBlocking(const std::string& text);
    // Sets a send or receive time-out of the socket unless it has that value already.
    bool SetSocketTimeout(int option, int64_t ms, int64_t& current);
    // Raises a message read during an exchange once it is over (its Type and Data).
    void DispatchLater(std::string type, std::string data);
    void RaiseMessage(const std::string& type, const std::string& data);

    int m_socket = -1;
    int32_t m_status = ORL_Not_Connected;
    uint32_t m_keepAliveInterval = 60000;
    uint32_t m_extentWidth = kOrlcNaturalExtent;
    uint32_t m_extentHeight = kOrlcNaturalExtent;
    std::string m_server;
    std::string m_sendQueue;
    std::deque<size_t> m_queuedSizes; // the messages in m_sendQueue, front first
    size_t m_frontSent = 0;           // bytes of the front one the socket has taken
    std::string m_recvText;
    int32_t m_expectedLength = -1;
    int32_t m_ownId = -1;
    bool m_inStatusEvent = false;
    bool m_inMessageEvent = false;
    int64_t m_sendTimeoutMs = 0, m_recvTimeoutMs = 0; // as set on the socket; 0 is no limit
    int m_lastError = 0; // WinSock number of the last failed blocking receive
    uint64_t m_connection = 0; // counts connections, so a late connect notice is told apart
    QEventLoop* m_connectWait = nullptr; // the wait of a running Connect
    QTimer m_keepAliveTimer;
    QPointer<QSocketNotifier> m_readNotifier;
    QPointer<QSocketNotifier> m_writeNotifier;
    std::deque<std::pair<std::string, std::string>> m_early; // read during an exchange, raised after it
    size_t m_earlyBytes = 0;                                  // their Data together
    std::string m_expectedReplyPrefix; // the request type a reply starts with
    // Storage kept from message to message: a long message (annotations) then needs no new
    // buffers, whose first use costs more than the copying.
    std::string m_readBuffer;  // the last reply read
    std::string m_messageText; // the last message built
    std::string m_dataText;    // its Data in the wire's code page
    std::string m_replyData;   // the last reply's Data
};

} // namespace tolvane
