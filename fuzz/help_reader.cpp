// Feeds arbitrary bytes to the help file reader and to the viewer's page layout and key loop,
// on the in-memory test machine, so a hostile help file can only ever show wrong text.
//
// Input: byte 0 is the help context, byte 1 the number of scripted key bytes (0-63) that follow,
// then those key bytes; everything after them is the help file.
#include "help/help_file.h"
#include "help/help_page.h"
#include "help/help_viewer.h"
#include "support/test_machine.h"
#include "ui/colours.h"
#include "ui/windows.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

testing_support::TestMachine& machine()
{
    static testing_support::TestMachine m;
    return m;
}

// A memory file of the bytes, read by the reader alone: every topic, every page, its targets.
void read_everything(const std::vector<std::uint8_t>& bytes)
{
    auto& files = machine().files.files;
    files[std::string(help_file_name)] = bytes;
    auto file = open_help_file();
    if (!file) __builtin_trap();
    read_topic_table(topic_offsets, *file);
    for (int topic = -1; topic <= help_max_topics; ++topic)
        for (int page = 0; page <= help_max_pages; ++page) {
            HelpTopic record;
            if (!read_help_topic(topic_offsets, *file, topic, page, record)) continue;
            if (!help_window_fits(record)) __builtin_trap();
            read_page_text(*file, record);
            read_link_targets(*file);
            if (text_length < 0 || text_length > help_max_text) __builtin_trap();
            if (target_count < 0 || target_count > help_max_targets) __builtin_trap();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const auto context = static_cast<std::int8_t>(data[0]);
    const std::size_t key_count = std::min<std::size_t>(data[1] & 63, size - 2);
    const std::uint8_t* keys = data + 2;
    std::vector<std::uint8_t> file(data + 2 + key_count, data + size);

    auto& m = machine();
    m.keyboard.clear();
    m.files.files.clear();
    m.install();
    testing_support::reset_system();
    init_display();

    read_everything(file);

    help_context = context;
    for (std::size_t i = 0; i < key_count; ++i) m.keyboard.keys({keys[i]});
    m.keyboard.keys({27}); // Esc closes whatever page the keys led to
    bool closed = true;
    try {
        show_help();
    } catch (const testing_support::ScriptEnd&) {
        closed = false;
    }
    // A viewer that closed by itself has given back every window it opened.
    if (closed && (help_active || window_stack.current == nullptr || window_stack.current->previous != nullptr))
        __builtin_trap();
    if (link_count < 0 || link_count > help_max_links) __builtin_trap();

    testing_support::reset_system();
    return 0;
}
