/*
 * Builds the messaging objects and keeps a table from message type to handler. All creation goes
 * through one template, which takes up an armed failure, builds the object and handles both ways
 * of failing. Registration and lookup meet in one map under the factory's lock, while the creating
 * calls share just the logger and the armed failure.
 */
#include "messaging/QvkServerFactory.h"

#include <new>
#include <stdexcept>

#include "messaging/QvkDummyTransport.h"
#include "messaging/QvkHeapBuffer.h"
#include "messaging/QvkImage.h"
#include "messaging/QvkManagedBuffer.h"
#include "messaging/QvkMessage.h"
#include "messaging/QvkMessageDispatcher.h"
#include "messaging/QvkSession.h"
#include "messaging/QvkTransport.h"
#include "messaging/QvkVirtualBuffer.h"
#include "messaging/QvkXMLNode.h"
#include "messaging/StringValue.h"

namespace {
constexpr const char* kSource = "QvkServerFactory";
}

QvkServerFactory::QvkServerFactory(iLogger* logger) : QvkLockable(100), fLogger(logger) {}

QvkServerFactory::~QvkServerFactory()
{
    fHandlers.clear();
    fLogger.Reset();
}

template <class T, class... Args>
T* QvkServerFactory::Create(int allocationLine, int exceptionLine, Args&&... args)
{
    Failure failure = Failure::None;
    // The exchange takes the armed failure and clears it in one step, so it hits a single
    // creation; with none armed the thread ids are not even compared.
    if (fNextFailure.load(std::memory_order_relaxed) != Failure::None &&
        fFailureThread.load() == std::this_thread::get_id())
        failure = fNextFailure.exchange(Failure::None);
    try {
        // nothrow covers only the object's own memory; a bad_alloc from inside the constructor
        // lands in the catch and is logged with exceptionLine.
        T* object = failure == Failure::NoMemory ? nullptr : new (std::nothrow) T(std::forward<Args>(args)...);
        if (!object) {
            if (fLogger)
                fLogger->LogError(0, kQvkMsgOutOfMemory, kSource, allocationLine);
            return nullptr;
        }
        // The object is complete here, so it has to be deleted by hand; a real throw inside new
        // would have freed the memory itself.
        if (failure == Failure::ConstructorThrows) {
            delete object;
            throw std::runtime_error("constructor failed");
        }
        return object;
    } catch (...) {
        if (fLogger)
            fLogger->LogError(0, kQvkMsgOutOfMemory, kSource, exceptionLine);
        return nullptr;
    }
}

iMessage* QvkServerFactory::CreateMessage(int32_t kind)
{
    QvkMessage* message = Create<QvkMessage>(59, 69, fLogger.Get());
    if (message)
        message->SetKind(kind);
    return message;
}

iSocketTransport* QvkServerFactory::CreateTransport(int socket)
{
    if (socket == iTransport::kNoSocket)
        return Create<QvkDummyTransport>(88, 96, fLogger.Get());
    return Create<QvkTransport>(88, 96, socket, fLogger.Get());
}

iSession* QvkServerFactory::CreateSession()
{
    return Create<QvkSession>(111, 119, fLogger.Get());
}

iIndirectSession* QvkServerFactory::CreateIndirectSession()
{
    return Create<QvkIndirectSession>(134, 142);
}

iMessageDispatcher* QvkServerFactory::CreateMessageDispatcher()
{
    return Create<QvkMessageDispatcher>(158, 166, fLogger.Get());
}

iImage* QvkServerFactory::CreateImage()
{
    return Create<QvkImage>(181, 187, fLogger.Get());
}

iMemoryBuffer* QvkServerFactory::CreateVirtualBuffer()
{
    return Create<QvkVirtualBuffer>(205, 213, fLogger.Get());
}

iMemoryBuffer* QvkServerFactory::CreateHeapBuffer()
{
    return Create<QvkHeapBuffer>(229, 237, fLogger.Get());
}

iMemoryBuffer* QvkServerFactory::CreateManagedBuffer()
{
    return Create<QvkManagedBuffer>(253, 261, fLogger.Get());
}

iXMLNode* QvkServerFactory::CreateXMLNode()
{
    return Create<QvkXMLNode>(277, 285, true);
}

// A null type is stored under the empty key, and a second registration of a type replaces the
// first. The context is kept as a plain pointer and is not freed by the factory.
int32_t QvkServerFactory::RegisterHandler(const char* type, QvkMessageHandler handler, void* const& context)
{
    QvkLockGuard hold(*this);
    HandlerEntry& entry = fHandlers[type ? type : ""];
    entry.handler = handler;
    entry.context = context;
    return 1;
}

// Gives 1 when found, 11 for a null message and 6 for an unknown type; handler and context are
// written only with 1.
int32_t QvkServerFactory::FindHandler(iMessage* message, QvkMessageHandler& handler, void*& context)
{
    if (!message)
        return 11;
    StringValue type;
    message->GetField("MESSAGETYPE", type);
    type.ToUpper();
    const std::string key = type.Text().c_str();
    // Taken once the key is ready, so the message is not called under the factory's lock.
    QvkLockGuard hold(*this);
    const auto it = fHandlers.find(key);
    if (it == fHandlers.end())
        return 6;
    handler = it->second.handler;
    context = it->second.context;
    return 1;
}
