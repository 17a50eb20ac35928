#include "classifier/fenwar/Msg.h"

#include <atomic>
#include <iostream>

#include "classifier/fenwar/NeverDestroyed.h"

namespace Fenwar {
namespace {

constinit std::atomic<uint32_t> theGlobalMask{Msg::kDefaultMask};
constinit std::atomic<Msg::Handler*> theGlobalHandler{nullptr};

} // namespace

Msg::Handler::~Handler() = default;

void Msg::StreamHandler::output(uint32_t, const std::string& text)
{
    std::lock_guard<std::mutex> guard(writing);
    // An ordinary insertion: the stream's width and fill apply, and a unit-buffered stream
    // (standard error) is flushed with every piece.
    *stream << text;
}

Msg::GlobalScope::GlobalScope(uint32_t mask, Handler* handler)
    : previousMask(globalMask()), previousHandler(theGlobalHandler.load())
{
    setGlobalMask(mask);
    setGlobalHandler(handler);
}

Msg::GlobalScope::~GlobalScope()
{
    setGlobalMask(previousMask);
    theGlobalHandler.store(previousHandler);
}

Msg::Handler* Msg::handler() const
{
    return ownHandler ? ownHandler : globalHandler();
}

uint32_t Msg::globalMask()
{
    return theGlobalMask.load(std::memory_order_relaxed);
}

void Msg::setGlobalMask(uint32_t mask)
{
    theGlobalMask.store(mask, std::memory_order_relaxed);
}

Msg::Handler* Msg::standardErrorHandler()
{
    // Never destroyed, so modules may still write from their static destructors; held in static
    // storage, so an unloaded module leaves nothing of it behind.
    static NeverDestroyed<StreamHandler> handler(std::cerr);
    return &handler.get();
}

Msg::Handler* Msg::globalHandler()
{
    Handler* h = theGlobalHandler.load();
    return h ? h : standardErrorHandler();
}

Msg::Handler* Msg::setGlobalHandler(Handler* handler)
{
    Handler* previous = theGlobalHandler.exchange(handler);
    return previous ? previous : standardErrorHandler();
}

} // namespace Fenwar
