// The README's command for the fuzzing seed, run as written against a copy of the built help
// file: the seed must carry the fuzz input's framing (a help context byte, a key count of 0)
// before the file, or the fuzzer starts from a file cut two bytes in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(FuzzSeed, TheReadmeSeedIsTheHelpFileBehindItsFramingBytes)
{
    const std::string readme = read_file(fs::path(VX420_SOURCE_DIR) / "README.md");
    const auto start = readme.find("mkdir -p build-fuzz/corpus");
    ASSERT_NE(start, std::string::npos) << "the README has no seed command";
    std::string command = readme.substr(start, readme.find('\n', start) - start);

    char name[] = "/tmp/vx420-seed-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path dir = name;
    fs::copy_file(fs::path(VX420_BUILD_DIR) / "VX420DG.F1", dir / "VX420DG.F1");
    for (std::size_t at; (at = command.find("build-fuzz")) != std::string::npos;) command.replace(at, 10, dir.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::string file = read_file(dir / "VX420DG.F1");
    const std::string seed = read_file(dir / "corpus/seed");
    ASSERT_GE(seed.size(), 2u) << command;
    EXPECT_EQ(seed[1] & 63, 0) << "no scripted keys";
    EXPECT_EQ(seed.substr(2), file) << "the help file whole after the two framing bytes";
    fs::remove_all(dir);
}

} // namespace
