// The simulated board's 8255 and connector P2: address decoding, the mode-set word, port C's
// halves, the loopback plug, stuck lines and the lines file shared with other programs.
#include "sim_board_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace testing_support;

namespace {

platform::vx420::SimBoardOptions with_plug(platform::vx420::Plug plug)
{
    platform::vx420::SimBoardOptions o;
    o.plug = plug;
    return o;
}

TEST(Board, AnswersOnlyOnItsSixteenAddresses)
{
    platform::vx420::SimBoardOptions options;
    options.base = 512;
    BoardRig rig(options);
    rig.board->out(512 + 3, 0x80); // all outputs
    rig.board->out(512 + 0, 0x5A);
    EXPECT_EQ(rig.board->in(512 + 0), 0x5A);
    EXPECT_EQ(rig.board->in(512 + 4), 0x5A) << "offsets 4-7 repeat the 8255";

    for (std::uint16_t port : {511, 528, 768, 771, 0x40, 0}) {
        EXPECT_EQ(rig.board->in(port), 0xFF) << port;
        rig.board->out(port, 0x00);
    }
    rig.board->out(768 + 0, 0x11); // another board's port A
    EXPECT_EQ(rig.board->in(512 + 0), 0x5A) << "writes outside the block are dropped";
    EXPECT_EQ(rig.board->base(), 512);
    EXPECT_EQ(rig.board->last(), 527);
}

TEST(Board, NoPlugInputsReadHighOutputsReadTheirLatch)
{
    BoardRig rig;
    EXPECT_EQ(rig.board->in(port_a), 0xFF) << "after reset every port is an input";
    rig.board->out(ppi_control, 0x90); // A input, B output, C output
    rig.board->out(port_b, 0x3C);
    rig.board->out(port_a, 0x00); // into the input port's latch: not driven
    EXPECT_EQ(rig.board->in(port_a), 0xFF);
    EXPECT_EQ(rig.board->in(port_b), 0x3C);
    EXPECT_EQ(rig.board->in(port_c), 0x00);
    EXPECT_EQ(rig.board->in(ppi_control), 0xFF);
}

TEST(Board, ModeSetWordClearsTheOutputLatches)
{
    BoardRig rig;
    rig.board->out(ppi_control, 0x80);
    for (std::uint16_t p : {port_a, port_b, port_c}) rig.board->out(p, 0xA5);
    rig.board->out(ppi_control, 0x80); // the same mode again
    for (std::uint16_t p : {port_a, port_b, port_c}) EXPECT_EQ(rig.board->in(p), 0x00) << p;
}

TEST(Board, PortCHalvesFollowTheirOwnDirectionAndBitSetReset)
{
    BoardRig rig(with_plug(platform::vx420::Plug::loopback));
    rig.board->out(ppi_control, 0x81); // upper C output, lower C input
    rig.board->out(port_c, 0xA0);
    EXPECT_EQ(rig.board->in(port_c), 0xAA) << "the loopback wires the upper half to the lower";
    rig.board->out(ppi_control, 0x0F); // set bit 7 (already set)
    rig.board->out(ppi_control, 0x0A); // reset bit 5
    EXPECT_EQ(rig.board->in(port_c), 0x88);
    rig.board->out(ppi_control, 0x01); // set bit 0: lower half is input, so it shows the line
    EXPECT_EQ(rig.board->in(port_c), 0x88);
    EXPECT_EQ(rig.board->in(ppi_control), 0xFF);
}

TEST(Board, LoopbackWiresAToBAndTheHalvesOfC)
{
    BoardRig rig(with_plug(platform::vx420::Plug::loopback));
    struct Case {
        std::uint8_t mode, write_port_offset, value;
        std::uint8_t read_port_offset, expected;
    };
    const std::vector<Case> cases{
        {0x82, 0, 0x5A, 1, 0x5A}, // A out, B in
        {0x90, 1, 0xC3, 0, 0xC3}, // B out, A in
        {0x9B, 0, 0x00, 1, 0xFF}, // both inputs: the lines float high
        {0x88, 2, 0x05, 2, 0x55}, // C lower out, upper in
    };
    for (const Case& c : cases) {
        rig.board->out(ppi_control, c.mode);
        rig.board->out(static_cast<std::uint16_t>(base + c.write_port_offset), c.value);
        EXPECT_EQ(rig.board->in(static_cast<std::uint16_t>(base + c.read_port_offset)), c.expected)
            << "mode " << std::hex << int(c.mode);
    }
}

TEST(Board, StuckLinesHoldTheirLevel)
{
    auto options = with_plug(platform::vx420::Plug::loopback);
    options.stuck = {{1, 3, false}, {0, 0, true}, {2, 7, false}};
    BoardRig rig(options);
    rig.board->out(ppi_control, 0x82); // A out, B in
    rig.board->out(port_a, 0xFF);
    EXPECT_EQ(rig.board->in(port_b), 0xF7);
    EXPECT_EQ(rig.board->in(port_a), 0xFF) << "an output reads its latch, not the line";
    rig.board->out(ppi_control, 0x99); // B out, A and C in
    rig.board->out(port_b, 0x00);
    EXPECT_EQ(rig.board->in(port_a), 0x01);
    EXPECT_EQ(rig.board->in(port_c), 0x77) << "C inputs with no driver: C.7 held low, and C.3 on its wire";
}

TEST(Board, AStuckLineIsTheWireBothPortsOnItSee)
{
    auto options = with_plug(platform::vx420::Plug::loopback);
    options.stuck = {{1, 0, false}};
    BoardRig rig(options);
    rig.board->out(ppi_control, 0x90); // A in, B out
    rig.board->out(port_b, 0x01);
    EXPECT_EQ(rig.board->in(port_a), 0x00) << "B.0 is held low, so A.0 across the plug reads low";
    EXPECT_EQ(rig.board->in(port_b), 0x01) << "an output still reads its latch";
}

TEST(Board, ShortedLinesReadLowWhenEitherIsDrivenLow)
{
    struct Case {
        std::vector<platform::vx420::ShortedLines> shorts;
        std::uint8_t mode, written; // written to port A
        std::uint8_t expected_b, expected_c;
    };
    // mode 0x8B: A out, B and C in; 0x99: B out, A and C in.
    const Case cases[] = {
        {{{{1, 1}, {1, 2}}}, 0x8B, 0xFD, 0xF9, 0xFF}, // B.1=B.2: A.1 low pulls B.2 low too
        {{{{1, 1}, {1, 2}}}, 0x8B, 0xFB, 0xF9, 0xFF},
        {{{{1, 1}, {1, 2}}}, 0x8B, 0xF9, 0xF9, 0xFF},
        {{{{1, 1}, {1, 2}}}, 0x8B, 0xFF, 0xFF, 0xFF},
        {{{{0, 1}, {2, 2}}}, 0x8B, 0xFD, 0xFD, 0xBB}, // A.1=C.2: C.2 and C.6 follow A.1 low
        {{{{0, 1}, {2, 2}}}, 0x8B, 0xFF, 0xFF, 0xFF},
        {{{{0, 1}, {2, 2}}, {{2, 2}, {1, 5}}}, 0x8B, 0xFD, 0xDD, 0xBB}, // a chain of two shorts
    };
    for (const Case& c : cases) {
        auto options = with_plug(platform::vx420::Plug::loopback);
        options.shorts = c.shorts;
        BoardRig rig(options);
        rig.board->out(ppi_control, c.mode);
        rig.board->out(port_a, c.written);
        EXPECT_EQ(rig.board->in(port_b), c.expected_b) << "written 0x" << std::hex << int(c.written);
        EXPECT_EQ(rig.board->in(port_c), c.expected_c) << "written 0x" << std::hex << int(c.written);
    }
}

TEST(Board, AnOpenLineReadsHighFromEitherSide)
{
    auto options = with_plug(platform::vx420::Plug::loopback);
    options.open = {{0, 7}, {2, 1}};
    BoardRig rig(options);
    rig.board->out(ppi_control, 0x8B); // A out, B and C in
    rig.board->out(port_a, 0x00);
    EXPECT_EQ(rig.board->in(port_b), 0x80) << "B.7's wire to A.7 is cut";
    rig.board->out(ppi_control, 0x99); // B out, A in
    rig.board->out(port_b, 0x00);
    EXPECT_EQ(rig.board->in(port_a), 0x80);
    rig.board->out(ppi_control, 0x9A); // C low out, C high in
    rig.board->out(port_c, 0x00);
    EXPECT_EQ(rig.board->in(port_c), 0x20) << "C.5 faces the cut C.1";
}

class LinesFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/vx420-lines-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
        options.plug = platform::vx420::Plug::lines_file;
        options.lines_path = path;
    }
    void TearDown() override { std::remove(path.c_str()); }
    void put(const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::uint8_t> get()
    {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::string path;
    platform::vx420::SimBoardOptions options;
};

TEST_F(LinesFile, InputsReadTheFileLive)
{
    put({0x12, 0x34, 0x56});
    BoardRig rig(options);
    EXPECT_EQ(rig.board->in(port_a), 0x12);
    EXPECT_EQ(rig.board->in(port_b), 0x34);
    EXPECT_EQ(rig.board->in(port_c), 0x56);
    put({0x21, 0x43, 0x65}); // another program changes the lines while the board runs
    EXPECT_EQ(rig.board->in(port_a), 0x21);
    EXPECT_EQ(rig.board->in(port_c), 0x65);
    put({0x99}); // a short file: missing bytes read high
    EXPECT_EQ(rig.board->in(port_a), 0x99);
    EXPECT_EQ(rig.board->in(port_b), 0xFF);
    EXPECT_EQ(rig.board->in(port_c), 0xFF);
}

TEST_F(LinesFile, OutputsAreWrittenIntoTheFile)
{
    put({0x11, 0x22, 0x33});
    BoardRig rig(options);
    rig.board->out(ppi_control, 0x89); // A, B out; C in
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0x00, 0x00, 0x33})) << "cleared latches drive low";
    rig.board->out(port_b, 0xA5);
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0x00, 0xA5, 0x33}));
    put({0x00, 0xA5, 0x7E});
    EXPECT_EQ(rig.board->in(port_c), 0x7E);
    rig.board->out(ppi_control, 0x81); // C upper out: its half of the byte changes, not the rest
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0x00, 0x00, 0x0E}));
    rig.board->out(port_c, 0x9F);
    EXPECT_EQ(get()[2], 0x9E);
}

