// vx420-trace as a user runs it: exit statuses, messages, bad lines, what it refuses to
// overwrite, standard input, and JSON lines that another program reads.
#include "trace_files.h"

#include <regex>

namespace {

using testing_support::run_command;
using testing_support::TraceFolder;
namespace fs = std::filesystem;

const char* const good_line = "{\"t_us\":1500,\"dir\":\"out\",\"port\":771,\"value\":139}\n";

TEST_F(TraceFolder, ExitStatusesAndMessages)
{
    write("good.jsonl", good_line);
    struct Case {
        std::string args;
        int status;
        std::string first_line;
    };
    const Case cases[] = {
        {"", 2, "vx420-trace: a command is needed: decode, vcd, replay, svg or summary"},
        {"show good.jsonl", 2, "vx420-trace: 'show' is not a command (decode, vcd, replay, svg or summary)"},
        {"decode", 2, "vx420-trace: the trace to read is missing: vx420-trace decode TRACE"},
        {"decode good.jsonl more.jsonl", 2, "vx420-trace: unexpected argument 'more.jsonl' (one trace at a time)"},
        {"vcd good.jsonl", 2, "vx420-trace: vcd needs the file to write: -o FILE"},
        {"decode good.jsonl -o x.vcd", 2, "vx420-trace: -o is not an option of decode"},
        {"vcd good.jsonl -o a.vcd --output=b.vcd", 2,
         "vx420-trace: -o and --output name two files, 'a.vcd' and 'b.vcd'"},
        {"vcd good.jsonl -o --lines-only", 2,
         "vx420-trace: -o needs a file; --lines-only is an option (to mean a file of that name, give "
         "-o=./--lines-only)"},
        {"decode good.jsonl --format xml", 2, "vx420-trace: --format: 'xml' is not a format (text, jsonl or json)"},
        {"replay good.jsonl --loopback", 2, "vx420-trace: --loopback sets up the simulated board: give --sim too"},
        {"decode good.jsonl --sim --loopback", 2, "vx420-trace: --sim is not an option of decode"},
        {"replay good.jsonl --sim --speaker-log s.log", 2, "vx420-trace: --speaker-log: a replay sounds no speaker"},
        {"decode missing.jsonl", 3, "vx420-trace: cannot read trace 'missing.jsonl': No such file or directory"},
        {"decode good.jsonl", 0, "1.500 ms  8255 mode word 0x8B: A out, B in, C low in, C high in"},
        {"decode good.jsonl --base 0x200", 0, "1.500 ms  port 771 (0x303) <- 0x8B, outside the board's block 512-527"},
        {"decode good.jsonl --from 2x", 2,
         "vx420-trace: --from: '2x' is not a time (microseconds, or with ms, s or us; + for after the first access)"},
        {"decode good.jsonl --from 2ms --to 1ms", 2, "vx420-trace: --from is after --to: nothing would be shown"},
        {"decode good.jsonl --chip 8253", 2, "vx420-trace: --chip: '8253' is not a chip (8254 or 8255)"},
        {"decode good.jsonl --port D", 2,
         "vx420-trace: --port: 'D' is not a register (A, B, C, counter0, counter1, counter2 or control)"},
        {"svg good.jsonl -o s.svg --chip 8254", 2,
         "vx420-trace: svg draws connector lines: choose a port with --port A, B or C, or the 8255"},
        {"svg good.jsonl --signals '' -o s.svg", 2, "vx420-trace: --signals needs a list of lines"},
        {"summary good.jsonl --format jsonl", 2,
         "vx420-trace: --format: 'jsonl' is no format of summary (text or json)"},
        {"decode good.jsonl --format json", 2,
         "vx420-trace: --format: 'json' is a format of summary (decode writes text or jsonl)"},
        {"summary good.jsonl --replay --lines-only", 2, "vx420-trace: --lines-only is not an option of summary"},
        {"decode .", 3, "vx420-trace: cannot read trace '.': Is a directory"},
        {"--version", 0, "vx420-trace 1.0.0"},
        {"--help", 0, "Usage: vx420-trace COMMAND TRACE [options]"},
    };
    for (const Case& c : cases) {
        const auto r = tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.first_line) << c.args;
    }
}

