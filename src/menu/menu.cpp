// Menu records, the menu table and the runner: a framed window of one-line items with hot
// keys, help topics and targets (an action or a submenu), run as a modal loop.
#include "menu/menu.h"

#include "board/pin_screen.h"
#include "help/help_viewer.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <cstdlib>
#include <cstring>

MenuTable menu_table{};
MenuRecord* running_menu = nullptr;
std::uint8_t activating_item = 0;

namespace {

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The next comma-separated field of an item list; runs of commas are one separator.
bool next_field(const char*& p, const char*& start, std::size_t& length)
{
    while (*p == ',') ++p;
    if (*p == 0) return false;
    start = p;
    while (*p != 0 && *p != ',') ++p;
    length = static_cast<std::size_t>(p - start);
    return true;
}

} // namespace

void do_nothing() {}

void create_menu(std::uint8_t number, const char* title, std::uint8_t item_count, std::uint8_t x, std::uint8_t y)
{
    auto* menu = static_cast<MenuRecord*>(std::calloc(1, sizeof(MenuRecord)));
    menu_table[number] = menu;
    menu->number = number;
    menu->item_count = item_count;
    menu->x = x;
    menu->y = y;
    std::strncpy(menu->title, title, sizeof menu->title - 1);
    menu->enter_hook = do_nothing;
    menu->exit_hook = do_nothing;
    for (auto& target : menu->targets) target = MenuTarget::of(short_beep);
}

void parse_menu_items(std::uint8_t number, const char* list)
{
    MenuRecord* menu = menu_table[number];
    const char* p = list;
    for (int i = 0; i < menu->item_count; ++i) {
        const char* text;
        std::size_t text_length;
        const char* digits;
        std::size_t digits_length;
        if (!next_field(p, text, text_length) || !next_field(p, digits, digits_length)) return;
        char* copy = static_cast<char*>(std::calloc(text_length + 1, 1));
        std::memcpy(copy, text, text_length);
        menu->item_texts[i] = copy;
        menu->hot_keys[i] = static_cast<std::uint8_t>(std::atoi(digits));
    }
}

void set_menu_targets(std::uint8_t number, std::initializer_list<MenuTarget> targets)
{
    MenuRecord* menu = menu_table[number];
    int i = 0;
    for (const MenuTarget& target : targets) {
        if (target.kind == MenuTarget::Kind::none || i == max_menu_items) break;
        menu->targets[i++] = target;
    }
}

void set_menu_help_ids(std::uint8_t number, std::initializer_list<std::uint16_t> ids)
{
    MenuRecord* menu = menu_table[number];
    int i = 0;
    for (std::uint16_t id : ids) {
        if (id == 0 || i == max_menu_items) break;
        menu->help_ids[i++] = id;
    }
}

void draw_menu(MenuRecord* menu)
{
    open_framed_window(
        static_cast<std::uint8_t>(menu->x), static_cast<std::uint8_t>(menu->y), static_cast<std::uint8_t>(menu->x + 19),
        static_cast<std::uint8_t>(menu->y + menu->item_count + 3), colours.menu_fg, colours.menu_bg, menu->title);
    for (int i = 0; i < menu->item_count; ++i) draw_item(menu->item_texts[i], i, menu->hot_keys[i]);
    show_status_line(1);
}

void draw_item(const char* text, int i, int hot_key_index)
{
    set_colours(colours.menu_fg, colours.menu_bg);
    con_move(2, i + 1);
    con_printf("%-16s", text);
    set_colours(colours.hotkey_fg, colours.menu_bg);
    con_move(hot_key_index + 2, i + 1);
    con_putch(static_cast<unsigned char>(text[hot_key_index]));
}

void draw_selected_item(const char* text, int i)
{
    set_colours(colours.selected_fg, colours.selected_bg);
    con_move(2, i + 1);
    con_printf("%-16s", text);
}

int find_hot_key(int key, const MenuRecord* menu)
{
    for (int i = 0; i < menu->item_count; ++i)
        if (upper(static_cast<unsigned char>(menu->item_texts[i][menu->hot_keys[i]])) == key) return i;
    return -1;
}

void activate_item(MenuRecord* menu, int i)
{
    const MenuTarget& target = menu->targets[i];
    if (target.kind == MenuTarget::Kind::submenu) {
        run_menu(target.submenu);
    } else if (target.kind == MenuTarget::Kind::action) {
        activating_item = static_cast<std::uint8_t>(i);
        target.action();
    }
}

void run_menu(MenuRecord* menu)
{
    MenuRecord* const outer = running_menu;
    menu->enter_hook();
    running_menu = menu;

    int selected = menu->selection;
    draw_menu(menu);
    bool closing = false;
    while (!closing) {
        const int old = selected;
        draw_selected_item(menu->item_texts[selected], selected);
        const int key = con_getkey();
        const int scan = key == 0 ? con_getkey() : 0;
        activating_item = static_cast<std::uint8_t>(selected);
        help_context = static_cast<std::int16_t>(menu->help_ids[selected]);

        if (key != 0) {
            const int k = upper(key);
            if (k == pc_key::enter || k == pc_key::space) {
                activate_item(menu, selected);
            } else if (k == pc_key::esc) {
                closing = true;
            } else if (const int h = find_hot_key(k, menu); h >= 0) {
                draw_item(menu->item_texts[old], old, menu->hot_keys[old]);
                draw_selected_item(menu->item_texts[h], h);
                selected = h;
                activating_item = static_cast<std::uint8_t>(h);
                help_context = static_cast<std::int16_t>(menu->help_ids[h]);
                activate_item(menu, h);
            }
        } else {
            switch (scan) {
            case pc_key::f1: show_help(); break;
            case pc_key::f5: show_connector(); break;
            case pc_key::up: --selected; break;
            case pc_key::down: ++selected; break;
            case pc_key::left: closing = true; break;
            case pc_key::right:
                if (menu->targets[selected].kind == MenuTarget::Kind::submenu)
                    run_menu(menu->targets[selected].submenu);
                else error_beep();
                break;
            case pc_key::alt_f1: show_last_help(); break;
            default: break;
            }
            if (selected < 0) selected = menu->item_count - 1;
            if (selected > menu->item_count - 1) selected = 0;
        }
        draw_item(menu->item_texts[old], old, menu->hot_keys[old]);
    }
    menu->selection = static_cast<std::int8_t>(selected);
    running_menu = outer;
    pop_window();
    menu->exit_hook();
}

void reset_menu_state()
{
    for (auto& menu : menu_table) {
        if (!menu) continue;
        for (char* text : menu->item_texts) std::free(text);
        std::free(menu);
        menu = nullptr;
    }
    running_menu = nullptr;
    activating_item = 0;
}