TEST_F(LinesFile, ALineLetGoShowsHighUntilSomethingOutsideWritesIt)
{
    put({0x11, 0x22, 0x33});
    BoardRig rig(options);
    rig.board->out(ppi_control, 0x80); // all outputs: the cleared latches drive every line low
    rig.board->out(port_c, 0x5A);
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0x00, 0x00, 0x5A}));
    rig.board->out(ppi_control, 0x9B); // all inputs: nothing drives the lines any more
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(rig.board->in(port_a), 0xFF);
    put({0x0F, 0xFF, 0xFF}); // another program drives A
    EXPECT_EQ(rig.board->in(port_a), 0x0F);
    rig.board->out(ppi_control, 0x8B); // A out, B and C in
    rig.board->out(port_a, 0x3C);
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0x3C, 0xFF, 0xFF}));
    rig.board->out(ppi_control, 0x9B); // A let go again
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
}

TEST_F(LinesFile, MissingFileReadsHighAndIsCreatedByAnOutput)
{
    std::remove(path.c_str());
    BoardRig rig(options);
    EXPECT_EQ(rig.board->in(port_a), 0xFF);
    rig.board->out(ppi_control, 0x9B); // all inputs: nothing driven, nothing written
    EXPECT_EQ(get(), std::vector<std::uint8_t>{});
    rig.board->out(ppi_control, 0x99); // B output
    rig.board->out(port_b, 0x42);
    EXPECT_EQ(get(), (std::vector<std::uint8_t>{0xFF, 0x42, 0xFF})) << "the ports nothing drives read high";
    EXPECT_EQ(rig.board->in(port_a), 0xFF);
}

TEST_F(LinesFile, StuckLineShowsInTheFile)
{
    put({0xFF, 0xFF, 0xFF});
    options.stuck = {{0, 2, false}};
    BoardRig rig(options);
    rig.board->out(ppi_control, 0x8B); // A out
    rig.board->out(port_a, 0xFF);
    EXPECT_EQ(get()[0], 0xFB);
}

TEST_F(LinesFile, AnOpenLineNeitherReadsNorWritesTheFile)
{
    put({0x00, 0x00, 0x00});
    options.open = {{0, 2}};
    BoardRig rig(options);
    EXPECT_EQ(rig.board->in(port_a), 0x04) << "cut off from the file, A.2 floats high";
    rig.board->out(ppi_control, 0x8B); // A out
    rig.board->out(port_a, 0xFF);
    EXPECT_EQ(get()[0], 0xFB) << "A.2's level does not reach the file";
}

} // namespace
