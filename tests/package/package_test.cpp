// dpkg-buildpackage on two copies of the tree, in folders of different names, under umask 027
// and 022, the second copy's files dated years apart: both give the same bytes, a package and
// its debug symbols that lintian has nothing to say about, whose every executable passes
// hardening-check, lies where Debian has it (bin, sbin for vx420dg) and whose every folder and
// file has its mode whatever the umask. And the CMake build on its own, without debian/.
#include "harness/pty_terminal.h"
#include "support/command.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using testing_support::CommandResult;
using testing_support::run_command;
using testing_support::shell_quoted;
using testing_support::TempDir;

namespace {

std::string q(const fs::path& p) { return shell_quoted(p.string()); }

std::string architecture() { return run_command("dpkg --print-architecture | tr -d '\\n'").output; }

// The package's version, upstream and Debian revision, as debian/changelog names it.
std::string version()
{
    return run_command("dpkg-parsechangelog -l " + q(testing_support::source_path("debian/changelog")) +
                       " -SVersion | tr -d '\\n'")
        .output;
}

std::string deb_name(const std::string& package) { return package + "_" + version() + "_" + architecture() + ".deb"; }

class DebianPackage : public ::testing::Test {
protected:
    // Both builds at once, each with the jobs ctest sets aside for it, and together no more than
    // VX420_JOBS where ./test (or the user) caps the jobs of everything.
    static void SetUpTestSuite()
    {
        root = new TempDir("vx420-package");
        const char* cap_text = std::getenv("VX420_JOBS");
        const int cap = cap_text ? std::atoi(cap_text) : 0;
        const int each = std::max(cap > 0 ? std::min(cap / 2, VX420_REBUILD_JOBS) : VX420_REBUILD_JOBS, 1);
        first = root->path / "one/vx420dg-1.0.0";
        second = root->path / "two/deeper/other-name";
        std::string script;
        for (const fs::path& tree : {first, second}) {
            fs::create_directories(tree);
            std::string error;
            if (!testing_support::copy_source_tree(testing_support::source_path(""), tree, &error)) {
                setup_error = error;
                return;
            }
            const std::string umask = tree == first ? "027" : "022";
            script += "(cd " + q(tree) + " && umask " + umask +
                      " && DEB_BUILD_OPTIONS='nocheck parallel=" + std::to_string(each) +
                      "' DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc -b > " +
                      q(tree.parent_path() / "build.log") + " 2>&1; echo $? > " + q(tree.parent_path() / "status") +
                      ") &\n";
        }
        // Another time for the second copy: its files' dates must not reach the package.
        script = "find " + q(second) + " -exec touch -h -d 2031-06-01 {} +\n" + script + "wait\n";
        run_command(script);
        for (const fs::path& tree : {first, second}) {
            const CommandResult status = run_command("cat " + q(tree.parent_path() / "status"));
            if (status.output != "0\n")
                setup_error += run_command("tail -40 " + q(tree.parent_path() / "build.log")).output;
        }
        if (!setup_error.empty()) return;
        extracted = root->path / "extracted";
        const CommandResult x = run_command("dpkg -x " + q(package("vx420dg")) + " " + q(extracted) + " 2>&1");
        if (x.status != 0) setup_error = x.output;
    }
    static void TearDownTestSuite()
    {
        delete root;
        root = nullptr;
    }
    void SetUp() override { ASSERT_EQ(setup_error, ""); }

    // The package dpkg-buildpackage wrote beside the first copy (or the second).
    static fs::path package(const std::string& name, bool from_second = false)
    {
        return (from_second ? second : first).parent_path() / deb_name(name);
    }

