// The rows of info: each named line once, with what the 8255's mode word and latch say of it.
#include "io/info.h"

#include "io/line_names.h"

#include <algorithm>

namespace io {

std::vector<LineInfo> line_info(const std::vector<IoLine>& named, const std::optional<PpiState>& state)
{
    std::vector<IoLine> lines;
    const auto add = [&](int port, int bit) {
        const IoLine line = single_line(port, bit);
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    };
    if (named.empty())
        for (int p = 0; p < 3; ++p)
            for (int b = 0; b < 8; ++b) add(p, b);
    for (const IoLine& n : named)
        for (int b = 0; b < 8; ++b)
            if ((line_mask(n) >> b) & 1) add(n.port, b);

    std::vector<LineInfo> rows;
    for (const IoLine& line : lines) {
        LineInfo row{line, signal_name(line.port, line.bit), p2_pin(line.port, line.bit), std::nullopt, std::nullopt};
        if (state) {
            const bool out = (output_mask(state->mode, line.port) >> line.bit) & 1;
            row.output = out;
            if (out) row.value = static_cast<std::uint8_t>((state->latch[line.port] >> line.bit) & 1);
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace io
