/// @file stop_request.cpp
/// @brief The listeners of a stop request, called under its lock so that
///        none goes away while it is called.

#include "pipeline/stop_request.hpp"

#include <algorithm>
#include <utility>

namespace abelian {

void StopRequest::request() {
    mark();
    // The mark comes first: a run that checks it under its own lock either
    // sees it there, or is asleep when its wake-up takes that lock.
    const std::lock_guard lock(mutex_);
    for (Listener* listener : listeners_) {
        listener->wake_();
    }
}

StopRequest::Listener::Listener(StopRequest& request, std::function<void()> wake)
    : request_(request), wake_(std::move(wake)) {
    const std::lock_guard lock(request_.mutex_);
    request_.listeners_.push_back(this);
}

StopRequest::Listener::~Listener() {
    const std::lock_guard lock(request_.mutex_);
    std::erase(request_.listeners_, this);
}

} // namespace abelian
