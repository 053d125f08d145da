// Writes the help compiler's model back as UTF-8 source text, in the one layout the parser
// reads, so a dumped help file compiles to the same bytes again.
#include "help_source.h"
#include "help_source_text.h"

#include <cstddef>
#include <string>
#include <vector>

namespace helpc {

std::string write_help_source(const HelpSource& source)
{
    std::string out = "# VX420 diagnostics help source (vx420-helpc --dump)\n";
    for (const auto& topic : source.topics) {
        out += "\ntopic " + std::to_string(topic.number) + " left " + std::to_string(topic.left) + " top " +
               std::to_string(topic.top) + " width " + std::to_string(topic.width) + " height " +
               std::to_string(topic.height) + "\n";
        for (const auto& page : topic.pages) {
            out += "page\ntitle";
            if (!page.title.empty()) out += ' ';
            for (char c : page.title) append_source_byte(out, c);
            out += '\n';
            std::size_t link = 0;
            for (const auto& line : page.lines) {
                out += '|';
                bool inside = false;
                for (char c : line) {
                    if (c != '`') {
                        append_source_byte(out, c);
                        continue;
                    }
                    out.push_back('`');
                    if (inside) {
                        const int target = link < page.targets.size() ? page.targets[link] : -1;
                        out += "{" + std::to_string(target) + "}";
                        ++link;
                    }
                    inside = !inside;
                }
                out += '\n';
            }
            out += "end\n";
        }
    }
    return out;
}

} // namespace helpc
