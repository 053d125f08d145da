// The decoder: access sequences and the lines `decode` gives for them, the chips' state as the
// datasheets have it, and the same in JSON.
#include "trace/decoder.h"
#include "trace/time_order.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using trace::Access;

// A single access at base 768 unless port says otherwise: offset < 16 is relative to 768.
Access at(std::int64_t t, bool out, int offset, int value, std::uint64_t count = 1, std::int64_t last = -1,
          bool refused = false)
{
    Access a;
    a.t_us = t;
    a.last_us = last < 0 ? t : last;
    a.count = count;
    a.out = out;
    a.port = static_cast<std::uint16_t>(offset < 16 ? 768 + offset : offset);
    a.value = static_cast<std::uint8_t>(value);
    a.refused = refused;
    return a;
}

Access w(std::int64_t t, int offset, int value) { return at(t, true, offset, value); }
Access r(std::int64_t t, int offset, int value) { return at(t, false, offset, value); }

// The lines `decode` writes: the decoder's events in time order.
std::vector<std::string> decode_lines(const std::vector<Access>& accesses, std::size_t most_held = 4096)
{
    trace::DecoderState state = trace::make_decoder(std::nullopt);
    trace::TimeOrder order(most_held);
    std::vector<trace::Event> events;
    std::vector<trace::TimedEvent> ready;
    std::vector<std::string> lines;
    trace::Waveform wave;
    auto take = [&] {
        for (const auto& t : ready) lines.push_back(trace::decode_text_line(t.event, state));
        ready.clear();
    };
    for (const Access& a : accesses) {
        events.clear();
        trace::decode(state, a, events);
        trace::follow(wave, state, events);
        order.add(state, events, wave, ready);
        take();
    }
    order.finish(state, ready);
    take();
    return lines;
}

struct Case {
    const char* what;
    std::vector<Access> accesses;
    std::vector<std::string> lines;
};

