// Feeds arbitrary bytes to vx420-trace's commands as a trace, with a selection the first bytes
// choose, so that whatever a fault report holds can only give words, a waveform, a picture, a
// summary or a replay, each in bounded time.
//
// Input: byte 0 the command (low 3 bits), --strict (bit 3), JSON output (bit 4), --lines-only
// (bit 5); byte 1 the chip (low 2 bits) and register (bits 2-4); bytes 2-5 --from and 6-9 --to
// in microseconds (0: not given; bit 31: relative); then the trace.
#include "trace/settings.h"
#include "trace/trace_command.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::optional<trace::TimeSpec> time_of(const std::uint8_t* p)
{
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    if (v == 0) return std::nullopt;
    return trace::TimeSpec{static_cast<std::int64_t>(v & 0x7FFFFFFF), (v & 0x80000000u) != 0};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 10) return 0;
    static std::FILE* sink = [] {
        std::FILE* f = std::freopen("/dev/null", "w", stdout); // vcd and svg write "-" there
        return f ? f : stdout;
    }();
    static std::FILE* quiet = std::fopen("/dev/null", "w");
    trace::TraceSettings o;
    const int command = data[0] & 7;
    o.command = command == 0   ? trace::TraceCommand::decode
                : command == 1 ? trace::TraceCommand::vcd
                : command == 2 ? trace::TraceCommand::svg
                : command == 3 ? trace::TraceCommand::replay
                               : trace::TraceCommand::summary;
    o.strict = (data[0] & 8) != 0;
    if (data[0] & 16)
        o.format = o.command == trace::TraceCommand::summary ? trace::DecodeFormat::json : trace::DecodeFormat::jsonl;
    o.lines_only = o.command == trace::TraceCommand::vcd && (data[0] & 32) != 0;
    o.output = "-";
    o.selection.chip = static_cast<trace::Chip>((data[1] & 3) % 3);
    o.selection.reg = static_cast<trace::Register>(((data[1] >> 2) & 7) % 8);
    // The command line refuses what the svg cannot draw; the fuzzer keeps to what it allows.
    if (o.command == trace::TraceCommand::svg)
        o.selection.chip = trace::Chip::any, o.selection.reg = trace::Register::any;
    o.selection.from = time_of(data + 2);
    o.selection.to = time_of(data + 6);
    o.replay = o.command == trace::TraceCommand::summary && (data[0] & 32) != 0;

    const int fd = ::memfd_create("trace", 0);
    if (fd < 0) return 0;
    if (::write(fd, data + 10, size - 10) == static_cast<ssize_t>(size - 10)) {
        o.trace = "/proc/self/fd/" + std::to_string(fd);
        trace::run_command(o, sink, quiet);
    }
    ::close(fd);
    return 0;
}
