#include "base/cWaitHandle.h"

cWaitHandle::cWaitHandle(std::unique_ptr<platform::Event> event) : event_(std::move(event)) {}

cWaitHandle::cWaitHandle(int32_t flag) : event_(std::make_unique<platform::Event>(flag == kManualReset, false)) {}

bool cWaitHandle::counted(bool waited)
{
    if (waited)
        ++waits_;
    return waited;
}

bool cWaitHandle::wait()
{
    return event_ && counted(event_->wait(platform::Event::kInfinite));
}

bool cWaitHandle::wait(uint32_t timeoutMs)
{
    return event_ && counted(event_->wait(timeoutMs));
}

bool cWaitHandle::signal()
{
    if (!event_)
        return false;
    event_->set();
    ++signals_;
    return true;
}

bool cWaitHandle::reset()
{
    if (!event_)
        return false;
    event_->reset();
    return true;
}
