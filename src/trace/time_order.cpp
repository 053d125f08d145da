// Held events are in time order but for the lone bytes that a later line gave; a stable sort by
// time puts those where they belong and keeps the trace's order among equal times.
#include "trace/time_order.h"

#include <algorithm>

namespace trace {

namespace {

bool late_lone_byte(const Event& e)
{
    return (e.kind == EventKind::count_byte_write || e.kind == EventKind::count_byte_read) &&
           (e.byte_note == ByteNote::low_without_high || e.byte_note == ByteNote::high_byte_to_come);
}

} // namespace

void TimeOrder::add(DecoderState& state, const std::vector<Event>& events, const Waveform& wave,
                    std::vector<TimedEvent>& ready)
{
    last_wave_ = wave;
    for (const Event& e : events) held_.push_back({e, wave, !late_lone_byte(e)});
    if (byte_waiting(state) && held_.size() >= most_held_) {
        told_.clear();
        tell_waiting_bytes(state, told_);
        for (const Event& e : told_) held_.push_back({e, wave, false});
    }
    if (!byte_waiting(state)) release(ready);
}

void TimeOrder::finish(DecoderState& state, std::vector<TimedEvent>& ready)
{
    told_.clear();
    trace::finish(state, told_);
    for (const Event& e : told_) held_.push_back({e, last_wave_, false});
    release(ready);
}

void TimeOrder::release(std::vector<TimedEvent>& ready)
{
    if (held_.empty()) return;
    // Nothing held but this line's events: they are in order already.
    bool sorted = true;
    for (std::size_t i = 1; i < held_.size() && sorted; ++i) sorted = held_[i - 1].event.t_us <= held_[i].event.t_us;
    if (!sorted)
        std::stable_sort(held_.begin(), held_.end(),
                         [](const TimedEvent& a, const TimedEvent& b) { return a.event.t_us < b.event.t_us; });
    ready.insert(ready.end(), held_.begin(), held_.end());
    held_.clear();
}

} // namespace trace
