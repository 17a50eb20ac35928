#pragma once
// The process-wide hand-over of replies from the receive threads to waiting commands. A
// request is registered under its control and ClientId before it is sent; the receive thread
// of that control's connection matches each message against the registrations and either
// wakes the waiter or tells its caller to post the message to the control as an event.
// Controls never see each other's replies: the key is (control, ClientId).
#include <cstdint>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "messaging/QvkSemaphore.h"
#include "messaging/ZRef.h"
#include "messaging/iXMLNode.h"
#include "platform/Event.h"

namespace drovane {

// Results of the waits.
enum WaitResult : int32_t { kWaitOk = 1, kWaitFailed = 89, kWaitTimedOut = 93 };

class ReplyExchange {
public:
    enum class Match {
        Unsolicited, // no registration (or another MessageType): post, not originated
        Originated,  // a request of this control nobody waits for: post, originated
        Taken,       // handed to a waiter
    };
    using Key = std::pair<uint64_t, int32_t>; // control, ClientId
    // One wait for the reply event or the connection's end (may be null) within `timeoutMs`
    // (-1: no limit): true when either came. The plain form blocks the thread.
    using Waiter = std::function<bool(platform::Event& event, platform::Event* connectionEnded, int32_t timeoutMs)>;

    static ReplyExchange& instance();

    // Registers a request; the wait event when `wait`, else null. A registration of the same
    // key replaces the earlier one.
    std::shared_ptr<platform::Event> RegisterPendingReply(const Key& key, const std::string& messageType, bool wait);
    // Withdraws a registration whose request did not go out.
    void Withdraw(const Key& key);
    // Waits for the final (non-interim) reply: returns as soon as one is in hand, after at
    // most one interim reply and two waits of `timeoutMs` (-1: no limit). The registration is
    // withdrawn on every path. `connectionEnded` (manual reset, may be null) is set when the
    // receive thread of the request's connection ends: the wait then ends at once with what
    // was stored before, or 89, instead of running out its time for a reply that cannot come.
    // `waiter` (may be null) waits in place of the plain blocking wait; a wait it ends early
    // counts as timed out.
    int32_t WaitForReply(const Key& key, platform::Event& event, int32_t timeoutMs, ZRef<iXMLNode>& reply,
                         platform::Event* connectionEnded = nullptr, const Waiter* waiter = nullptr);
    // Waits once; a reply with Stat 2 gives 1 and no reply.
    int32_t WaitForSingleReply(const Key& key, platform::Event& event, int32_t timeoutMs, ZRef<iXMLNode>& reply,
                               platform::Event* connectionEnded = nullptr, const Waiter* waiter = nullptr);
    // The receive thread's step for one message of the connection of `control`.
    Match MatchReply(uint64_t control, const ZRef<iXMLNode>& node, const std::string& messageType,
                     const std::string& clientId);

    // Withdraws every registration of a control that goes away.
    void WithdrawControl(uint64_t control);

    // Counts, for checks that nothing is left behind.
    size_t pendingCount() const;
    size_t pendingCount(uint64_t control) const;
    size_t storedCount() const;

private:
    struct PendingReply {
        std::string messageType;
        std::shared_ptr<platform::Event> event;
    };
    // Takes the stored reply of `key`: 1 and the node (or none when it was interim), else
    // the reader's failure or 89 when nothing is stored.
    int32_t TakeStored(const Key& key, ZRef<iXMLNode>& node, bool& interim);

    friend class ControllerLockGuard;
    // ControllerLock: every look-up and change of the two tables holds it; nobody holds it
    // while waiting for a reply.
    mutable QvkSemaphore fLock{1, 1};
    mutable std::atomic<int> fLockOwner{0};
    std::map<Key, PendingReply> fPending;
    std::map<Key, ZRef<iXMLNode>> fReplies;
};

} // namespace drovane
