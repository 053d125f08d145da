// The real-port programs on a real kernel: Debian's kernel booted in an emulated PC (QEMU with
// its software CPU, no board in the machine) from an initramfs of busybox and the built
// executables. /dev/port, /proc/ioports and the in/out instructions are the kernel's own, so
// what a user with a PC and no board sees is what these tests read from the serial console.
#include "kernel/initramfs.h"

#include "support/command.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using testing_support::CommandResult;
using testing_support::run_command;
using testing_support::shell_quoted;
using testing_support::TempDir;

namespace {

// What one command printed in the guest and how it ended.
struct GuestRun {
    int status = -1;
    std::string out, err;
};

// The commands the guest runs, each by a name the tests look it up by. A free base (768, where
// nothing answers) and a claimed one (1008: its 0x3F6 is the IDE controller's on a PC).
const std::vector<std::pair<std::string, std::string>> guest_commands = {
    {"ioports", "cat /proc/ioports"},
    {"selftest_empty", "vx420-selftest --plug loopback"},
    {"selftest_claimed", "vx420-selftest --base 1008"},
    {"io_empty", "vx420-io get A B C"},
    {"io_empty_json", "vx420-io --format json get A"},
    {"io_require_board", "vx420-io --require-board get A"},
    {"io_claimed", "vx420-io --base 1008 get A"},
    {"dg_help", "vx420dg --help"},
    {"dg_version", "vx420dg --version"},
};

// The guest's /init: mounts what the programs read, runs each command with its streams kept
// apart in files and printed between markers, then powers the machine off.
std::string init_script()
{
    std::string s = "#!/bin/busybox sh\n"
                    "/bin/busybox --install -s /bin\n"
                    "mkdir -p /proc /sys /dev /run /tmp\n"
                    "mount -t proc proc /proc\n"
                    "mount -t sysfs sys /sys\n"
                    "mount -t devtmpfs dev /dev\n"
                    "mount -t tmpfs -o mode=0755 run /run\n"
                    "mount -t tmpfs -o mode=1777 tmp /tmp\n"
                    "export PATH=/usr/bin:/bin\n"
                    "run() {\n"
                    "  name=$1; shift\n"
                    "  \"$@\" >/tmp/out 2>/tmp/err </dev/null; st=$?\n"
                    "  echo \"@@begin $name\"; cat /tmp/out; echo; echo \"@@stderr $name\"; cat /tmp/err; echo\n"
                    "  echo \"@@status $name $st\"\n"
                    "}\n";
    for (const auto& [name, command] : guest_commands) s += "run " + name + " " + command + "\n";
    s += "echo @@done\npoweroff -f\n";
    return s;
}

// The newest kernel image in /boot, where linux-image-amd64 puts it.
fs::path find_kernel()
{
    std::vector<fs::path> kernels;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/boot", ec))
        if (entry.path().filename().string().rfind("vmlinuz-", 0) == 0) kernels.push_back(entry.path());
    std::sort(kernels.begin(), kernels.end());
    return kernels.empty() ? fs::path() : kernels.back();
}

// Splits the console's text into the runs between the markers ("\r\n" as a serial line gives it).
std::map<std::string, GuestRun> parse_console(const std::string& console)
{
    std::map<std::string, GuestRun> runs;
    std::istringstream lines(console);
    std::string line, name;
    std::string* into = nullptr;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The firmware's screen controls may stand before the first marker on its line.
        if (const std::size_t at = line.find("@@begin "); at != std::string::npos) {
            name = line.substr(at + 8);
            into = &runs[name].out;
        } else if (line.rfind("@@stderr ", 0) == 0 && into) {
            into = &runs[name].err;
        } else if (line.rfind("@@status ", 0) == 0 && into) {
            runs[name].status = std::stoi(line.substr(line.rfind(' ') + 1));
            into = nullptr;
        } else if (into) {
            *into += line + "\n";
        }
    }
    return runs;
}

