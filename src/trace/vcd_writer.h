// The trace as a Value Change Dump (IEEE 1364, section 18) for waveform viewers: the 24
// connector lines under their P2 names, the 8255's mode word and each counter's loaded and
// read counts, in microseconds. Written as it goes: memory does not grow with the trace.
#pragma once

#include "trace/decoder.h"

#include <cstdint>
#include <cstdio>

namespace trace {

class VcdWriter {
public:
    // lines_only: the 24 lines alone, for readers that stop at the first multi-bit value
    // (sigrok's VCD input before version 0.6).
    VcdWriter(std::FILE* out, bool lines_only);

    // The header and every value unknown ("x") at time 0.
    void begin();
    // The waveform as it stands from t_us on. Changes at one time are written once, as they
    // stand at its end; a time before the last is taken as the last.
    void change(std::int64_t t_us, const Waveform& wave);
    // Writes what is pending and a last time stamp, so the last values have a length.
    void end(std::int64_t t_us);

private:
    void write_pending();

    std::FILE* out_;
    bool lines_only_;
    std::int64_t pending_us_ = 0;
    bool pending_ = false;
    Waveform written_, pending_wave_;
};

} // namespace trace
