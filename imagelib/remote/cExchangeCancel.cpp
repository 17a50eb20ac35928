#include "remote/cExchangeCancel.h"

#include "remote/cRemoteConnection.h"

#include <algorithm>

cExchangeCancel::Scope::Scope(cExchangeCancel* owner, cRemoteConnection* connection)
    : owner_(owner), connection_(connection)
{
    if (!owner_)
        return;
    std::lock_guard<std::mutex> hold(owner_->lock_);
    cancelled_ = owner_->cancelled_ || owner_->all_;
    if (!cancelled_)
        owner_->active_.push_back({connection_, false});
}

cExchangeCancel::Scope::~Scope()
{
    if (!owner_ || cancelled_)
        return;
    std::lock_guard<std::mutex> hold(owner_->lock_);
    auto& active = owner_->active_;
    const auto at = std::find_if(active.begin(), active.end(),
                                 [this](const Active& a) { return a.connection == connection_; });
    if (at == active.end())
        return;
    // The interrupt was meant for this exchange only: the connection serves later ones.
    if (at->interrupted)
        connection_->clearInterrupt();
    active.erase(at);
}

void cExchangeCancel::arm()
{
    std::lock_guard<std::mutex> hold(lock_);
    armed_ = true;
    cancelled_ = false;
}

void cExchangeCancel::disarm()
{
    std::lock_guard<std::mutex> hold(lock_);
    armed_ = false;
    cancelled_ = false;
}

void cExchangeCancel::cancel()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!armed_ || cancelled_)
        return;
    cancelled_ = true;
    interruptActive();
}

void cExchangeCancel::cancelAll()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (all_)
        return;
    all_ = true;
    interruptActive();
}

void cExchangeCancel::interruptActive()
{
    for (Active& a : active_) {
        if (a.interrupted)
            continue;
        a.connection->interrupt();
        a.interrupted = true;
    }
}

void cExchangeCancel::resume()
{
    std::lock_guard<std::mutex> hold(lock_);
    all_ = false;
}

bool cExchangeCancel::cancelled() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return cancelled_ || all_;
}