class RealKernel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        boot_error.clear();
        runs.clear();
        const fs::path kernel = find_kernel();
        if (kernel.empty()) {
            boot_error = "no kernel in /boot: install linux-image-amd64";
            return;
        }
        if (run_command("command -v qemu-system-x86_64").status != 0) {
            boot_error = "qemu-system-x86_64 not found: install qemu-system-x86";
            return;
        }
        // busybox-static's /bin/busybox needs no library in the guest; ldd says it is not dynamic.
        const CommandResult busybox = run_command("ldd /bin/busybox 2>&1");
        if (!fs::exists("/bin/busybox") || busybox.output.find("not a dynamic executable") == std::string::npos) {
            boot_error = "no statically linked /bin/busybox: install busybox-static (" + busybox.output + ")";
            return;
        }
        TempDir dir("vx420-kernel");
        testing_support::Initramfs image;
        std::string err;
        std::string busybox_bytes;
        {
            std::ifstream in("/bin/busybox", std::ios::binary);
            busybox_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        testing_support::add_file(image, "bin/busybox", std::move(busybox_bytes), 0755);
        testing_support::add_file(image, "init", init_script(), 0755);
        for (const char* program : {"vx420-selftest", "vx420-io", "vx420dg"}) {
            if (!testing_support::add_executable(image, fs::path(VX420_BUILD_DIR) / program,
                                                 std::string("usr/bin/") + program, &err)) {
                boot_error = err;
                return;
            }
        }
        const fs::path archive = dir.path / "initramfs.cpio";
        if (!testing_support::write_initramfs(image, archive, &err)) {
            boot_error = err;
            return;
        }
        // One CPU, no default devices but the serial console; the kernel's own panic or the
        // guest's power-off ends QEMU, and timeout bounds a guest that hangs.
        const std::string qemu = "timeout 120 qemu-system-x86_64 -accel tcg -m 256M -smp 1 -nodefaults -nographic"
                                 " -no-reboot -serial stdio -monitor none -kernel " +
                                 shell_quoted(kernel.string()) + " -initrd " + shell_quoted(archive.string()) +
                                 " -append 'console=ttyS0 quiet loglevel=0 panic=-1 rdinit=/init' </dev/null 2>&1";
        const CommandResult boot = run_command(qemu);
        console = boot.output;
        if (console.find("@@done") == std::string::npos) {
            boot_error = "the guest did not run to its end (status " + std::to_string(boot.status) + "):\n" + console;
            return;
        }
        runs = parse_console(console);
        if (std::getenv("VX420_KERNEL_CONSOLE")) std::fputs(console.c_str(), stderr);
    }

    void SetUp() override { ASSERT_TRUE(boot_error.empty()) << boot_error; }

    static const GuestRun& run(const std::string& name)
    {
        static const GuestRun none;
        const auto it = runs.find(name);
        return it == runs.end() ? none : it->second;
    }

    static inline std::string boot_error, console;
    static inline std::map<std::string, GuestRun> runs;
};

TEST_F(RealKernel, SelftestSaysNoBoardAnswersOnAnEmptyBus)
{
    const GuestRun& r = run("selftest_empty");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("no board answers at 768"), std::string::npos) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("check that switch S1 is set to 768"), std::string::npos) << r.out << r.err;
}

TEST_F(RealKernel, ClaimedBlockIsRefusedNamingItsClaimant)
{
    const std::string ioports = run("ioports").out;
    ASSERT_NE(ioports.find("03f6-03f6"), std::string::npos) << ioports;
    for (const char* name : {"selftest_claimed", "io_claimed"}) {
        const GuestRun& r = run(name);
        EXPECT_EQ(r.status, 3) << name << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("the I/O block 0x3F0-0x3FF (1008-1023) is claimed by"), std::string::npos) << name << "\n"
                                                                                                        << r.err << "\n"
                                                                                                        << ioports;
    }
}

TEST_F(RealKernel, IoReadsAnEmptyBusAndSaysNoBoardAnswers)
{
    const GuestRun& r = run("io_empty");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "A=0xff B=0xff C=0xff\n\n");
    EXPECT_NE(r.err.find("no board answers at 768?"), std::string::npos) << r.err;

    const GuestRun& json = run("io_empty_json");
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("no board answers at 768?"), std::string::npos) << json.out;

    const GuestRun& required = run("io_require_board");
    EXPECT_EQ(required.status, 3) << required.out << required.err;
    EXPECT_NE(required.err.find("no board answers at 768?"), std::string::npos) << required.err;
}

TEST_F(RealKernel, TheScreenProgramAnswersHelpAndVersion)
{
    const GuestRun& help = run("dg_help");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: vx420dg", 0), 0u) << help.out;
    const GuestRun& version = run("dg_version");
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out.rfind("vx420dg " VX420_PROJECT_VERSION "\n", 0), 0u) << version.out;
}

} // namespace
