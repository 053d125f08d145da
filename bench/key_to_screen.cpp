// Time from a key sent to the terminal until the terminal shows its effect: Down moving the
// selection in the main menu and the selected link on the help index, and in the same run vim
// moving its cursor down a line and less scrolling down a line, measured the same way, for
// comparison. Medians of N keys a run, over R runs.
#include "harness/pty_terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The harness's own share: the same measurement against cat echoing raw keys.
double baseline_median_ms(int keys)
{
    harness::PtyTerminal t;
    if (!t.start(harness::Launch{.argv = {"/bin/sh", "-c", "stty raw -echo; printf ready; exec cat"}}, nullptr) ||
        !t.wait_for_text(1, 1, "ready", 5s))
        return -1;
    std::vector<double> ms;
    for (int i = 0; i < std::min(keys, 70); ++i) {  // one row of echoes after "ready"
        const int column = 6 + i;
        harness::Clock::time_point shown{};
        const auto sent = harness::Clock::now();
        t.send_char('a' + static_cast<uint32_t>(i % 26));
        if (!t.wait_for([&] {
                if (t.text(column, 1, 1) != std::string(1, static_cast<char>('a' + i % 26))) return false;
                shown = t.last_output_time();
                return true;
            }, 5s))
            return -1;
        ms.push_back(std::chrono::duration<double, std::milli>(shown - sent).count());
        t.wait_quiet(5ms, 1s);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

double median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// One key: sent, then the time of the output that made `shown` true; the screen then settles
// before the next. A negative result when the effect did not come.
double key_ms(harness::PtyTerminal& t, const std::function<void()>& send, const std::function<bool()>& shown)
{
    harness::Clock::time_point at{};
    const auto sent = harness::Clock::now();
    send();
    if (!t.wait_for([&] {
            if (!shown()) return false;
            at = t.last_output_time();
            return true;
        }, 5s))
        return -1;
    t.wait_quiet(30ms, 2s);
    return std::chrono::duration<double, std::milli>(at - sent).count();
}

// Medians of `keys` Down keys, each checked by `moved`; -1 when one did not arrive.
double down_median(harness::PtyTerminal& t, int keys, const std::function<std::function<bool()>()>& moved,
                   VTermKey key = VTERM_KEY_DOWN)
{
    std::vector<double> ms;
    for (int i = 0; i < keys; ++i) {
        const double one = key_ms(t, [&] { t.send_key(key); }, moved());
        if (one < 0) return -1;
        ms.push_back(one);
    }
    return median(ms);
}

// The selected item's row in the main menu (rows 6 to 10), by its black background.
int selected_item(const harness::PtyTerminal& t)
{
    for (int row = 6; row <= 10; ++row)
        if (t.cell(5, row).pc_bg() == 0) return row;
    return 0;
}

// The first cell of the selected link in the help window, by its black background.
std::pair<int, int> selected_link(const harness::PtyTerminal& t)
{
    for (int row = 5; row <= 21; ++row)
        for (int column = 7; column <= 74; ++column)
            if (t.cell(column, row).pc_bg() == 0 && t.cell(column, row).text != " ") return {column, row};
    return {0, 0};
}

struct Ours {
    double menu = -1, help = -1;
};

// vx420dg-sim: the main menu, then the help index.
Ours ours_medians(int keys)
{
    Ours out;
    harness::PtyTerminal t;
    std::string error;
    if (!t.start(harness::Launch{.argv = {harness::build_path("vx420dg-sim")}}, &error) ||
        !t.wait_for_text(1, 25, " Esc-Exit Program", 20s)) {
        std::fprintf(stderr, "vx420dg-sim did not start: %s\n%s", error.c_str(), t.dump().c_str());
        return out;
    }
    t.send_key(VTERM_KEY_ENTER);
    if (!t.wait_for([&] { return selected_item(t) == 6; }, 5s)) return out;
    t.wait_quiet(200ms, 5s);
    out.menu = down_median(t, keys, [&] {
        const int to = selected_item(t) == 10 ? 6 : selected_item(t) + 1;
        return [&t, to] { return selected_item(t) == to; };
    });
    t.send_key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)));
    if (!t.wait_for_text(1, 25, " Ctrl F1-HelpIndex", 5s)) return out;
    t.send_key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)), VTERM_MOD_CTRL);
    if (!t.wait_for([&] { return t.text(32, 4, 16) == "HELP: Help Index" && selected_link(t).first != 0; }, 5s)) return out;
    t.wait_quiet(200ms, 5s);
    out.help = down_median(t, keys, [&] {
        const auto from = selected_link(t);
        return [&t, from] { return selected_link(t).first != 0 && selected_link(t) != from; };
    });
    t.kill(SIGTERM);
    harness::ExitStatus status;
    t.wait_exit(&status, 10s);
    return out;
}

