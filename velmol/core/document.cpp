#include "velmol/core/document.h"

#include <algorithm>

namespace velmol {

int document::subscribe(unsigned mask, listener fn)
{
    int id = next_id_++;
    subs_.push_back({id, mask, std::move(fn)});
    return id;
}

int document::watch(unsigned stale, listener fn)
{
    return subscribe(changes_staling(stale),
                     [stale, fn = std::move(fn)](unsigned changes) { fn(stale_after(changes) & stale); });
}

void document::unsubscribe(int id)
{
    // During a delivery the entry is only emptied, so that the loop over
    // the subscriptions keeps its place; deliver drops it afterwards.
    for (subscription &s : subs_)
        if (s.id == id) {
            s.mask = 0;
            s.fn = nullptr;
        }
    if (!delivering_)
        subs_.erase(std::remove_if(subs_.begin(), subs_.end(), [](const subscription &s) { return !s.fn; }),
                    subs_.end());
}

int document::subscribers() const
{
    return (int)std::count_if(subs_.begin(), subs_.end(), [](const subscription &s) { return (bool)s.fn; });
}

void document::changed(unsigned changes)
{
    pending_ |= changes;
    if (held_ > 0 || delivering_) return;
    deliver();
}

void document::release()
{
    if (held_ > 0 && --held_ == 0 && !delivering_ && pending_) deliver();
}

void document::deliver()
{
    delivering_ = true;
    while (pending_) {
        unsigned now = pending_;
        pending_ = 0;
        // Subscriptions added by a listener wait for the next round.
        size_t n = subs_.size();
        for (size_t i = 0; i < n; i++) {
            unsigned mine = subs_[i].mask & now;
            if (!mine || !subs_[i].fn) continue;
            // a copy: the listener may unsubscribe itself or add others
            listener fn = subs_[i].fn;
            fn(mine);
        }
    }
    delivering_ = false;
    subs_.erase(std::remove_if(subs_.begin(), subs_.end(), [](const subscription &s) { return !s.fn; }),
                subs_.end());
}

}  // namespace velmol
