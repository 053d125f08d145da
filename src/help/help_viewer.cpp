// The help viewer: a modal loop that shows one page a topic, moves a highlight over its links
// and follows them, jumps to the index and to the last topic, and gives the screen back on Esc.
#include "help/help_viewer.h"

#include "help/help_file.h"
#include "help/help_page.h"
#include "help/help_topics.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/message_box.h"
#include "ui/windows.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

std::int16_t help_context = help_topic::index;
std::int16_t last_help_topic = help_topic::index;
bool help_active = false;
std::int16_t current_topic = 0;
std::int16_t previous_topic = 0;

namespace {

// Topic numbers are kept in 8 signed bits: 255 in the file means -1, close.
std::int16_t as_topic(std::int16_t value) { return static_cast<std::int8_t>(value & 0xFF); }

} // namespace

bool help_topic_shown(int topic)
{
    if (!help_file) return false;
    HelpTopic record;
    return read_help_topic(topic_offsets, *help_file, topic, 0, record);
}

namespace {

// The next topic to show, or -1 to close; a topic the file cannot show beeps and is not taken.
bool accept(std::int16_t topic, std::int16_t& result)
{
    if (topic != -1 && !help_topic_shown(topic)) {
        short_beep();
        return false;
    }
    result = topic;
    return true;
}

std::int16_t choose_without_links()
{
    std::int16_t result = -1;
    for (;;) {
        switch (con_getkey()) {
        case pc_key::esc: return -1;
        case pc_key::f1: short_beep(); break;
        case pc_key::ctrl_f1:
            if (accept(help_topic::index, result)) return result;
            break;
        case pc_key::alt_f1:
            if (accept(as_topic(last_help_topic), result)) return result;
            break;
        default: break;
        }
    }
}

std::int16_t choose_with_links()
{
    int selection = 0;
    for (;;) {
        draw_link(selection, colours.link_selected_fg, colours.link_selected_bg);
        const int shown = selection;
        std::int16_t result = -1;
        bool chosen = false;
        const int key = con_getkey();
        if (key != 0) {
            if (key == pc_key::enter) {
                const std::int16_t target = link_targets[static_cast<std::size_t>(selection)];
                if (target == -1) short_beep();
                else chosen = accept(as_topic(target), result);
            } else if (key == pc_key::esc) {
                chosen = true;
            }
        } else {
            switch (con_getkey()) {
            case pc_key::f1: short_beep(); break;
            case pc_key::up:
            case pc_key::left: --selection; break;
            case pc_key::down:
            case pc_key::right: ++selection; break;
            case pc_key::ctrl_f1: chosen = accept(help_topic::index, result); break;
            case pc_key::alt_f1: chosen = accept(as_topic(last_help_topic), result); break;
            default: break;
            }
            if (selection < 0) selection = target_count - 1;
            if (selection >= target_count) selection = 0;
        }
        draw_link(shown, colours.link_fg, colours.link_bg);
        if (chosen) return result;
    }
}

} // namespace

std::int16_t choose_next_topic() { return target_count == 0 ? choose_without_links() : choose_with_links(); }

void show_help()
{
    if (help_active) {
        short_beep();
        return;
    }
    std::memcpy(help_title_word.data(), help_title_text, sizeof help_title_text);
    help_active = true;
    bool damaged = false;
    help_file = open_help_file(&damaged);
    if (!help_file) {
        // Found but unreadable as help at every place it was looked for: say so, not "missing".
        static const std::string damaged_text = "Help file " + std::string(help_file_name) + " is damaged.";
        show_error(damaged ? damaged_text.c_str() : "Cannot Find Help File.");
        help_active = false;
        return;
    }
    const ConInfo caller = con_info();

    read_topic_table(topic_offsets, *help_file);
    inside_link = false;
    current_topic = help_context;
    // A help context the file does not hold opens nothing: a beep, and the caller's screen stays.
    if (current_topic != -1 && !help_topic_shown(current_topic)) {
        short_beep();
        current_topic = -1;
    }
    while (current_topic != -1) {
        if (!show_page(topic_offsets, current_topic, 0, *help_file)) break;
        read_link_targets(*help_file);
        previous_topic = current_topic;
        current_topic = choose_next_topic();
        pop_window();
        last_help_topic = previous_topic;
    }

    help_file.reset();
    con_window(caller.left, caller.top, caller.right, caller.bottom);
    con_set_attr(caller.attribute);
    help_active = false;
}

void show_last_help()
{
    const std::int16_t remembered = help_context;
    help_context = last_help_topic;
    show_help();
    help_context = remembered;
}

void reset_help_state()
{
    help_context = help_topic::index;
    last_help_topic = help_topic::index;
    help_active = false;
    current_topic = 0;
    previous_topic = 0;
    reset_help_file_state();
    reset_help_page_state();
}
