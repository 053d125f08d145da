// vx420-screens: writes the pictures of the program's screens as SVG files, or checks that the
// pictures in a folder are still what the program draws.
#include "platform/host/messages.h"
#include "platform/host/output_file.h"
#include "screen_svg.h"
#include "screen_tour.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* usage =
    "usage: vx420-screens HELP_FILE FOLDER           write every screen's picture into FOLDER\n"
    "       vx420-screens --check HELP_FILE FOLDER   compare them with the pictures in FOLDER\n";

bool read_file(const std::string& name, std::string& out)
{
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv)
{
    platform::host::set_program_name("vx420-screens");
    const bool check = argc == 4 && std::string_view(argv[1]) == "--check";
    if (argc != 3 && !check) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string help_name = argv[check ? 2 : 1], folder = argv[check ? 3 : 2];
    std::string help;
    if (!read_file(help_name, help)) {
        platform::host::warn(stderr, "cannot read %s", help_name.c_str());
        return 1;
    }
    int status = 0;
    for (const screens::Picture& picture : screens::take_pictures({help.begin(), help.end()})) {
        const std::string path = folder + "/" + picture.name + ".svg";
        const std::string svg = screens::screen_svg(picture.screen, picture.scheme);
        if (check) {
            std::string committed;
            if (!read_file(path, committed) || committed != svg) {
                std::fprintf(stderr, "%s: differs from what the program draws\n", path.c_str());
                status = 1;
            }
            continue;
        }
        std::string error;
        if (!platform::host::write_file_atomically(path, svg, {help_name}, &error)) {
            platform::host::warn(stderr, "%s", error.c_str());
            return 1;
        }
    }
    return status;
}