TEST(Decoder, AccessSequencesInWords)
{
    const std::vector<Case> cases = {
        {"counter_load and counter_read as the timer test issues them",
         {w(12003, 11, 0x34), w(12004, 8, 0x60), w(12005, 8, 0xEA), w(16005, 11, 0x00), r(16006, 8, 0xB1),
          r(16007, 8, 0x36)},
         {"12.003 ms  8254 control: counter 0, LSB then MSB, mode 2, binary", "12.005 ms  8254 counter 0: load 60000",
          "16.005 ms  8254 latch counter 0", "16.007 ms  8254 counter 0 read 14001 (latched)"}},
        {"every access kind and mode, BCD, modes 6 and 7",
         {w(1, 11, 0x50), w(2, 11, 0xA2), w(3, 11, 0x38), w(4, 11, 0x1A), w(5, 11, 0x9C), w(6, 11, 0x7E),
          w(7, 11, 0x3D)},
         {"0.001 ms  8254 control: counter 1, LSB only, mode 0, binary",
          "0.002 ms  8254 control: counter 2, MSB only, mode 1, binary",
          "0.003 ms  8254 control: counter 0, LSB then MSB, mode 4, binary",
          "0.004 ms  8254 control: counter 0, LSB only, mode 5, binary",
          "0.005 ms  8254 control: counter 2, LSB only, mode 2, binary",
          "0.006 ms  8254 control: counter 1, LSB then MSB, mode 3, binary",
          "0.007 ms  8254 control: counter 0, LSB then MSB, mode 2, BCD"}},
        {"one-byte counts and a zero count",
         {w(1, 11, 0x50), w(2, 9, 200), w(3, 11, 0xA4), w(4, 10, 0x12), r(5, 10, 0x34), w(6, 11, 0x34), w(7, 8, 0),
          w(8, 8, 0)},
         {"0.001 ms  8254 control: counter 1, LSB only, mode 0, binary", "0.002 ms  8254 counter 1: load 200",
          "0.003 ms  8254 control: counter 2, MSB only, mode 2, binary", "0.004 ms  8254 counter 2: load 4608",
          "0.005 ms  8254 counter 2 read 13312 (not latched)",
          "0.006 ms  8254 control: counter 0, LSB then MSB, mode 2, binary",
          "0.008 ms  8254 counter 0: load 0 (65536)"}},
        {"BCD counts",
         {w(1, 11, 0x35), w(2, 8, 0x34), w(3, 8, 0x12), w(4, 11, 0x00), r(5, 8, 0x99), r(6, 8, 0x09)},
         {"0.001 ms  8254 control: counter 0, LSB then MSB, mode 2, BCD", "0.003 ms  8254 counter 0: load 1234 BCD",
          "0.004 ms  8254 latch counter 0", "0.006 ms  8254 counter 0 read 0999 BCD (latched)"}},
        {"a second latch before the read changes nothing; the read after it is live",
         {w(1, 11, 0x74), w(2, 11, 0x40), w(3, 11, 0x40), r(4, 9, 1), r(5, 9, 2), r(6, 9, 3), r(7, 9, 4)},
         {"0.001 ms  8254 control: counter 1, LSB then MSB, mode 2, binary", "0.002 ms  8254 latch counter 1",
          "0.003 ms  8254 latch counter 1", "0.005 ms  8254 counter 1 read 513 (latched)",
          "0.007 ms  8254 counter 1 read 1027 (not latched)"}},
        {"read-back: count and status, status only, count only, nothing",
         {w(1, 11, 0x34), w(2, 11, 0xC2), r(3, 8, 0x34), r(4, 8, 0x10), r(5, 8, 0x27), w(6, 11, 0xEE), r(7, 8, 0xB4),
          w(8, 11, 0xDC), w(9, 11, 0xF2)},
         {"0.001 ms  8254 control: counter 0, LSB then MSB, mode 2, binary",
          "0.002 ms  8254 read-back: latch count and status of counter 0",
          "0.003 ms  8254 counter 0 status 0x34: output low, count loaded, LSB then MSB, mode 2, binary",
          "0.005 ms  8254 counter 0 read 10000 (latched)",
          "0.006 ms  8254 read-back: latch status of counters 0, 1 and 2",
          "0.007 ms  8254 counter 0 status 0xB4: output high, count loaded, LSB then MSB, mode 2, binary",
          "0.008 ms  8254 read-back: latch count of counters 1 and 2",
          "0.009 ms  8254 read-back latching nothing (counter 0)"}},
        {"a status with the count not yet loaded",
         {w(1, 11, 0x34), w(2, 11, 0xE2), r(3, 8, 0x74)},
         {"0.001 ms  8254 control: counter 0, LSB then MSB, mode 2, binary",
          "0.002 ms  8254 read-back: latch status of counter 0",
          "0.003 ms  8254 counter 0 status 0x74: output low, count not yet loaded, LSB then MSB, mode 2, binary"}},
        {"bytes that make no whole count",
         {w(1, 8, 0x11), r(2, 9, 0x22), w(3, 11, 0x34), w(4, 8, 0x60), w(5, 11, 0x34), w(6, 11, 0x00), r(7, 8, 0x05),
          w(8, 11, 0x74), w(9, 9, 0x01)},
         {"0.001 ms  8254 counter 0 <- 0x11 (byte order unknown: no control word yet)",
          "0.002 ms  8254 counter 1 -> 0x22 (byte order unknown: no control word yet)",
          "0.003 ms  8254 control: counter 0, LSB then MSB, mode 2, binary",
          "0.004 ms  8254 counter 0 <- 0x60 (a low byte whose high byte never came)",
          "0.005 ms  8254 control: counter 0, LSB then MSB, mode 2, binary", "0.006 ms  8254 latch counter 0",
          "0.007 ms  8254 counter 0 -> 0x05 (a low byte whose high byte was never read)",
          "0.008 ms  8254 control: counter 1, LSB then MSB, mode 2, binary",
          "0.009 ms  8254 counter 1 <- 0x01 (a low byte whose high byte never came)"}},
        {"a lone low byte goes before what came after it, at its own time",
         {w(10, 11, 0x34), w(20, 8, 0x60), w(30, 3, 0x80), w(40, 0, 0x55), r(5000000, 11, 0xFF)},
         {"0.010 ms  8254 control: counter 0, LSB then MSB, mode 2, binary",
          "0.020 ms  8254 counter 0 <- 0x60 (a low byte whose high byte never came)",
          "0.030 ms  8255 mode word 0x80: A out, B out, C low out, C high out", "0.040 ms  8255 port A <- 0x55",
          "5000.000 ms  8254 control -> 0xFF (the 8254's control register cannot be read)"}},
        {"the eight mode words of the digital I/O screen, and the other groups' modes",
         {w(1, 3, 0x80), w(2, 3, 0x89), w(3, 3, 0x82), w(4, 3, 0x8B), w(5, 3, 0x90), w(6, 3, 0x99), w(7, 3, 0x92),
          w(8, 3, 0x9B), w(9, 3, 0xA4), w(10, 3, 0xC1)},
         {"0.001 ms  8255 mode word 0x80: A out, B out, C low out, C high out",
          "0.002 ms  8255 mode word 0x89: A out, B out, C low in, C high in",
          "0.003 ms  8255 mode word 0x82: A out, B in, C low out, C high out",
          "0.004 ms  8255 mode word 0x8B: A out, B in, C low in, C high in",
          "0.005 ms  8255 mode word 0x90: A in, B out, C low out, C high out",
          "0.006 ms  8255 mode word 0x99: A in, B out, C low in, C high in",
          "0.007 ms  8255 mode word 0x92: A in, B in, C low out, C high out",
          "0.008 ms  8255 mode word 0x9B: A in, B in, C low in, C high in",
          "0.009 ms  8255 mode word 0xA4: group A mode 1, group B mode 1, A out, B out, C low out, C high out",
          "0.010 ms  8255 mode word 0xC1: group A mode 2, A out, B out, C low in, C high out"}},
        {"ports, bit set/reset, writes to inputs, reads of outputs, the control register read",
         {w(1, 0, 3), w(2, 3, 0x8B), w(3, 0, 0x03), r(4, 1, 0x03), w(5, 1, 0x55), r(6, 0, 0x03), w(7, 3, 0x07),
          w(8, 3, 0x0C), w(9, 3, 0x88), w(10, 2, 0xF0), w(11, 3, 0x81), w(12, 2, 0xF0), r(13, 3, 0xFF)},
         {"0.001 ms  8255 port A <- 0x03", "0.002 ms  8255 mode word 0x8B: A out, B in, C low in, C high in",
          "0.003 ms  8255 port A <- 0x03", "0.004 ms  8255 port B -> 0x03",
          "0.005 ms  8255 port B <- 0x55 (an input: only the latch takes it)",
          "0.006 ms  8255 port A -> 0x03 (an output: its latch)", "0.007 ms  8255 port C bit 3 set",
          "0.008 ms  8255 port C bit 6 reset", "0.009 ms  8255 mode word 0x88: A out, B out, C low out, C high in",
          "0.010 ms  8255 port C <- 0xF0 (C high is an input: only the latch takes it)",
          "0.011 ms  8255 mode word 0x81: A out, B out, C low in, C high out",
          "0.012 ms  8255 port C <- 0xF0 (C low is an input: only the latch takes it)",
          "0.013 ms  8255 control -> 0xFF (the 8255's control register cannot be read)"}},
        {"folded runs: port reads, zero bytes of two counts, a latched count and live ones",
         {w(1, 3, 0x9B), at(2, false, 1, 0xFF, 1200, 13100), w(13200, 11, 0x34), at(13201, true, 8, 0, 4, 13204),
          w(13300, 11, 0x00), at(13301, false, 8, 0, 7, 13307)},
         {"0.001 ms  8255 mode word 0x9B: A in, B in, C low in, C high in",
          "0.002 ms  8255 port B -> 0xFF (1200 times, until 13.100 ms)",
          "13.200 ms  8254 control: counter 0, LSB then MSB, mode 2, binary",
          "13.201 ms  8254 counter 0: load 0 (65536) (2 times, until 13.204 ms)", "13.300 ms  8254 latch counter 0",
          "13.301 ms  8254 counter 0 read 0 (latched)",
          "13.301 ms  8254 counter 0 read 0 (not latched) (2 times, until 13.307 ms)",
          "13.307 ms  8254 counter 0 -> 0x00 (a low byte whose high byte was never read)"}},
        {"outside the block, the unused offsets, refused accesses; the base is the first access's block",
         {w(1, 3, 0x9B), r(2, 1019, 0x03), w(3, 5, 0x12), r(4, 14, 0xFF), r(5, 11, 0xFF),
          at(6, true, 1019, 0x80, 1, -1, true), at(7, true, 0, 0x01, 1, -1, true), r(8, 1, 0xFF)},
         {"0.001 ms  8255 mode word 0x9B: A in, B in, C low in, C high in",
          "0.002 ms  port 1019 (0x3FB) -> 0x03, outside the board's block 768-783", "0.003 ms  unused offset 5 <- 0x12",
          "0.004 ms  unused offset 14 -> 0xFF",
          "0.005 ms  8254 control -> 0xFF (the 8254's control register cannot be read)",
          "0.006 ms  refused: port 1019 (0x3FB) <- 0x80 (never reached the board)",
          "0.007 ms  refused: 8255 port A <- 0x01 (never reached the board)", "0.008 ms  8255 port B -> 0xFF"}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_lines(c.accesses), c.lines) << c.what;
}

// Held events are bounded: past the bound the waiting byte is said at its own time, marked, and
// the load its high byte later makes still follows in order.
TEST(Decoder, AByteWaitingLongIsSaidAtItsTimeAndTheOrderHolds)
{
    const auto lines = decode_lines(
        {w(10, 11, 0x34), w(20, 8, 0x60), w(30, 0, 1), w(40, 0, 2), w(50, 0, 3), w(60, 8, 0xEA), w(70, 8, 0x11)}, 2);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"0.010 ms  8254 control: counter 0, LSB then MSB, mode 2, binary",
                                        "0.020 ms  8254 counter 0 <- 0x60 (a low byte; its high byte is still to come)",
                                        "0.030 ms  8255 port A <- 0x01", "0.040 ms  8255 port A <- 0x02",
                                        "0.050 ms  8255 port A <- 0x03", "0.060 ms  8254 counter 0: load 60000",
                                        "0.070 ms  8254 counter 0 <- 0x11 (a low byte whose high byte never came)"}));
}

