// What decoding one key costs: the terminal's bytes for it pushed into the key decoder and
// taken out again as PC keys, for a plain character, a cursor key, a modified cursor key, an
// F key with Alt and a UTF-8 character. On Google Benchmark (--benchmark_format=json for JSON).
#include "platform/terminal/key_decode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

namespace {

using platform::terminal::DecodedKeys;
using platform::terminal::KeyDecoder;

void decode(benchmark::State& state, std::string_view bytes)
{
    KeyDecoder decoder({{}, true, nullptr});
    DecodedKeys keys;
    for (auto _ : state) {
        decoder.push(bytes);
        while (decoder.next(keys)) benchmark::DoNotOptimize(keys);
    }
    // A key still waiting for the Esc delay would make the figure one of buffering instead.
    if (decoder.pending()) state.SkipWithError("the bytes are not one whole key");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK_CAPTURE(decode, letter, std::string_view("a"));
BENCHMARK_CAPTURE(decode, down, std::string_view("\033[B"));
BENCHMARK_CAPTURE(decode, ctrl_right, std::string_view("\033[1;5C"));
BENCHMARK_CAPTURE(decode, alt_f1, std::string_view("\033\033OP"));
BENCHMARK_CAPTURE(decode, utf8_e_acute, std::string_view("\xC3\xA9"));

// A terminal description's keys looked up before the forms every terminal is read with.
void decode_described(benchmark::State& state)
{
    using platform::terminal::Key;
    KeyDecoder decoder({{{"\033[B", {Key::down, 0, 0}}, {"\033OP", {Key::f1, 0, 0}}}, true, nullptr});
    DecodedKeys keys;
    for (auto _ : state) {
        decoder.push("\033[B");
        while (decoder.next(keys)) benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(decode_described);

} // namespace

BENCHMARK_MAIN();
