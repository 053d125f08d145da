// The lines file through its path: a file replaced or deleted while the board runs is seen
// within the check period of the board's clock, and a path that cannot serve is refused at
// start with its reason.
#include "platform/vx420/lines_file.h"
#include "sim_board_fixture.h"
#include "support/as_user.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace testing_support;
using platform::vx420::check_lines_path;
using platform::vx420::LinesFile;

namespace {

class LinesPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/vx420-linespath-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        path = (dir / "p2.bin").string();
        options.plug = platform::vx420::Plug::lines_file;
        options.lines_path = path;
    }
    void TearDown() override { fs::remove_all(dir); }
    static void put(const std::string& file, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::uint8_t> get()
    {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // As `printf ... > tmp; mv tmp p2.bin` does: a new file takes the path.
    void replace(const std::vector<std::uint8_t>& bytes)
    {
        const std::string tmp = (dir / "new").string();
        put(tmp, bytes);
        fs::rename(tmp, path);
    }
    fs::path dir;
    std::string path;
    platform::vx420::SimBoardOptions options;
};

constexpr auto period = LinesFile::check_period;

TEST_F(LinesPath, AReplacedFileIsReadWithinTheCheckPeriod)
{
    put(path, {0x12, 0x34, 0x56});
    BoardRig rig(options);
    EXPECT_EQ(rig.board->in(port_a), 0x12);
    replace({0x21, 0x43, 0x65});
    rig.advance(period / 2);
    EXPECT_EQ(rig.board->in(port_a), 0x12) << "the path is not looked at on every read";
    rig.advance(period / 2);
    EXPECT_EQ(rig.board->in(port_a), 0x21);
    EXPECT_EQ(rig.board->in(port_b), 0x43);
    EXPECT_EQ(rig.board->in(port_c), 0x65);
}

TEST_F(LinesPath, AWriteGoesToTheFileNowAtThePath)
{
    put(path, {0x11, 0x22, 0x33});
    BoardRig rig(options);
    rig.board->out(ppi_control, 0x99); // B out, A and C in
    rig.board->out(port_b, 0x0F);
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0x11, 0x0F, 0x33}));
    replace({0xAA, 0xBB, 0xCC});
    rig.board->out(port_b, 0xF0); // no time has passed: a write looks at the path first
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0xAA, 0xF0, 0xCC}));
    EXPECT_EQ(rig.board->in(port_a), 0xAA);
}

TEST_F(LinesPath, ADeletedFileReadsHighAndTheNextWriteCreatesIt)
{
    put(path, {0x00, 0x00, 0x00});
    BoardRig rig(options);
    EXPECT_EQ(rig.board->in(port_a), 0x00);
    fs::remove(path);
    rig.advance(period);
    EXPECT_EQ(rig.board->in(port_a), 0xFF);
    EXPECT_EQ(rig.board->in(port_c), 0xFF);
    EXPECT_FALSE(fs::exists(path)) << "reads create nothing";
    rig.board->out(ppi_control, 0x8B); // A out: cleared latch drives low
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0x00, 0xFF, 0xFF})) << "the ports nothing drives read high";
    rig.board->out(port_a, 0x5A);
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0x5A, 0xFF, 0xFF}));
    put(path, {0x5A, 0x77}); // another program writes B's lines into the new file
    EXPECT_EQ(rig.board->in(port_b), 0x77);

    // Deleted while two ports drive: the file made again holds what both drive, not one byte.
    rig.board->out(ppi_control, 0x89); // A and B out, C in
    rig.board->out(port_a, 0x12);
    rig.board->out(port_b, 0x34);
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0x12, 0x34, 0xFF}));
    fs::remove(path);
    rig.advance(period);
    rig.board->out(port_a, 0x13);
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0x13, 0x34, 0xFF}));
    EXPECT_EQ(rig.board->in(port_b), 0x34);
}

TEST_F(LinesPath, AFileCreatedLaterIsSeenWithinTheCheckPeriod)
{
    BoardRig rig(options);
    EXPECT_EQ(rig.board->in(port_a), 0xFF);
    put(path, {0x3C});
    rig.advance(period);
    EXPECT_EQ(rig.board->in(port_a), 0x3C);
}

TEST_F(LinesPath, StartUpCheckSaysWhyAPathCannotServe)
{
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_directory(dir / "folder");
    put((dir / "file").string(), {});
    struct Case {
        std::string path;
        bool ok;
        std::string error;
    };
    const std::string d = dir.string();
    const std::vector<Case> cases{
        {d + "/p2.bin", true, ""}, // missing: created by the first write
        {d + "/file", true, ""},
        {d + "/no-such-folder/p2.bin", false,
         d + "/no-such-folder/p2.bin: its folder " + d + "/no-such-folder: No such file or directory"},
        {d + "/file/p2.bin", false, d + "/file/p2.bin: Not a directory"},
        {d + "/folder", false, d + "/folder: is a directory, not a regular file"},
        {d + "/fifo", false, d + "/fifo: is a FIFO, not a regular file"},
        {"/dev/null", false, "/dev/null: is a character device, not a regular file"},
        {"", false, "the path is empty"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(check_lines_path(c.path, &error), c.ok) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    EXPECT_FALSE(fs::exists(dir / "p2.bin")) << "the check creates nothing";
}

// As a user who may not write the file or the folder: root is made nobody in a child first,
// since root may write anything.
TEST_F(LinesPath, StartUpCheckRefusesWhatCannotBeWritten)
{
    const std::string file = (dir / "read-only").string();
    put(file, {1, 2, 3});
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    const auto got = testing_support::run_unprivileged([&] {
        std::string out;
        for (const std::string& p : {file, (dir / "new-in-folder").string()}) {
            std::string error;
            out += (check_lines_path(p, &error) ? "ok" : error) + "\n";
        }
        return out;
    });
    ASSERT_TRUE(got);
    // The child is nobody when the test runs as root; otherwise it is the folder's owner, who
    // may create files there but not write the read-only one.
    const std::string folder = dir.string();
    const bool as_nobody = ::geteuid() == 0;
    EXPECT_EQ(*got, file + ": cannot be opened for reading and writing: Permission denied\n" +
                        (as_nobody ? folder + "/new-in-folder: cannot be created in " + folder + ": Permission denied\n"
                                   : std::string("ok\n")));
}

} // namespace
