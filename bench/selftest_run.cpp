// vx420-selftest on the simulated board: wall time per run of the whole test (counters and
// loopback) over N --repeat runs; and the register
// accesses of one run, counted from the trace, with the time they would take on a real ISA
// board at about 1 us an access.
#include "main/selftest_command.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string run(std::vector<const char*> args, int& status)
{
    args.insert(args.begin(), "vx420-selftest");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    status = cli::run_selftest_command(static_cast<int>(args.size()), args.data(), {}, out, err);
    std::rewind(out);
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    std::fclose(out);
    std::fclose(err);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string runs = argc > 1 ? std::to_string(std::max(1, std::atoi(argv[1]))) : "100";
    int status = 0;
    const std::string report =
        run({"--sim", "--loopback", "--plug", "loopback", "--repeat", runs.c_str(), "--format", "json"}, status);
    const auto doc = nlohmann::json::parse(report, nullptr, false);
    if (doc.is_discarded()) {
        std::fprintf(stderr, "no report (status %d)\n", status);
        return 1;
    }
    std::vector<double> ms;
    int failed = 0;
    for (const auto& r : doc["runs"]) {
        ms.push_back(r["duration_ms"].get<double>());
        failed += r["verdict"] != "pass";
    }
    std::sort(ms.begin(), ms.end());
    std::printf("whole test over %zu runs: median %.2f ms a run, low %.2f ms, high %.2f ms; "
                "%d runs failed\n",
                ms.size(), ms[ms.size() / 2], ms.front(), ms.back(), failed);

    char trace_name[] = "/tmp/vx420-selftest-trace-XXXXXX";
    const int fd = ::mkstemp(trace_name);
    if (fd < 0) return 1;
    ::close(fd);
    run({"--sim", "--loopback", "--plug", "loopback", "--trace", trace_name}, status);
    std::ifstream trace(trace_name);
    std::uint64_t accesses = 0, ppi = 0;
    for (std::string line; std::getline(trace, line);) {
        const auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded()) continue;
        const std::uint64_t n = record.contains("count") ? record["count"].get<std::uint64_t>() : 1;
        accesses += n;
        if ((record["port"].get<unsigned>() & 0x0F) < 4) ppi += n;
    }
    std::remove(trace_name);
    std::printf("register accesses in one run: %llu (8255: %llu, 8254: %llu); at about 1 us an access on an ISA "
                "board: %.1f ms, plus the counters' check delays\n",
                static_cast<unsigned long long>(accesses), static_cast<unsigned long long>(ppi),
                static_cast<unsigned long long>(accesses - ppi), static_cast<double>(accesses) / 1000.0);
    return 0;
}
