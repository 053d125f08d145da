// Time from a key sent to the terminal until the terminal shows its effect: Down moving the
// selection in the main menu and the selected link on the help index, beside vim moving its
// cursor down a line, less scrolling down a line and cat echoing a key (the harness's own
// share), each in its own pseudo-terminal. The subjects take turns key by key, so a machine
// that gets busier or quieter during a run weighs on all of them alike. Medians of N keys a
// run, over R runs. A third argument names another vx420dg-sim (a build from before a change),
// measured beside this one in the same run.
#include "harness/pty_terminal.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

double median(std::vector<double> ms)
{
    if (ms.empty()) return -1;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// One key: what sends it, and the test that its effect is on the screen.
struct Key {
    std::function<void()> send;
    std::function<bool()> shown;
};

// A program under measurement in its own terminal.
struct Subject {
    const char* name;
    std::unique_ptr<testing_support::PtyTerminal> t = std::make_unique<testing_support::PtyTerminal>();
    std::function<Key(testing_support::PtyTerminal&, int)> key; // the i-th key
    std::string quit;                                           // bytes that end it (empty: SIGTERM)
    std::string file;                                           // a file of ours it reads, removed after
    bool ready = false;
    std::vector<double> ms;
};

// One key: sent, then the time of the output that made it shown; the screen then settles
// before the next. A negative result when the effect did not come.
double key_ms(testing_support::PtyTerminal& t, const Key& key)
{
    testing_support::Clock::time_point at{};
    const auto sent = testing_support::Clock::now();
    key.send();
    if (!t.wait_for(
            [&] {
                if (!key.shown()) return false;
                at = t.last_output_time();
                return true;
            },
            5s))
        return -1;
    t.wait_quiet(30ms, 2s);
    return std::chrono::duration<double, std::milli>(at - sent).count();
}

// The selected item's row in the main menu (rows 6 to 10), by its black background.
int selected_item(const testing_support::PtyTerminal& t)
{
    for (int row = 6; row <= 10; ++row)
        if (t.cell(5, row).pc_bg() == 0) return row;
    return 0;
}

// The first cell of the selected link in the help window, by its black background.
std::pair<int, int> selected_link(const testing_support::PtyTerminal& t)
{
    for (int row = 5; row <= 21; ++row)
        for (int column = 7; column <= 74; ++column)
            if (t.cell(column, row).pc_bg() == 0 && t.cell(column, row).text != " ") return {column, row};
    return {0, 0};
}

// vx420dg-sim at its main menu, and with `help` on the help index.
void start_ours(Subject& s, bool help, const std::string& program)
{
    testing_support::PtyTerminal& t = *s.t;
    if (!t.start(testing_support::Launch{.argv = {program}}, nullptr) ||
        !t.wait_for_text(1, 25, " Esc-Exit Program", 20s))
        return;
    t.send_key(VTERM_KEY_ENTER);
    if (!t.wait_for([&] { return selected_item(t) == 6; }, 5s)) return;
    if (help) {
        t.send_key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)));
        if (!t.wait_for_text(1, 25, " Ctrl F1-HelpIndex", 5s)) return;
        t.send_key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)), VTERM_MOD_CTRL);
        if (!t.wait_for([&] { return t.text(32, 4, 16) == "HELP: Help Index" && selected_link(t).first != 0; }, 5s))
            return;
        s.key = [](testing_support::PtyTerminal& t, int) {
            const auto from = selected_link(t);
            return Key{[&t] { t.send_key(VTERM_KEY_DOWN); },
                       [&t, from] { return selected_link(t).first != 0 && selected_link(t) != from; }};
        };
    } else {
        s.key = [](testing_support::PtyTerminal& t, int) {
            const int to = selected_item(t) == 10 ? 6 : selected_item(t) + 1; // Down wraps at Exit
            return Key{[&t] { t.send_key(VTERM_KEY_DOWN); }, [&t, to] { return selected_item(t) == to; }};
        };
    }
    s.ready = true;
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

// A peer on a file of numbered lines.
void start_peer(Subject& s, std::vector<std::string> options, std::vector<std::pair<std::string, std::string>> env)
{
    const std::string program = installed(s.name);
    if (program.empty()) return;
    s.file = "/tmp/vx420-bench-" + std::string(s.name) + "-" + std::to_string(::getpid()) + ".txt";
    {
        std::ofstream out(s.file);
        for (int n = 1; n <= 1000; ++n) out << "line " << n << "\n";
    }
    testing_support::Launch launch{.argv = {program}, .env = std::move(env)};
    launch.argv.insert(launch.argv.end(), options.begin(), options.end());
    launch.argv.push_back(s.file);
    s.ready = s.t->start(launch, nullptr) && s.t->wait_for_text(1, 1, "line 1 ", 5s);
}

Subject subject(const char* name, std::string quit = {})
{
    Subject s;
    s.name = name;
    s.quit = std::move(quit);
    return s;
}

