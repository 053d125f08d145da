// Pop-up menus: records kept in a table by number, and the runner that shows one and handles
// its keys until the user leaves it; submenus nest by running the runner again.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

struct MenuRecord;

using MenuAction = void (*)();

struct MenuTarget {
    enum class Kind : std::uint8_t { none, action, submenu };
    Kind kind = Kind::none;
    MenuAction action = nullptr;
    MenuRecord* submenu = nullptr;

    static MenuTarget of(MenuAction a) { return {Kind::action, a, nullptr}; }
    static MenuTarget of(MenuRecord* m) { return {Kind::submenu, nullptr, m}; }
    static MenuTarget end() { return {}; }
};

constexpr int menu_slots = 20;
constexpr int max_menu_items = 10;

struct MenuRecord {
    char title[20];
    std::uint8_t number;
    std::int8_t selection;
    std::uint8_t item_count;
    std::int16_t x, y;
    std::uint16_t help_ids[max_menu_items];
    char* item_texts[20];
    std::uint8_t hot_keys[20];
    MenuAction enter_hook;
    MenuAction exit_hook;
    MenuTarget targets[max_menu_items];
};

using MenuTable = std::array<MenuRecord*, menu_slots>;

extern MenuTable menu_table;
extern MenuRecord* running_menu;
extern std::uint8_t activating_item;

void do_nothing();
void create_menu(std::uint8_t number, const char* title, std::uint8_t item_count, std::uint8_t x, std::uint8_t y);
void parse_menu_items(std::uint8_t number, const char* list);
// The lists end with MenuTarget::end() and 0, as the built-in menus write them.
void set_menu_targets(std::uint8_t number, std::initializer_list<MenuTarget> targets);
void set_menu_help_ids(std::uint8_t number, std::initializer_list<std::uint16_t> ids);
void run_menu(MenuRecord* menu);

void draw_menu(MenuRecord* menu);
void draw_item(const char* text, int i, int hot_key_index);
void draw_selected_item(const char* text, int i);
int find_hot_key(int key, const MenuRecord* menu);
void activate_item(MenuRecord* menu, int i);

void reset_menu_state(); // frees the records and empties the table
