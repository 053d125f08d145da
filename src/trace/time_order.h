// The decoder's events in time order. A counter's low byte is known to stand alone only when a
// control word or the end shows that its high byte never came; what happened between must be
// held until then, or the lone byte would be written after later lines. At most most_held
// events wait: beyond that the waiting byte is said at its own time, marked as still waiting.
#pragma once

#include "trace/decoder.h"

#include <cstddef>
#include <vector>

namespace trace {

// An event with the waveform after the line it came from; moves_wave is false for a lone
// byte said late, whose line's waveform belongs to a later time.
struct TimedEvent {
    Event event;
    Waveform wave;
    bool moves_wave = true;
};

class TimeOrder {
public:
    explicit TimeOrder(std::size_t most_held = 4096) : most_held_(most_held) {}

    // The events decode() gave for one line and the waveform after it; appends to ready what
    // may be written now, in time order.
    void add(DecoderState& state, const std::vector<Event>& events, const Waveform& wave,
             std::vector<TimedEvent>& ready);
    // At the end: the decoder's last lone bytes, then everything held.
    void finish(DecoderState& state, std::vector<TimedEvent>& ready);

private:
    void release(std::vector<TimedEvent>& ready);

    std::size_t most_held_;
    std::vector<TimedEvent> held_;
    std::vector<Event> told_;
    Waveform last_wave_;
};

} // namespace trace