    static inline TempDir* root = nullptr;
    static inline fs::path first, second, extracted;
    static inline std::string setup_error;
};

TEST_F(DebianPackage, TwoBuildsInDifferentFoldersTimesAndUmasksAreTheSameBytes)
{
    for (const char* name : {"vx420dg", "vx420dg-dbgsym", "python3-vx420", "python3-vx420-dbgsym"}) {
        ASSERT_TRUE(fs::exists(package(name))) << name;
        const CommandResult cmp = run_command("cmp " + q(package(name)) + " " + q(package(name, true)) + " 2>&1");
        const fs::path a = root->path / "one.txt", b = root->path / "two.txt";
        const std::string differences =
            run_command("dpkg-deb -c " + q(package(name)) + " > " + q(a) + "; dpkg-deb -c " + q(package(name, true)) +
                        " > " + q(b) + "; diff " + q(a) + " " + q(b) + " | head -20")
                .output;
        EXPECT_EQ(cmp.status, 0) << name << ": " << cmp.output << differences;
    }
}

TEST_F(DebianPackage, LintianHasNothingToSay)
{
    // Every tag, pedantic, informational and experimental ones included. (Its tags go to stdout;
    // stderr carries only its remark on being run as root.)
    const CommandResult lint = run_command("lintian --pedantic -I -E --tag-display-limit 0 " + q(package("vx420dg")) +
                                           " " + q(package("vx420dg-dbgsym")) + " " + q(package("python3-vx420")) +
                                           " " + q(package("python3-vx420-dbgsym")) + " 2>/dev/null");
    EXPECT_EQ(lint.output, "");
    EXPECT_EQ(lint.status, 0);
}

TEST_F(DebianPackage, EveryExecutableIsHardenedAndHasItsDebugSymbols)
{
    // vx420dg, which only root can use, in sbin; the others in bin.
    const CommandResult listed = run_command("cd " + q(extracted / "usr") + " && ls -d bin/* sbin/*");
    std::vector<std::string> programs = testing_support::installed_programs();
    std::vector<std::string> paths;
    for (const std::string& p : programs) paths.push_back(testing_support::install_folder(p) + "/" + p);
    std::sort(paths.begin(), paths.end());
    std::string expected;
    for (const std::string& p : paths) expected += p + "\n";
    EXPECT_EQ(listed.output, expected) << "the package holds the executables the build installs";
    EXPECT_NE(expected.find("sbin/vx420dg\n"), std::string::npos);
    const std::string debug_files = run_command("dpkg-deb -c " + q(package("vx420dg-dbgsym"))).output;
    for (const std::string& program : programs) {
        const fs::path exe = extracted / "usr" / testing_support::install_folder(program) / program;
        // Control flow protection is left out: the C start files of this Debian release carry no
        // CET marking, so the linker can give no program the property short of claiming it.
        const CommandResult check = run_command("hardening-check --nocfprotection " + q(exe) + " 2>&1");
        EXPECT_EQ(check.status, 0) << check.output;
        const std::string id =
            run_command("readelf -n " + q(exe) + " | sed -n 's/.*Build ID: *//p' | tr -d '\\n'").output;
        ASSERT_GT(id.size(), 2u) << program << " has a build ID";
        const std::string debug = "./usr/lib/debug/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) + ".debug";
        EXPECT_NE(debug_files.find(debug), std::string::npos) << program << ": no " << debug << " in\n" << debug_files;
    }
}

// The Python module lies where Debian's Python 3 finds it, depends on the interpreter it was
// built for, and works from there: Debian's python3 imports it and runs a selftest.
TEST_F(DebianPackage, ThePythonModuleIsAPackageOfItsOwnThatDebiansPythonImports)
{
    const fs::path python = root->path / "python";
    ASSERT_EQ(run_command("dpkg -x " + q(package("python3-vx420")) + " " + q(python)).status, 0);
    const std::string files =
        run_command("cd " + q(python) + " && find usr -type f | grep -v '^usr/share/doc/' | sort").output;
    EXPECT_EQ(files.find("usr/lib/python3/dist-packages/vx420/__init__.py\n"), 0u) << files;
    EXPECT_NE(files.find("usr/lib/python3/dist-packages/vx420/_vx420.cpython-"), std::string::npos) << files;
    EXPECT_FALSE(fs::exists(extracted / "usr/lib/python3")) << "the module is python3-vx420's alone";
    const std::string depends = run_command("dpkg-deb -f " + q(package("python3-vx420")) + " Depends").output;
    EXPECT_NE(depends.find("python3 (<<"), std::string::npos) << depends;
    const CommandResult imported =
        run_command("PYTHONPATH=" + q(python / "usr/lib/python3/dist-packages") +
                    " PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c 'import vx420\n"
                    "with vx420.open_simulated(loopback=True, stuck={\"B.3\": 0}) as b:\n"
                    "    print(b.selftest(plug=\"loopback\", tests=\"loopback\").faults[0].signal)' 2>&1");
    EXPECT_EQ(imported.output, "PA3\n");
}

// The first build ran under umask 027: still every folder is 0755 and every file 0644, the
// executables 0755, all root's.
TEST_F(DebianPackage, ModesAreSetWhateverTheUmask)
{
    std::istringstream listing(run_command("dpkg-deb -c " + q(package("vx420dg"))).output);
    int lines = 0;
    for (std::string line; std::getline(listing, line); ++lines) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        fields >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << line;
        const bool executable = path.rfind("./usr/bin/", 0) == 0 || path.rfind("./usr/sbin/", 0) == 0;
        const char* expected = mode[0] == 'd' || executable ? "rwxr-xr-x" : "rw-r--r--";
        EXPECT_EQ(mode.substr(1), expected) << line;
    }
    EXPECT_GT(lines, 20);
}