TEST(Decoder, RefusedAccessesLeaveTheChipsAsTheyWere)
{
    // A refused control word must not make the next byte a count of its own.
    const auto lines = decode_lines({w(1, 11, 0x34), at(2, true, 11, 0x50, 1, -1, true), w(3, 8, 0x10), w(4, 8, 0x27)});
    EXPECT_EQ(lines.back(), "0.004 ms  8254 counter 0: load 10000");
}

TEST(Decoder, LinesFollowTheDirectionsWritesAndReads)
{
    trace::DecoderState s = trace::make_decoder(768);
    std::vector<trace::Event> events;
    trace::Waveform wave;
    auto step = [&](const Access& a) {
        events.clear();
        trace::decode(s, a, events);
        trace::follow(wave, s, events);
    };
    step(w(1, 0, 0x55)); // before any mode word a write says nothing of the lines
    EXPECT_EQ(wave.lines.known, (std::array<std::uint8_t, 3>{0, 0, 0}));
    step(w(2, 3, 0x89)); // A, B out (latches cleared: low), C in (unknown until read)
    EXPECT_EQ(wave.lines.known, (std::array<std::uint8_t, 3>{0xFF, 0xFF, 0}));
    EXPECT_EQ(wave.lines.level, (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(wave.mode_word, 0x89);
    step(w(3, 0, 0xA5));
    step(r(4, 2, 0x3C));
    step(w(5, 2, 0xFF)); // C is an input: its lines keep what was read
    EXPECT_EQ(wave.lines.level, (std::array<std::uint8_t, 3>{0xA5, 0, 0x3C}));
    step(w(6, 3, 0x88)); // C low out
    step(w(7, 3, 0x03)); // C bit 1 set
    EXPECT_EQ(wave.lines.known[2], 0x0F);
    EXPECT_EQ(wave.lines.level[2], 0x02);
    step(w(8, 11, 0x74));
    step(w(9, 9, 0x60));
    step(w(10, 9, 0xEA));
    EXPECT_EQ(wave.loaded[1], 60000u);
    EXPECT_FALSE(wave.read[1]);
}

TEST(Decoder, JsonLinesCarryTheSameAsObjects)
{
    trace::DecoderState s = trace::make_decoder(std::nullopt);
    std::vector<trace::Event> events;
    for (const Access& a : {w(1, 11, 0x34), w(2, 8, 0x60), w(3, 8, 0xEA), w(4, 3, 0x8B), at(5, false, 1, 3, 9, 50)})
        trace::decode(s, a, events);
    ASSERT_EQ(events.size(), 4u);
    std::vector<nlohmann::json> objects;
    for (const auto& e : events) objects.push_back(nlohmann::json::parse(trace::decode_json_line(e, s)));
    EXPECT_EQ(objects[0]["event"], "counter_control");
    EXPECT_EQ(objects[0]["access"], "LSB then MSB");
    EXPECT_EQ(objects[0]["mode"], 2);
    EXPECT_EQ(objects[1]["loaded"], 60000);
    EXPECT_EQ(objects[1]["t_us"], 3);
    EXPECT_EQ(objects[1]["text"], "8254 counter 0: load 60000");
    EXPECT_EQ(objects[2]["b"], "in");
    EXPECT_EQ(objects[2]["a"], "out");
    EXPECT_EQ(objects[3]["times"], 9);
    EXPECT_EQ(objects[3]["last_us"], 50);
    EXPECT_EQ(objects[3]["register"], "8255 port B");
    EXPECT_EQ(objects[3]["value"], 3);
}

} // namespace