TEST_F(TraceFolder, BadLinesAreNamedAndTheRestDecoded)
{
    write("mixed.jsonl", std::string(good_line) + "\x01\x02 binary junk\n" + good_line);
    const auto decoded = tool("decode mixed.jsonl", "2>err.txt");
    EXPECT_EQ(decoded.status, 3);
    EXPECT_EQ(decoded.output, "1.500 ms  8255 mode word 0x8B: A out, B in, C low in, C high in\n"
                              "1.500 ms  8255 mode word 0x8B: A out, B in, C low in, C high in\n");
    EXPECT_EQ(read("err.txt"), "vx420-trace: mixed.jsonl: line 2: not a JSON object\n"
                               "vx420-trace: mixed.jsonl: 1 of 3 lines skipped\n");

    // Past the first ten, bad lines are counted, in words that fit their number.
    std::string eleven;
    for (int n = 0; n < 11; ++n) eleven += "junk\n";
    write("eleven.jsonl", eleven);
    const auto counted = tool("decode eleven.jsonl", "2>&1 >/dev/null | tail -n 2");
    EXPECT_EQ(counted.output, "vx420-trace: eleven.jsonl: and 1 more line that is no trace line\n"
                              "vx420-trace: eleven.jsonl: 11 of 11 lines skipped\n");

    // A waveform from part of a trace would mislead: the old file stays as it was.
    write("old.vcd", "the old file\n");
    const auto vcd = tool("vcd mixed.jsonl -o old.vcd");
    EXPECT_EQ(vcd.status, 3);
    EXPECT_NE(vcd.output.find("1 of 3 lines skipped: old.vcd not written"), std::string::npos) << vcd.output;
    EXPECT_EQ(read("old.vcd"), "the old file\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4) << "no temporary left behind";
}

TEST_F(TraceFolder, TheTraceAndOtherFilesAreNeverOverwritten)
{
    write("t.jsonl", good_line);
    const auto itself = tool("vcd t.jsonl -o t.jsonl");
    EXPECT_EQ(itself.status, 3);
    EXPECT_EQ(itself.output, "vx420-trace: t.jsonl: is the input t.jsonl itself; it is left alone\n");
    EXPECT_EQ(read("t.jsonl"), good_line);
    fs::create_directory(dir / "folder");
    const auto folder = tool("svg t.jsonl -o folder");
    EXPECT_EQ(folder.status, 3);
    EXPECT_EQ(folder.output, "vx420-trace: folder: is a directory, not a regular file; it is left alone\n");
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    // A file that is written replaces the old one whole, keeping its rights; through a symbolic
    // link the file it names is replaced and the link stays.
    write("new.vcd", "old");
    fs::permissions(dir / "new.vcd", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("new.vcd", dir / "link.vcd");
    EXPECT_EQ(tool("vcd t.jsonl -o link.vcd").status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.vcd"));
    EXPECT_EQ(read("new.vcd").rfind("$version vx420-trace 1.0.0 $end\n", 0), 0u);
    EXPECT_EQ(fs::status(dir / "new.vcd").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(TraceFolder, StandardInputAndJsonLinesForOtherPrograms)
{
    write("t.jsonl", std::string(good_line) +
                         "{\"t_us\":1600,\"dir\":\"in\",\"port\":769,\"value\":3,\"count\":40,\"last_us\":2000}\n");
    const auto piped = tool("decode - --format jsonl < t.jsonl");
    ASSERT_EQ(piped.status, 0) << piped.output;
    // Python's own JSON reader takes each line.
    const std::string script = "import json,sys\n"
                               "for line in sys.stdin:\n"
                               "    o = json.loads(line)\n"
                               "    print(o['event'], o['t_us'], o.get('times', 1), o['text'])\n";
    write("read.py", script);
    write("decoded.jsonl", piped.output);
    const auto python = run_command("python3 " + path("read.py") + " < " + path("decoded.jsonl") + " 2>&1");
    EXPECT_EQ(python.status, 0);
    EXPECT_EQ(python.output, "mode_word 1500 1 8255 mode word 0x8B: A out, B in, C low in, C high in\n"
                             "port_read 1600 40 8255 port B -> 0x03\n");
}

// A file written whole lasts a crash only when its folder is synced after the rename that put it
// there; strace shows the order of the calls.
TEST_F(TraceFolder, TheOutputsFolderIsSyncedAfterTheRename)
{
    write("good.jsonl", good_line);
    fs::create_directory(dir / "out");
    const auto r =
        run_command("cd " + testing_support::shell_quoted(dir.string()) +
                    " && ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"" + // no leak check under ptrace
                    " strace -qq -e trace=rename,openat,fsync -o calls.txt " +
                    testing_support::shell_quoted(testing_support::build_path("vx420-trace")) +
                    " vcd good.jsonl -o out/lines.vcd 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string calls = read("calls.txt");
    const std::regex order("rename\\(\"out/lines\\.vcd\\.tmp-[0-9]+-[0-9]+\", \"out/lines\\.vcd\"\\) = 0\n"
                           "openat\\(AT_FDCWD, \"out\", O_RDONLY\\|O_CLOEXEC\\|O_DIRECTORY\\) = ([0-9]+)\n"
                           "fsync\\(([0-9]+)\\) += 0\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(calls, m, order)) << calls;
    EXPECT_EQ(m[1], m[2]);
}

} // namespace