TEST_F(DebianPackage, InstallsTheUsersDocumentationAndNotTheDevelopers)
{
    for (const char* file :
         {"usr/share/doc/vx420dg/guide.md.gz", "usr/share/doc/vx420dg/copyright", "usr/share/doc/vx420dg/changelog.gz",
          "usr/share/doc/vx420dg/changelog.Debian.gz", "usr/share/doc/vx420dg/screens/main_menu.svg",
          "usr/share/man/man8/vx420dg.8.gz", "usr/share/man/man1/vx420dg-sim.1.gz", "usr/share/vx420dg/VX420DG.F1",
          "usr/share/bash-completion/completions/vx420dg-sim"})
        EXPECT_TRUE(fs::is_regular_file(extracted / file)) << file;
    EXPECT_FALSE(fs::exists(extracted / "usr/share/doc/vx420dg/README.md"));
    EXPECT_FALSE(fs::exists(extracted / "usr/share/doc/vx420dg/doc"));
    EXPECT_FALSE(fs::exists(extracted / "usr/share/doc/vx420dg/LICENSE")) << "the copyright file carries it";
    EXPECT_FALSE(fs::exists(extracted / "usr/bin/vx420dg"));
    EXPECT_FALSE(fs::exists(extracted / "usr/share/man/man1/vx420dg.1.gz"));
    const CommandResult guide = run_command("gzip -dc " + q(extracted / "usr/share/doc/vx420dg/guide.md.gz") +
                                            " | cmp - " + q(testing_support::source_path("doc/guide.md")) + " 2>&1");
    EXPECT_EQ(guide.status, 0) << guide.output;
    // The upstream release notes and the package's own changelog, each where Debian has it.
    const CommandResult notes = run_command("gzip -dc " + q(extracted / "usr/share/doc/vx420dg/changelog.gz") +
                                            " | cmp - " + q(testing_support::source_path("doc/changelog")) + " 2>&1");
    EXPECT_EQ(notes.status, 0) << notes.output;
    // The licence is machine-readable, and names the MIT licence by its DEP-5 name.
    const CommandResult copyright =
        run_command("grep -A2 '^Files: [*]$' " + q(extracted / "usr/share/doc/vx420dg/copyright"));
    EXPECT_NE(copyright.output.find("\nLicense: Expat\n"), std::string::npos) << copyright.output;
    // The dependencies are what the executables link, found by dpkg-shlibdeps.
    const std::string depends = run_command("dpkg-deb -f " + q(package("vx420dg")) + " Depends").output;
    EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
    EXPECT_NE(depends.find("libncursesw6"), std::string::npos) << depends;
    // Nothing in it is tied to one architecture's users: it satisfies another's dependencies.
    EXPECT_EQ(run_command("dpkg-deb -f " + q(package("vx420dg")) + " Multi-Arch").output, "foreign\n");
}

// The CMake build is the project's, the package only one user of it: configured in a copy of the
// tree without debian/, it builds and installs from its own files alone.
TEST(UpstreamBuild, ConfiguresWithoutDebianAndReadsNothingFromIt)
{
    TempDir root("vx420-upstream");
    const fs::path tree = root.path / "src", build = root.path / "build";
    fs::create_directories(tree);
    std::string error;
    ASSERT_TRUE(testing_support::copy_source_tree(testing_support::source_path(""), tree, &error)) << error;
    fs::remove_all(tree / "debian");
    const CommandResult configure =
        run_command("cmake -S " + q(tree) + " -B " + q(build) + " -DVX420_TESTS=OFF -DVX420_BENCH=OFF 2>&1");
    ASSERT_EQ(configure.status, 0) << configure.output;
    const CommandResult reads = run_command("grep -rlF " + q((tree / "debian").string()) + " " + q(build) + " 2>&1");
    EXPECT_EQ(reads.output, "") << "the build names a file of debian/";
}

// debian/rules takes the upstream version from the project: a Debian revision, an epoch, a
// repack or a binNMU of this release builds, a changelog for another release stops the build.
TEST(DebianRules, TheChangelogsUpstreamVersionMustBeTheProjects)
{
    TempDir root("vx420-rules");
    fs::copy(testing_support::source_path("debian"), root.path / "debian", fs::copy_options::recursive);
    fs::copy_file(testing_support::source_path("CMakeLists.txt"), root.path / "CMakeLists.txt");
    const fs::path changelog = root.path / "debian/changelog";
    const std::string original = run_command("cat " + q(changelog)).output;
    const std::string head = original.substr(0, original.find('\n'));
    const std::string rest = original.substr(original.find('\n'));
    struct Case {
        const char* version;
        bool builds;
    };
    for (const Case& c : {Case{"1.0.0-1", true}, Case{"1.0.0-1+b1", true}, Case{"1:1.0.0-3", true},
                          Case{"1.0.0+dfsg-2", true}, Case{"1.0.1-1", false}, Case{"1.0-1", false}}) {
        const std::string line = "vx420dg (" + std::string(c.version) + head.substr(head.find(')'));
        std::ofstream(changelog) << line << rest;
        const CommandResult r =
            run_command("cd " + q(root.path) + " && make -s -f debian/rules -n override_dh_auto_configure 2>&1");
        EXPECT_EQ(r.status == 0, c.builds) << c.version << ": " << r.output;
        if (!c.builds) {
            EXPECT_NE(r.output.find("the project is 1.0.0"), std::string::npos) << r.output;
        }
    }
}

} // namespace