std::vector<Subject> subjects(const std::string& before)
{
    std::vector<Subject> all;
    const std::string ours = testing_support::build_path("vx420dg-sim");
    all.push_back(subject("menu Down"));
    start_ours(all.back(), false, ours);
    all.push_back(subject("help link Down"));
    start_ours(all.back(), true, ours);
    if (!before.empty()) {
        all.push_back(subject("menu Down (before)"));
        start_ours(all.back(), false, before);
        all.push_back(subject("help link Down (before)"));
        start_ours(all.back(), true, before);
    }

    // vim moving its cursor down the file with j, and back up with k every 20 lines.
    all.push_back(subject("vim", "\033:q!\r"));
    start_peer(all.back(), {"-u", "NONE", "-i", "NONE", "-N", "-n"}, {});
    all.back().key = [](testing_support::PtyTerminal& t, int i) {
        const bool down = (i / 20) % 2 == 0;
        const int to = t.cursor_row() + (down ? 1 : -1);
        return Key{[&t, down] { t.send_char(down ? 'j' : 'k'); }, [&t, to] { return t.cursor_row() == to; }};
    };

    // less scrolling down one line with Down: the top row shows the next line.
    all.push_back(subject("less", "q"));
    start_peer(all.back(), {}, {{"LESS", ""}, {"LESSHISTFILE", "-"}});
    all.back().key = [](testing_support::PtyTerminal& t, int i) {
        const std::string top = "line " + std::to_string(i + 2) + " ";
        return Key{[&t] { t.send_key(VTERM_KEY_DOWN); },
                   [&t, top] { return t.text(1, 1, static_cast<int>(top.size())) == top; }};
    };

    // cat echoing raw keys along the second row, from its start again every 70 keys.
    all.push_back(subject("cat"));
    Subject& cat = all.back();
    cat.ready = cat.t->start(testing_support::Launch{.argv = {"/bin/sh", "-c",
                                                              "stty raw -echo; printf 'ready\\r\\n'; exec cat"}},
                             nullptr) &&
                cat.t->wait_for_text(1, 1, "ready", 5s);
    cat.key = [](testing_support::PtyTerminal& t, int i) {
        const char letter = static_cast<char>('a' + i % 26);
        const int column = 1 + i % 70;
        return Key{[&t, i, letter] { t.send_bytes(std::string(i % 70 == 0 ? "\r" : "") + letter); },
                   [&t, column, letter] { return t.text(column, 2, 1) == std::string(1, letter); }};
    };
    return all;
}

void stop(Subject& s)
{
    if (!s.quit.empty()) s.t->send_bytes(s.quit);
    else s.t->kill(SIGTERM);
    testing_support::ExitStatus status;
    s.t->wait_exit(&status, 5s);
    if (!s.file.empty()) std::remove(s.file.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string before = argc > 3 ? argv[3] : "";
    const std::size_t ours_count = before.empty() ? 2 : 4; // the first subjects are vx420dg-sim
    std::vector<std::vector<double>> medians;              // [subject][run]
    std::vector<const char*> names;
    for (int run = 1; run <= runs; ++run) {
        std::vector<Subject> all = subjects(before);
        if (!all[0].ready || !all[1].ready || (ours_count == 4 && (!all[2].ready || !all[3].ready))) {
            std::fprintf(stderr, "run %d: vx420dg-sim did not reach its menu or the help index\n", run);
            return 1;
        }
        for (Subject& s : all) s.t->wait_quiet(200ms, 5s);
        for (int i = 0; i < keys; ++i)
            for (Subject& s : all) {
                if (!s.ready) continue;
                const double one = key_ms(*s.t, s.key(*s.t, i));
                if (one < 0) s.ready = false; // a key that did not show: no figure for it
                else s.ms.push_back(one);
            }
        if (medians.empty()) {
            medians.resize(all.size());
            for (const Subject& s : all) names.push_back(s.name);
        }
        std::printf("run %d, medians of %d keys:", run, keys);
        for (std::size_t n = 0; n < all.size(); ++n) {
            const bool complete = all[n].ready && all[n].ms.size() == static_cast<std::size_t>(keys);
            medians[n].push_back(complete ? median(all[n].ms) : -1);
            std::printf(" %s %.3f ms%s", all[n].name, medians[n].back(), n + 1 < all.size() ? "," : "\n");
            stop(all[n]);
        }
        if (medians[0].back() < 0 || medians[1].back() < 0 ||
            (ours_count == 4 && (medians[2].back() < 0 || medians[3].back() < 0))) {
            std::fprintf(stderr, "run %d: a key's effect did not show in vx420dg-sim\n", run);
            return 1;
        }
    }
    std::printf("median of %d runs (-1: absent or failed):", runs);
    for (std::size_t n = 0; n < medians.size(); ++n)
        std::printf(" %s %.3f ms%s", names[n], median(medians[n]), n + 1 < medians.size() ? "," : "\n");
    // Ratios run by run, where both sides were measured key for key together.
    const auto ratios = [&](std::size_t ours, std::size_t peer) {
        std::vector<double> r;
        for (int run = 0; run < runs; ++run)
            if (medians[peer][run] > 0) r.push_back(medians[ours][run] / medians[peer][run]);
        return r;
    };
    const std::size_t vim = ours_count, less = ours_count + 1;
    for (std::size_t ours = 0; ours < ours_count; ++ours)
        for (std::size_t peer : {vim, less}) {
            const std::vector<double> r = ratios(ours, peer);
            if (r.empty()) continue;
            std::printf("%s / %s: median %.2f, %.2f-%.2f over the runs%s", names[ours], names[peer], median(r),
                        *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()),
                        peer == vim && ours < 2 ? " (goal: at or below 1)\n" : "\n");
        }
    if (ours_count == 4)
        for (std::size_t ours : {0u, 1u}) {
            const std::vector<double> r = ratios(ours, ours + 2);
            std::printf("%s / %s: median %.2f, %.2f-%.2f over the runs\n", names[ours], names[ours + 2], median(r),
                        *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()));
        }
    return 0;
}
