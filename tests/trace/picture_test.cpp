// The timing diagram the README shows is what the tool draws now from the committed trace of the
// digital I/O screen with the loopback plug; after a change on purpose,
// `cmake --build build --target trace_picture` draws it again for review.
#include "trace_files.h"

#include <regex>
#include <vector>

namespace {

using testing_support::run_command;
using testing_support::TraceFolder;

// The README's picture: these lines, as the build target draws them.
const char* const picture_args = "svg '" VX420_SOURCE_DIR "/doc/trace/digital_io.jsonl' --signals PA0-PA3,PB0-PB3";

TEST_F(TraceFolder, CommittedPictureIsWhatTheToolDraws)
{
    const auto drawn = tool(std::string(picture_args) + " -o now.svg");
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    std::ifstream in(testing_support::source_path("doc/trace/digital_io.svg"), std::ios::binary);
    const std::string committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(committed == read("now.svg")) << "doc/trace/digital_io.svg no longer shows the trace; draw it with: "
                                                 "cmake --build build --target trace_picture";
}

// What the picture shows, so that a picture matching itself cannot hide a wrong drawing: a
// well-formed SVG with eight rows, and through the loopback plug each PBn steps where PAn does.
TEST_F(TraceFolder, ThePictureShowsTheLoopback)
{
    ASSERT_EQ(tool(std::string(picture_args) + " -o now.svg").status, 0);
    EXPECT_EQ(run_command("xmllint --noout " + path("now.svg") + " 2>&1").output, "");
    const std::string svg = read("now.svg");
    std::vector<std::string> labels, paths;
    const std::regex label(R"(>(P[AB][0-3])  pin \d+<)"), path_d(R"re(<path d="([^"]*)")re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator(); ++it)
        labels.push_back((*it)[1]);
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path_d); it != std::sregex_iterator(); ++it)
        paths.push_back((*it)[1]);
    EXPECT_EQ(labels, (std::vector<std::string>{"PA0", "PA1", "PA2", "PA3", "PB0", "PB1", "PB2", "PB3"}));
    ASSERT_EQ(paths.size(), 8u);
    auto edges = [](const std::string& d) {
        std::vector<int> xs;
        const std::regex point(R"([ML](\d+) \d+)");
        for (auto it = std::sregex_iterator(d.begin(), d.end(), point); it != std::sregex_iterator(); ++it)
            xs.push_back(std::stoi((*it)[1]));
        return std::vector<int>(xs.begin() + 1, xs.end() - 1); // the level changes, not the ends
    };
    for (int n = 0; n < 4; ++n) {
        const auto a = edges(paths[static_cast<std::size_t>(n)]), b = edges(paths[static_cast<std::size_t>(n + 4)]);
        EXPECT_FALSE(a.empty()) << "PA" << n << " changes";
        EXPECT_EQ(a, b) << "PB" << n << " follows PA" << n;
    }
}

} // namespace
