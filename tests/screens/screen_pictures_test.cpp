// The pictures committed in doc/screens are what the program draws now: the tour is taken
// again and each picture compared byte for byte. After a screen has changed on purpose,
// `cmake --build build --target screens` draws them again for review.
#include "harness/pty_terminal.h"
#include "screen_tour.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first line where two texts differ, for the failure message.
std::string first_difference(const std::string& committed, const std::string& drawn)
{
    std::istringstream a(committed), b(drawn);
    std::string line_a, line_b;
    for (int line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(a, line_a));
        const bool more_b = static_cast<bool>(std::getline(b, line_b));
        if (!more_a && !more_b) return "no line differs";
        if (!more_a || !more_b || line_a != line_b)
            return "line " + std::to_string(line) + ":\n  committed: " + (more_a ? line_a : "(end)") +
                   "\n  drawn now: " + (more_b ? line_b : "(end)");
    }
}

TEST(ScreenPictures, CommittedPicturesAreWhatTheProgramDraws)
{
    const std::string help = read_file(testing_support::build_path("VX420DG.F1"));
    ASSERT_FALSE(help.empty()) << "the help file is built";
    const fs::path folder = testing_support::source_path("doc/screens");

    const auto pictures = screens::take_pictures({help.begin(), help.end()});
    std::set<std::string> drawn;
    for (const screens::Picture& picture : pictures) {
        drawn.insert(picture.name + ".svg");
        const fs::path path = folder / (picture.name + ".svg");
        ASSERT_TRUE(fs::exists(path)) << path << " is missing; draw it with: cmake --build build --target screens";
        const std::string committed = read_file(path);
        const std::string now = screens::screen_svg(picture.screen, picture.scheme);
        EXPECT_TRUE(committed == now) << picture.name
                                      << ".svg no longer shows the screen: " << first_difference(committed, now);
    }
    const std::set<std::string> expected{"address_dialog.svg", "main_menu.svg",    "ppi_menu.svg",
                                         "timer_test.svg",     "digital_io.svg",   "connector.svg",
                                         "help_page.svg",      "help_missing.svg", "main_menu_monochrome.svg"};
    EXPECT_EQ(drawn, expected);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(drawn.count(entry.path().filename().string())) << entry.path() << " is no picture the tour draws";
}

// What the pictures show, checked on the screens themselves, so a picture that merely matches
// itself cannot hide a tour that went astray.
TEST(ScreenPictures, EachPictureShowsItsScreen)
{
    const std::string help = read_file(testing_support::build_path("VX420DG.F1"));
    ASSERT_FALSE(help.empty());
    const auto pictures = screens::take_pictures({help.begin(), help.end()});
    auto text = [](const platform::ScreenSnapshot& s, int column, int row, int length) {
        std::string t;
        for (int i = 0; i < length; ++i) t.push_back(static_cast<char>(s.at(column + i, row).ch));
        return t;
    };
    auto shows = [&](const platform::ScreenSnapshot& s, std::string_view wanted) {
        for (int row = 1; row <= 25; ++row)
            if (text(s, 1, row, 80).find(wanted) != std::string::npos) return true;
        return false;
    };
    struct Case {
        const char* name;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"address_dialog", {"Set Base Address", "S1"}},
        {"main_menu", {" at 768", "Description", "Timer/Counter"}},
        {"help_page", {"HELP: The VX420 Board"}},
        {"timer_test", {"Timer Counter Test", "PIT CLCK 2"}},
        {"ppi_menu", {"Port A     OUT", "Port B      IN"}},
        {"digital_io", {"Port A: OUTPUT", "Port B: INPUT", "Output Byte", "00100101"}},
        {"connector", {"Pin Assignments", "PA0"}},
        {"help_missing", {"Cannot Find Help File."}},
        {"main_menu_monochrome", {" at 768", "Description"}},
    };
    ASSERT_EQ(pictures.size(), std::size(cases));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].name, cases[i].name);
        for (const std::string& t : cases[i].texts)
            EXPECT_TRUE(shows(pictures[i].screen, t)) << cases[i].name << ": " << t;
    }
    EXPECT_EQ(pictures.back().scheme, screens::Scheme::monochrome);
    // A healthy board's verdicts, whatever the speed of this machine.
    for (int row : {9, 11, 13}) EXPECT_EQ(text(pictures[3].screen, 58, row, 12), "OK          ") << "row " << row;
}

} // namespace
