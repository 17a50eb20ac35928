#include "base/cWaitHandle.h"

cWaitHandle::cWaitHandle(std::unique_ptr<platform::Event> event) : event_(std::move(event)) {}

cWaitHandle::cWaitHandle(bool manualReset) : event_(std::make_unique<platform::Event>(manualReset, false)) {}

bool cWaitHandle::wait()
{
    return event_ && event_->wait(platform::Event::kInfinite);
}

bool cWaitHandle::wait(uint32_t timeoutMs)
{
    return event_ && event_->wait(timeoutMs);
}

bool cWaitHandle::signal()
{
    if (!event_)
        return false;
    event_->set();
    ++signals_;
    return true;
}
