#pragma once
// The factory. Creation takes no lock and may run on any number of threads; a failed
// creation (no memory, or a constructor that throws) gives null and one error line with the
// operation's line number. The handler table is kept under the factory's lock; lookups
// upper-case the message type, so only names without small letters are ever found.
#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "messaging/QvkLockable.h"
#include "messaging/iLogger.h"
#include "messaging/iServerFactory.h"

class QvkServerFactory : public iServerFactory, public QvkLockable {
public:
    explicit QvkServerFactory(iLogger* logger);
    ~QvkServerFactory() override;

    iMessage* CreateMessage(int32_t kind) override;
    iSocketTransport* CreateTransport(int socket) override;
    iSession* CreateSession() override;
    iIndirectSession* CreateIndirectSession() override;
    iMessageDispatcher* CreateMessageDispatcher() override;
    iImage* CreateImage() override;
    iMemoryBuffer* CreateVirtualBuffer() override;
    iMemoryBuffer* CreateHeapBuffer() override;
    iMemoryBuffer* CreateManagedBuffer() override;
    iXMLNode* CreateXMLNode() override;
    int32_t RegisterHandler(const char* type, QvkMessageHandler handler, void* const& context) override;
    int32_t FindHandler(iMessage* message, QvkMessageHandler& handler, void*& context) override;

    // Makes the next creation on the calling thread fail as if memory ran out, or as if the
    // constructor threw: the failure paths cannot be reached otherwise. Another thread's
    // creation (a receive thread's) leaves the failure for the thread that asked for it.
    enum class Failure { None, NoMemory, ConstructorThrows };
    void FailNextCreation(Failure failure)
    {
        fFailureThread.store(std::this_thread::get_id());
        fNextFailure.store(failure);
    }

private:
    struct HandlerEntry {
        QvkMessageHandler handler = nullptr;
        void* context = nullptr;
    };

    template <class T, class... Args>
    T* Create(int allocationLine, int exceptionLine, Args&&... args);

    ZRef<iLogger> fLogger;
    std::map<std::string, HandlerEntry> fHandlers;
    std::atomic<Failure> fNextFailure{Failure::None};
    std::atomic<std::thread::id> fFailureThread{};
};
