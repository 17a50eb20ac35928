#include "remote/cExchangeCancel.h"

#include "remote/cRemoteConnection.h"

#include <algorithm>

cExchangeCancel::Scope::Scope(cExchangeCancel* owner, cRemoteConnection* connection)
    : owner_(owner), connection_(connection)
{
    if (!owner_)
        return;
    std::lock_guard<std::mutex> hold(owner_->lock_);
    cancelled_ = owner_->cancelled_;
    if (!cancelled_)
        owner_->active_.push_back(connection_);
}

cExchangeCancel::Scope::~Scope()
{
    if (!owner_ || cancelled_)
        return;
    std::lock_guard<std::mutex> hold(owner_->lock_);
    auto& active = owner_->active_;
    const auto at = std::find(active.begin(), active.end(), connection_);
    if (at != active.end())
        active.erase(at);
    // The interrupt was meant for this exchange only: the connection serves later ones.
    if (owner_->cancelled_)
        connection_->clearInterrupt();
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
    for (cRemoteConnection* connection : active_)
        connection->interrupt();
}

bool cExchangeCancel::cancelled() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return cancelled_;
}
