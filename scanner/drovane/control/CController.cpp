#include "scanner/drovane/control/CController.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPainter>
#include <QPointer>

#include "messaging/QvkLogFolder.h"
#include "messaging/QvkLogger.h"
#include "messaging/QvkServerFactory.h"
#include "messaging/StringValue.h"
#include "messaging/iMessage.h"
#include "platform/ConnectAttempt.h"
#include "platform/Text.h"
#include "platform/ui/ServedWait.h"
#include "scanner/drovane/control/ReplyExchange.h"
#include "scanner/drovane/control/ReplyReaders.h"

namespace drovane {

namespace {

// The two messages a receive thread posts to its control.
constexpr QEvent::Type kControllerMessage = QEvent::Type(QEvent::User + 1);
constexpr QEvent::Type kControllerDisconnected = QEvent::Type(QEvent::User + 2);
// Raises what was held while a command waited.
constexpr QEvent::Type kRaiseHeld = QEvent::Type(QEvent::User + 3);

class ControllerMessageEvent : public QEvent {
public:
    ControllerMessageEvent(bool originated, ZRef<iXMLNode> node)
        : QEvent(kControllerMessage), originated(originated), node(std::move(node))
    {
    }
    const bool originated;
    const ZRef<iXMLNode> node;
};

class ControllerDisconnectedEvent : public QEvent {
public:
    explicit ControllerDisconnectedEvent(uint64_t connection) : QEvent(kControllerDisconnected), connection(connection)
    {
    }
    const uint64_t connection;
};

// A waited command first blocks this long: most replies come within it, and the window is
// not served for a time nobody notices.
constexpr uint32_t kBlockBeforeServingMs = 40;

// A plain wait for the reply event or the end of the connection.
bool waitBlocking(platform::Event& event, platform::Event* ended, uint32_t timeoutMs)
{
    if (!ended)
        return event.wait(timeoutMs);
    return platform::Event::waitAny({&event, ended}, timeoutMs) != platform::Event::kTimeout;
}

// WinSock numbers that end the receive thread: the connection is gone.
bool endsConnection(int32_t wsaError)
{
    return wsaError == 10053 || wsaError == 10054 || wsaError == 10058 || wsaError == 10093;
}

// The control's own message table: every line it writes is a text of its own.
const QvkStringTable& DrovaneStrings()
{
    static const QvkStringTable table{{201, "%s"}};
    return table;
}

uint64_t nextControlId()
{
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

} // namespace

CController::CController(QWidget* parent) : QWidget(parent), m_id(nextControlId())
{
    setWindowTitle("MyAtlWindow");
    resize(100, 100);
    CreateLoggerAndFactory(kControllerLogName);
}

CController::~CController()
{
    // A Connect still waiting (its events ended this control) stops waiting.
    if (m_connecting)
        m_connecting->cancel();
    CancelWait();
    StopPump();
    // Requests sent without waiting stay registered for their replies; none will come now.
    ReplyExchange::instance().WithdrawControl(m_id);
}

void CController::CreateLoggerAndFactory(const char* fileName)
{
    // Level 0: errors and the framework's own level-0 lines only; a host raises it with
    // SetLevel to trace the traffic.
    ZRef<QvkLogger> logger(new QvkLogger(fileName, 0));
    const std::string folder = QvkLogFolder();
    if (!folder.empty())
        logger->SetFolder(folder.c_str());
    m_logger = logger;
    m_factory = new QvkServerFactory(m_logger.Get());
}

void CController::LogError(const char* source, int line, const std::string& text)
{
    if (m_logger)
        m_logger->LogError(&DrovaneStrings(), 0, 201, source, line, text.c_str());
}

int32_t CController::nextClientId()
{
    // The classic generator's sequence, kept per control rather than per process.
    m_randState = m_randState * 1103515245u + 12345u;
    return int32_t((m_randState / 65536u) % 32768u);
}

void CController::StopPump()
{
    if (m_transport)
        m_transport->Close();
    if (m_pump.joinable())
        m_pump.join();
}

com::HResult CController::Connect(int32_t& outStatCode)
{
    outStatCode = kStatFailed;
    if (m_connecting)
        return com::S_FALSE; // a Connect made while one is waiting
    // A second connection replaces the first: close it and end its thread first. From here
    // on, what the old thread posted is news of a connection that is gone.
    StopPump();
    ++m_connection;
    m_connected = true;

    platform::ConnectAttempt attempt(m_host, m_port, m_timeOut);
    if (!attempt.started())
        return com::S_FALSE;
    // The events served meanwhile may end the control itself: then nothing of it is touched.
    if (!ui::waitForAttempt(attempt, *this, m_connecting) || attempt.cancelled())
        return com::S_FALSE;
    if (attempt.unresolved()) {
        LogError("Controller", 160, "Unable to resolve host name: " + m_host);
        return com::S_FALSE;
    }
    const int fd = attempt.takeSocket();
    if (fd < 0)
        return com::S_FALSE;
    ZRef<iSocketTransport> transport(m_factory ? m_factory->CreateTransport(fd) : nullptr);
    if (!transport) {
        ::close(fd);
        return com::S_FALSE;
    }
    m_transport = transport;

    // The thread's record and the event that tells its end; without them the connection has no
    // reader, and the commands' waits end at once on the ended event of the last one.
    std::unique_ptr<ControllerPumpContext> pump(new (std::nothrow) ControllerPumpContext);
    std::shared_ptr<platform::Event> stopped;
    try {
        if (pump)
            stopped = std::make_shared<platform::Event>(true, false);
    } catch (const std::bad_alloc&) {
    }
    if (!stopped) {
        LogError("Controller", 704, "Out of Memory");
        return com::S_FALSE;
    }
    pump->logger = m_logger;
    pump->factory = m_factory;
    pump->transport = m_transport;
    pump->window = this;
    pump->control = m_id;
    pump->connection = m_connection;
    pump->stopped = m_pumpStopped = std::move(stopped);
    try {
        m_pump = platform::Thread(&CController::ControllerRecvPump, std::move(pump));
    } catch (...) {
        m_pumpStopped->set();
        LogError("Controller", 717, "Unable to start RecvPump thread");
        return com::S_FALSE;
    }
    outStatCode = 0;
    return com::S_OK;
}

com::HResult CController::CancelWait()
{
    for (bool* cancelled : m_waits)
        *cancelled = true;
    return com::S_OK;
}

bool CController::WaitServingEvents(platform::Event& event, platform::Event* ended, int32_t timeoutMs)
{
    const uint32_t limit = timeoutMs < 0 ? platform::Event::kInfinite : uint32_t(timeoutMs);
    if (!ui::onApplicationThread())
        return waitBlocking(event, ended, limit);
    if (waitBlocking(event, ended, std::min(limit, kBlockBeforeServingMs)))
        return true;
    if (limit <= kBlockBeforeServingMs)
        return false;
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                  : QDeadlineTimer(qint64(limit - kBlockBeforeServingMs));
    // The events served meanwhile may end the control itself: then nothing of it is touched.
    // The cancel mark lives here, so the destructor can still set it.
    const QPointer<CController> alive(this);
    bool cancelled = false;
    m_waits.push_back(&cancelled);
    ui::serveEventsUntil(
        [&] { return cancelled || event.isSet() || (ended && ended->isSet()) || deadline.hasExpired(); });
    if (!alive)
        return false;
    std::erase(m_waits, &cancelled);
    RaiseHeldLater();
    return !cancelled && waitBlocking(event, ended, 0);
}

int32_t CController::AwaitReply(const ReplyExchange::Key& key, platform::Event& event, bool singleReply,
                                ZRef<iXMLNode>& reply)
{
    // Held here: the events served while waiting may replace the connection or end the control.
    const std::shared_ptr<platform::Event> ended = m_pumpStopped;
    const int32_t timeOut = m_timeOut;
    const ReplyExchange::Waiter waiter = [this](platform::Event& e, platform::Event* end, int32_t ms) {
        return WaitServingEvents(e, end, ms);
    };
    auto& exchange = ReplyExchange::instance();
    return singleReply ? exchange.WaitForSingleReply(key, event, timeOut, reply, ended.get(), &waiter)
                       : exchange.WaitForReply(key, event, timeOut, reply, ended.get(), &waiter);
}

com::HResult CController::Disconnect()
{
    if (m_connecting) {
        m_connecting->cancel();
        m_connected = false;
        return com::S_OK;
    }
    if (m_connected && m_transport && !m_transport->IsClosed()) {
        StopPump();
        m_connected = false;
    } else if (m_pump.joinable() && m_transport && m_transport->IsClosed()) {
        m_pump.join(); // the service ended the connection; its thread is ending on its own
    }
    return com::S_OK;
}

void CController::ControllerRecvPump(std::unique_ptr<ControllerPumpContext> pump)
{
    // Every way out wakes the commands waiting on this connection: no reply can come now.
    struct Stopped {
        platform::Event& event;
        ~Stopped() { event.set(); }
    } stopped{*pump->stopped};
    for (;;) {
        ZRef<iMessage> message(pump->factory->CreateMessage(kKindReceiving));
        if (!message) {
            if (pump->logger)
                pump->logger->LogError(&DrovaneStrings(), 0, 201, "Controller", 151, "Unable to create message");
            if (pump->transport->IsClosed())
                return;
            continue;
        }
        if (pump->transport->IsClosed())
            return;
        const int32_t read = message->ReadFrom(pump->transport.Get());
        if (read != kMsgOk) {
            if (read == kMsgConnectionClosed || endsConnection(pump->transport->GetLastSocketError())
                || pump->transport->IsClosed()) {
                QCoreApplication::postEvent(pump->window, new ControllerDisconnectedEvent(pump->connection));
                return;
            }
            if (pump->logger)
                pump->logger->LogError(&DrovaneStrings(), 0, 201, "Controller", 177, "Error receiving message");
            continue;
        }
        std::string type, clientId;
        message->GetFieldText("MessageType", type);
        message->GetFieldText("ClientId", clientId);
        ZRef<iXMLNode> root;
        message->GetRoot(root);
        if (!root)
            continue;
        const auto match = ReplyExchange::instance().MatchReply(pump->control, root, type, clientId);
        if (match != ReplyExchange::Match::Taken)
            QCoreApplication::postEvent(pump->window,
                                        new ControllerMessageEvent(match == ReplyExchange::Match::Originated, root));
    }
}

void CController::customEvent(QEvent* event)
{
    HeldMessage message;
    if (event->type() == kControllerMessage) {
        auto* posted = static_cast<ControllerMessageEvent*>(event);
        message = {false, posted->originated, posted->node, 0};
    } else if (event->type() == kControllerDisconnected) {
        message = {true, false, nullptr, static_cast<ControllerDisconnectedEvent*>(event)->connection};
    } else if (event->type() == kRaiseHeld) {
        m_raisePosted = false;
        RaiseHeld();
        return;
    } else {
        return;
    }
    // The host learns nothing while its call waits, as when the wait held the thread; what came
    // meanwhile goes first.
    if (waiting() || !m_held.empty()) {
        m_held.push_back(std::move(message));
        return;
    }
    Raise(message);
}

void CController::Raise(const HeldMessage& message)
{
    if (!message.disconnected)
        OnControllerMessage(message.originated, message.node);
    else if (message.connection == m_connection) // no news of a connection a later Connect replaced
        OnControllerDisconnected();
}

void CController::RaiseHeldLater()
{
    if (m_held.empty() || m_raisePosted)
        return;
    m_raisePosted = true;
    QCoreApplication::postEvent(this, new QEvent(kRaiseHeld));
}

void CController::RaiseHeld()
{
    // A handler may end the control or make a waited call: each step looks again.
    const QPointer<CController> alive(this);
    while (alive && !waiting() && !m_held.empty()) {
        const HeldMessage message = std::move(m_held.front());
        m_held.pop_front();
        Raise(message);
    }
}

int32_t CController::OnControllerMessage(bool originated, const ZRef<iXMLNode>& node)
{
    std::string type;
    int32_t stat = 0;
    if (!ReadText(node, "MessageType", type) || !ReadInt(node, "Stat", stat))
        return -1;
    for (const HandlerRow* row = kMessageHandlerTable; row->messageType; ++row) {
        if (platform::iequals(row->messageType, type)) {
            (this->*row->handler)(originated, stat, node);
            return 0;
        }
    }
    std::string xml;
    if (NodeToXmlText(node, xml) != kMsgOk)
        return -1;
    emit GenericMessageReceived(originated, StringToBstr(type), stat, StringToBstr(xml));
    return 0;
}

void CController::OnControllerDisconnected()
{
    emit DisconnectReceived();
}

void CController::paintEvent(QPaintEvent*)
{
    // Seen only in a form designer: a framed box with the class name in the middle.
    QPainter painter(this);
    const QRect bounds = rect();
    painter.drawRect(bounds.adjusted(0, 0, -1, -1));
    const int x = (bounds.left() + bounds.right() + 1) / 2;
    const int y = (bounds.top() + bounds.bottom() + 1) / 2;
    const QString text = QStringLiteral("Controller");
    painter.drawText(x - painter.fontMetrics().horizontalAdvance(text) / 2, y, text);
}

void CController::OnHomeMessage(bool originated, int32_t stat, const ZRef<iXMLNode>&)
{
    if (stat != 2)
        emit HomeReceived(originated, stat);
}

void CController::OnMoveMessage(bool originated, int32_t stat, const ZRef<iXMLNode>&)
{
    if (stat != 2)
        emit MoveReceived(originated, stat);
}

CController::Outcome CController::RunCommand(const Command& command, ZRef<iXMLNode>& reply)
{
    if (!m_connected && !command.skipConnectedTest)
        return Outcome::NotConnected;
    // The receive thread has ended: the connection is gone. The request is still written, so
    // that its trace and the failed send reach the log, and fails as on a closed transport.
    if (m_transport && connectionEnded() && !m_transport->IsClosed())
        m_transport->Close();
    ZRef<iMessage> message(m_factory ? m_factory->CreateMessage(kKindReceiving) : nullptr);
    if (!message)
        return Outcome::NoMessage;
    StringValue clientIdText;
    clientIdText.SetInteger(nextClientId());
    const ReplyExchange::Key key{m_id, clientIdText.ToInteger()};
    auto& exchange = ReplyExchange::instance();
    const auto event = exchange.RegisterPendingReply(key, command.messageType, command.wait);

    message->BeginElement("Request");
    message->SetKind(kKindRequest);
    message->AddField("MessageType", command.messageType, false);
    message->AddField("ClientId", clientIdText.Text().c_str(), false);
    if (!command.authentication)
        message->AddField("SessionId", m_sessionId.c_str(), false);
    for (const auto& [name, text] : command.fields)
        message->AddField(name.c_str(), text.c_str(), false);
    if (!command.fragment.empty())
        message->ParseFragment(command.fragment.c_str());
    message->EndElement("Request");

    // Never connected, or no transport was made: the request is made and registered like any
    // other (its ClientId is used up), then there is nothing to send it on.
    if (!m_transport) {
        exchange.Withdraw(key);
        if (command.missingTransportLine)
            LogError(command.source, command.missingTransportLine, "m_transport not valid");
        return Outcome::SendFailed;
    }
    if (message->WriteTo(m_transport.Get(), command.trace) != kMsgOk) {
        exchange.Withdraw(key);
        LogError(command.source, command.line, "SendTo failure");
        return Outcome::SendFailed;
    }
    if (!command.wait)
        return Outcome::NotWaited;
    const int32_t waited = AwaitReply(key, *event, command.singleReply, reply);
    return waited == kWaitOk && reply ? Outcome::Replied : Outcome::WaitFailed;
}

com::HResult CController::StatusCommand(const Command& command, int32_t& outStatCode)
{
    ZRef<iXMLNode> reply;
    if (RunCommand(command, reply) != Outcome::Replied)
        return com::S_FALSE;
    int32_t stat = 0;
    if (!ReadInt(reply, "Stat", stat))
        return com::S_FALSE;
    outStatCode = stat;
    return com::S_OK;
}

com::HResult CController::StatusCommandOr101(const Command& command, int32_t& outStatCode,
                                             const std::function<void(const ZRef<iXMLNode>&)>& readFields)
{
    ZRef<iXMLNode> reply;
    const Outcome outcome = RunCommand(command, reply);
    // Nothing was begun: the caller's status stays.
    if (outcome == Outcome::NotConnected || outcome == Outcome::NoMessage)
        return com::S_FALSE;
    int32_t stat = 0;
    if (outcome != Outcome::Replied || !ReadInt(reply, "Stat", stat)) {
        outStatCode = kStatFailed;
        return com::S_FALSE;
    }
    outStatCode = stat;
    if (stat == 0 && readFields)
        readFields(reply);
    return com::S_OK;
}

} // namespace drovane
