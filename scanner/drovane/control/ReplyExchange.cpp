#include "scanner/drovane/control/ReplyExchange.h"

#include <chrono>
#include <thread>

#include "messaging/QvkManageSemaphore.h"
#include "messaging/StringValue.h"
#include "messaging/iMessage.h"
#include "platform/Text.h"
#include "scanner/drovane/control/ReplyReaders.h"

namespace drovane {

namespace {

uint32_t waitTime(int32_t timeoutMs)
{
    return timeoutMs < 0 ? platform::Event::kInfinite : uint32_t(timeoutMs);
}

// One wait for a reply: true when the event came or the connection ended (the caller then
// looks for a stored reply), false when the time ran out.
bool waitForEvent(platform::Event& event, platform::Event* connectionEnded, int32_t timeoutMs,
                  const ReplyExchange::Waiter* waiter)
{
    if (waiter && *waiter)
        return (*waiter)(event, connectionEnded, timeoutMs);
    if (!connectionEnded)
        return event.wait(waitTime(timeoutMs));
    return platform::Event::waitAny({&event, connectionEnded}, waitTime(timeoutMs)) != platform::Event::kTimeout;
}

// atoi rules: leading blanks, sign, digits; 0 when nothing parses or out of range.
int32_t clientIdOf(const std::string& text)
{
    StringValue value;
    value.SetString(text);
    return value.ToInteger();
}

// Withdraws the registration when the wait routine ends, on every path.
class PendingReplyGuard {
public:
    explicit PendingReplyGuard(const ReplyExchange::Key& key) : fKey(key) {}
    ~PendingReplyGuard() { ReplyExchange::instance().Withdraw(fKey); }
    PendingReplyGuard(const PendingReplyGuard&) = delete;
    PendingReplyGuard& operator=(const PendingReplyGuard&) = delete;

private:
    ReplyExchange::Key fKey;
};

} // namespace

// Holds ControllerLock for a scope, noting where it was taken for the guard's diagnostics.
class ControllerLockGuard {
public:
    ControllerLockGuard(const ReplyExchange& exchange, int line)
        : fGuard(&exchange.fLock, &exchange.fLockOwner, &fStatus, "ReplyExchange", line, nullptr)
    {
    }

private:
    int fStatus = 0;
    QvkManageSemaphore fGuard;
};

ReplyExchange& ReplyExchange::instance()
{
    static ReplyExchange exchange;
    return exchange;
}

std::shared_ptr<platform::Event> ReplyExchange::RegisterPendingReply(const Key& key, const std::string& messageType,
                                                                     bool wait)
{
    std::shared_ptr<platform::Event> event;
    if (wait)
        event = std::make_shared<platform::Event>(false, false);
    ControllerLockGuard lock(*this, __LINE__);
    fPending[key] = PendingReply{messageType, event};
    fReplies.erase(key);
    return event;
}

void ReplyExchange::Withdraw(const Key& key)
{
    ControllerLockGuard lock(*this, __LINE__);
    fPending.erase(key);
    fReplies.erase(key);
}

int32_t ReplyExchange::TakeStored(const Key& key, ZRef<iXMLNode>& node, bool& interim)
{
    ControllerLockGuard lock(*this, __LINE__);
    auto it = fReplies.find(key);
    if (it == fReplies.end())
        return kWaitFailed;
    ZRef<iXMLNode> stored = std::move(it->second);
    fReplies.erase(it);
    StringValue stat;
    const int32_t read = GetReplyValue(stored, "Stat", stat);
    if (read != kMsgOk)
        return read;
    interim = stat.ToInteger() == 2;
    if (!interim)
        node = std::move(stored);
    return kWaitOk;
}

int32_t ReplyExchange::WaitForReply(const Key& key, platform::Event& event, int32_t timeoutMs, ZRef<iXMLNode>& reply,
                                   platform::Event* connectionEnded, const Waiter* waiter)
{
    PendingReplyGuard guard(key);
    // An interim reply (Stat 2) may come first; the final one ends the wait at once.
    for (int pass = 0; pass < 2; ++pass) {
        if (!waitForEvent(event, connectionEnded, timeoutMs, waiter))
            return kWaitTimedOut;
        bool interim = false;
        ZRef<iXMLNode> node;
        const int32_t taken = TakeStored(key, node, interim);
        if (taken != kWaitOk)
            return taken;
        if (!interim) {
            reply = std::move(node);
            return kWaitOk;
        }
    }
    return kWaitOk; // only interim replies: nothing in hand
}

int32_t ReplyExchange::WaitForSingleReply(const Key& key, platform::Event& event, int32_t timeoutMs,
                                          ZRef<iXMLNode>& reply, platform::Event* connectionEnded,
                                          const Waiter* waiter)
{
    PendingReplyGuard guard(key);
    if (!waitForEvent(event, connectionEnded, timeoutMs, waiter))
        return kWaitTimedOut;
    bool interim = false;
    ZRef<iXMLNode> node;
    const int32_t taken = TakeStored(key, node, interim);
    if (taken == kWaitOk && !interim)
        reply = std::move(node);
    return taken;
}

ReplyExchange::Match ReplyExchange::MatchReply(uint64_t control, const ZRef<iXMLNode>& node,
                                               const std::string& messageType, const std::string& clientId)
{
    const Key key{control, clientIdOf(clientId)};
    ControllerLockGuard lock(*this, __LINE__);
    auto it = fPending.find(key);
    if (it == fPending.end() || !platform::iequals(it->second.messageType, messageType))
        return Match::Unsolicited;
    // The service's own pacing: a reply is handed over a moment after it is stored.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!it->second.event)
        return Match::Originated; // nobody will take it: not stored
    fReplies[key] = node;
    it->second.event->set();
    return Match::Taken;
}

size_t ReplyExchange::pendingCount() const
{
    ControllerLockGuard lock(*this, __LINE__);
    return fPending.size();
}

void ReplyExchange::WithdrawControl(uint64_t control)
{
    ControllerLockGuard lock(*this, __LINE__);
    std::erase_if(fPending, [control](const auto& entry) { return entry.first.first == control; });
    std::erase_if(fReplies, [control](const auto& entry) { return entry.first.first == control; });
}

size_t ReplyExchange::pendingCount(uint64_t control) const
{
    ControllerLockGuard lock(*this, __LINE__);
    size_t count = 0;
    for (const auto& entry : fPending)
        count += entry.first.first == control;
    return count;
}

size_t ReplyExchange::storedCount() const
{
    ControllerLockGuard lock(*this, __LINE__);
    return fReplies.size();
}

} // namespace drovane
