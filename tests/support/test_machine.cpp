// The test machine's doubles and the screen helpers the screen tests assert with.
#include "support/test_machine.h"

#include "app/startup.h"
#include "board/digital_io_screen.h"
#include "board/registers.h"
#include "help/help_viewer.h"
#include "menu/menu.h"
#include "platform/host/memory_file.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <algorithm>
#include <stdexcept>

namespace testing_support {

void ScriptedKeyboard::keys(std::initializer_list<int> bytes)
{
    for (int b : bytes) steps_.push_back(Step{b, {}});
}

void ScriptedKeyboard::text(const std::string& s)
{
    for (unsigned char c : s) steps_.push_back(Step{c, {}});
}

void ScriptedKeyboard::then(std::function<void()> action) { steps_.push_back(Step{-1, std::move(action)}); }

void ScriptedKeyboard::idle(std::int64_t ns) { steps_.push_back(Step{-2, {}, ns}); }

bool ScriptedKeyboard::reach_key()
{
    while (!steps_.empty()) {
        Step& front = steps_.front();
        if (front.key >= 0) return true;
        if (front.key == -1) {
            auto action = std::move(front.action);
            steps_.pop_front();
            if (action) action();
            continue;
        }
        if (!clock) throw std::logic_error("an idle stretch needs the keyboard's clock");
        if (front.idle_end < 0) front.idle_end = clock->now + front.idle_ns;
        if (clock->now < front.idle_end) return false;
        steps_.pop_front();
        idle_polls_ = 0;
    }
    throw ScriptEnd{};
}

int ScriptedKeyboard::get_key()
{
    while (!reach_key()) clock->now = steps_.front().idle_end;
    const int k = steps_.front().key;
    steps_.pop_front();
    return k;
}

bool ScriptedKeyboard::key_ready()
{
    if (reach_key()) return true;
    if (++idle_polls_ > 1'000'000) throw std::logic_error("the system polls the keyboard without waiting");
    return false;
}

// Stretches and actions in a row pass within one wait, as long as it lasts.
bool ScriptedKeyboard::wait_key(std::int64_t timeout_ns)
{
    const std::int64_t deadline = (clock ? clock->now : 0) + std::max<std::int64_t>(timeout_ns, 0);
    while (!reach_key()) {
        if (clock->now >= deadline) return false;
        clock->now = std::min(steps_.front().idle_end, deadline);
    }
    return true;
}

std::uint8_t RecordingPorts::in(std::uint16_t port)
{
    std::uint8_t value = 0xFF;
    auto q = queued_.find(port);
    if (q != queued_.end() && !q->second.empty()) {
        value = q->second.front();
        q->second.pop_front();
    } else if (auto f = fixed_.find(port); f != fixed_.end()) {
        value = f->second;
    } else if (device) {
        value = device(port, 0, false);
    }
    log.push_back({false, port, value});
    return value;
}

void RecordingPorts::out(std::uint16_t port, std::uint8_t value)
{
    log.push_back({true, port, value});
    if (device) device(port, value, true);
}

void RecordingPorts::answer(std::uint16_t port, std::initializer_list<std::uint8_t> values)
{
    for (auto v : values) queued_[port].push_back(v);
}

std::vector<PortAccess> RecordingPorts::outs() const
{
    std::vector<PortAccess> result;
    std::copy_if(log.begin(), log.end(), std::back_inserter(result), [](const PortAccess& a) { return a.out; });
    return result;
}

std::unique_ptr<platform::File> MemoryFileSystem::open_read(std::string_view name)
{
    auto it = files.find(name);
    if (it == files.end()) return nullptr;
    ++opened;
    return std::make_unique<platform::host::MemoryFile>(it->second);
}

std::unique_ptr<platform::File> MemoryFileSystem::open_read_from(std::string_view name, std::size_t* place)
{
    for (; *place <= later_places.size(); ++*place) {
        const auto& at = *place == 0 ? files : later_places[*place - 1];
        if (auto it = at.find(name); it != at.end()) {
            ++*place;
            ++opened;
            return std::make_unique<platform::host::MemoryFile>(it->second);
        }
    }
    return nullptr;
}

void TestMachine::install()
{
    platform::Machine m;
    m.keyboard = &keyboard;
    m.ports = &ports;
    m.interrupts = &interrupts;
    m.speaker = &speaker;
    m.files = &files;
    m.process = &process;
    m.clock = &clock;
    m.display_adapter = display_adapter;
    m.port_guard = port_guard;
    platform::install(m);
}

void reset_system()
{
    platform::console_reset();
    reset_window_state();
    reset_status_line_state();
    reset_colour_state();
    reset_menu_state();
    reset_board_state();
    reset_digital_io_state();
    reset_help_state();
    reset_timing_state();
    reset_app_state();
}

std::string screen_text(int column, int row, int length)
{
    std::string s;
    for (int i = 0; i < length; ++i) s.push_back(static_cast<char>(platform::console_cell(column + i, row).ch));
    return s;
}

std::string screen_row(int row) { return screen_text(1, row, platform::screen_columns); }

std::uint8_t screen_attr(int column, int row) { return platform::console_cell(column, row).attr; }
std::uint8_t screen_char(int column, int row) { return platform::console_cell(column, row).ch; }

std::string screen_dump()
{
    std::string s;
    for (int row = 1; row <= platform::screen_rows; ++row) {
        char label[8];
        std::snprintf(label, sizeof label, "%2d|", row);
        s += label;
        for (int column = 1; column <= platform::screen_columns; ++column) {
            const auto ch = platform::console_cell(column, row).ch;
            s.push_back(ch >= 32 && ch < 127 ? static_cast<char>(ch) : '#');
        }
        s += "|\n";
    }
    return s;
}

std::string screen_difference(const platform::ScreenSnapshot& expected, const platform::ScreenSnapshot& actual)
{
    for (int row = 1; row <= platform::screen_rows; ++row)
        for (int column = 1; column <= platform::screen_columns; ++column) {
            const platform::Cell e = expected.at(column, row), a = actual.at(column, row);
            const bool same = e.ch == a.ch && (e.attr & 0xF0) == (a.attr & 0xF0) &&
                              (e.ch == ' ' || (e.attr & 0x0F) == (a.attr & 0x0F));
            if (!same) {
                char text[96];
                std::snprintf(text, sizeof text, "cell (%d,%d): expected char %d attr 0x%02X, got char %d attr 0x%02X",
                              column, row, e.ch, e.attr, a.ch, a.attr);
                return text;
            }
        }
    return "";
}

} // namespace testing_support
