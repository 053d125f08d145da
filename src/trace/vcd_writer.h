// The trace as a Value Change Dump (IEEE 1364, section 18) for waveform viewers: the 24
// connector lines under their P2 names, the 8255's mode word, each counter's loaded and read
// counts, and the decoded words of each access as a string track (GTKWave shows it under the
// lines). Written as it goes: memory does not grow with the trace.
//
// The timescale is 1 ns so that no level is lost: the trace's times are whole microseconds,
// and the k-th trace line within one microsecond is placed k ns after its start (the 1000th
// and later share the last nanosecond), in the trace's order; two changes of one line (a run
// of count bytes loading twice) a nanosecond apart.
#pragma once

#include "trace/decoder.h"
#include "trace/selection.h"
#include "trace/time_order.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace trace {

// Which variables the file declares.
struct VcdTracks {
    std::array<bool, 3> ports{true, true, true}; // the lines of A, B, C
    bool mode_word = true;
    std::array<bool, 3> counters{true, true, true};
    bool accesses = true; // the string track
};

// The tracks of a selection: a port's lines, a counter's counts, a chip's registers.
VcdTracks tracks_for(const Selection& selection, bool lines_only);

class VcdWriter {
public:
    // lines_only: the 24 lines alone, for readers that stop at the first multi-bit value
    // (sigrok's VCD input before version 0.6).
    VcdWriter(std::FILE* out, const VcdTracks& tracks, const Selection& selection);

    // The header.
    void begin();
    // One event in time order. Events before the window only set what the first values are;
    // the window's first event writes them (all unknown, "x", until shown). text: the
    // access in words for the string track, empty for none.
    void event(const TimedEvent& timed, const Window& window, const std::string& text);
    // The last values given a length; the end of the window or the last access.
    void end(std::int64_t last_us, const Window& window);

private:
    struct Values {
        Lines lines;
        std::optional<std::uint8_t> mode_word;
        std::array<std::optional<std::uint32_t>, 3> loaded{}, read{};
        bool operator==(const Values&) const = default;
    };
    void start(std::int64_t t_ns);
    // True when it wrote any value.
    bool write_changes(std::int64_t t_ns, const std::string* text);
    void flush();

    std::FILE* out_;
    VcdTracks tracks_;
    Selection selection_;
    bool started_ = false;
    Values now_, written_;
    std::int64_t last_ns_ = -1;  // the last time stamp written
    std::int64_t event_ns_ = -1; // the time of the last event that wrote a value
    std::string buffer_;         // what is made and not yet written
};

} // namespace trace
