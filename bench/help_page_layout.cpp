// What laying out one help page costs: its record and text read from the help file in memory,
// its window framed, its title, body and links drawn into the console. Every page of the built
// help file in turn, or the one page given. On Google Benchmark (--benchmark_format=json for
// JSON); the help file is the build's, or the path given after the benchmark's own options.
#include "help/help_file.h"
#include "help/help_page.h"
#include "support/test_machine.h"
#include "ui/colours.h"
#include "ui/windows.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string help_path = VX420_BUILD_DIR "/VX420DG.F1";

testing_support::TestMachine& machine()
{
    static testing_support::TestMachine m;
    return m;
}

// The system on the test machine with the help file in memory and its topic table read; the
// pages that file has, as topic and page.
std::vector<std::pair<int, int>> set_up(std::unique_ptr<platform::File>& file)
{
    std::ifstream in(help_path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto& m = machine();
    m.files.files[std::string(help_file_name)] = std::move(bytes);
    m.install();
    testing_support::reset_system();
    init_display();
    file = open_help_file();
    std::vector<std::pair<int, int>> pages;
    if (!file) return pages;
    read_topic_table(topic_offsets, *file);
    for (int topic = 0; topic < help_max_topics; ++topic)
        for (int page = 0; page < help_max_pages; ++page) {
            HelpTopic record;
            if (read_help_topic(topic_offsets, *file, topic, page, record)) pages.emplace_back(topic, page);
        }
    return pages;
}

void every_page_in_turn(benchmark::State& state)
{
    std::unique_ptr<platform::File> file;
    const auto pages = set_up(file);
    if (pages.empty()) return state.SkipWithError(("no help pages in " + help_path).c_str());
    const auto* const desktop = window_stack.current;
    std::size_t k = 0;
    for (auto _ : state) {
        const auto [topic, page] = pages[k++ % pages.size()];
        if (!show_page(topic_offsets, topic, page, *file)) return state.SkipWithError("a page would not show");
        pop_window();
    }
    // A page that opened more than its one window would be measured piling windows up.
    if (window_stack.current != desktop) state.SkipWithError("a page left a window open");
    state.counters["pages"] = static_cast<double>(pages.size());
    testing_support::reset_system();
}
BENCHMARK(every_page_in_turn);

// The first page of topic 0, the one help opens on from the main menu.
void first_page(benchmark::State& state)
{
    std::unique_ptr<platform::File> file;
    if (set_up(file).empty()) return state.SkipWithError(("no help pages in " + help_path).c_str());
    for (auto _ : state) {
        if (!show_page(topic_offsets, 0, 0, *file)) return state.SkipWithError("topic 0 would not show");
        pop_window();
    }
    testing_support::reset_system();
}
BENCHMARK(first_page);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc > 1) help_path = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