// Where a program that is not ours is installed; empty when it is not.
std::string installed(const char* name)
{
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

std::string numbered_file(const char* who)
{
    const std::string file = "/tmp/vx420-bench-" + std::string(who) + "-" + std::to_string(::getpid()) + ".txt";
    std::ofstream out(file);
    for (int n = 1; n <= 1000; ++n) out << "line " << n << "\n";
    return file;
}

// One key of a peer: what sends it, and the test that it has shown.
struct PeerKey {
    std::function<void()> send;
    std::function<bool()> shown;
};

// A program that is not ours on a file of numbered lines, `keys` keys from key(i); -1 when
// the program is absent, did not start or a key did not show.
double peer_median_ms(const char* name, std::vector<std::string> options,
                      std::vector<std::pair<std::string, std::string>> env, int keys,
                      const std::function<PeerKey(harness::PtyTerminal&, int)>& key, std::string_view quit)
{
    const std::string program = installed(name);
    if (program.empty()) return -1;
    const std::string file = numbered_file(name);
    harness::Launch launch{.argv = {program}, .env = std::move(env)};
    launch.argv.insert(launch.argv.end(), options.begin(), options.end());
    launch.argv.push_back(file);
    harness::PtyTerminal t;
    double result = -1;
    if (t.start(launch, nullptr) && t.wait_for_text(1, 1, "line 1 ", 5s)) {
        t.wait_quiet(200ms, 5s);
        std::vector<double> ms;
        for (int i = 0; i < keys; ++i) {
            const PeerKey k = key(t, i);
            const double one = key_ms(t, k.send, k.shown);
            if (one < 0) break;
            ms.push_back(one);
        }
        if (ms.size() == static_cast<std::size_t>(keys)) result = median(ms);
        t.send_bytes(quit);
        harness::ExitStatus status;
        t.wait_exit(&status, 5s);
    }
    std::remove(file.c_str());
    return result;
}

// vim moving its cursor down the file with j, and back up with k every 20 lines.
double vim_median_ms(int keys)
{
    return peer_median_ms("vim", {"-u", "NONE", "-i", "NONE", "-N", "-n"}, {}, keys,
                          [](harness::PtyTerminal& t, int i) {
                              const bool down = (i / 20) % 2 == 0;
                              const int to = t.cursor_row() + (down ? 1 : -1);
                              return PeerKey{[&t, down] { t.send_char(down ? 'j' : 'k'); },
                                             [&t, to] { return t.cursor_row() == to; }};
                          },
                          "\033:q!\r");
}

// less scrolling down one line with Down: the top row shows the next line.
double less_median_ms(int keys)
{
    return peer_median_ms("less", {}, {{"LESS", ""}, {"LESSHISTFILE", "-"}}, keys,
                          [](harness::PtyTerminal& t, int i) {
                              const std::string top = "line " + std::to_string(i + 2) + " ";
                              return PeerKey{[&t] { t.send_key(VTERM_KEY_DOWN); },
                                             [&t, top] { return t.text(1, 1, static_cast<int>(top.size())) == top; }};
                          },
                          "q");
}

} // namespace

int main(int argc, char** argv)
{
    const int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<double> menu, help, vim, less, base;
    for (int run = 1; run <= runs; ++run) {
        const Ours ours = ours_medians(keys);
        if (ours.menu < 0 || ours.help < 0) {
            std::fprintf(stderr, "run %d: a key's effect did not show in vx420dg-sim\n", run);
            return 1;
        }
        menu.push_back(ours.menu);
        help.push_back(ours.help);
        vim.push_back(vim_median_ms(keys));
        less.push_back(less_median_ms(keys));
        base.push_back(baseline_median_ms(keys));
        std::printf("run %d, medians of %d keys: menu Down %.3f ms, help link Down %.3f ms, vim j/k %.3f ms, "
                    "less Down %.3f ms, harness (cat) %.3f ms\n",
                    run, keys, menu.back(), help.back(), vim.back(), less.back(), base.back());
    }
    const auto ratio = [](double ours, double other) { return other > 0 ? ours / other : 0.0; };
    const double m = median(menu), h = median(help), v = median(vim), l = median(less);
    std::printf("median of %d runs: menu Down %.3f ms, help link Down %.3f ms, vim %.3f ms, less %.3f ms, "
                "harness %.3f ms (-1: absent)\n",
                runs, m, h, v, l, median(base));
    std::printf("ratios: menu/vim %.2f, help/vim %.2f, menu/less %.2f, help/less %.2f (goal: at or below vim's)\n",
                ratio(m, v), ratio(h, v), ratio(m, l), ratio(h, l));
    return 0;
}
