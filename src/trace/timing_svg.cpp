// Coordinates are whole SVG units (pixels at 100 %); times map linearly onto the plot's width.
#include "trace/timing_svg.h"

#include "trace/decoder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>

namespace trace {

namespace {

// Builds the picture as one growing string of SVG elements. timing_svg turns times into x
// positions with one helper, draws the time grid first and the rows after it, since later SVG
// elements paint over earlier ones. Each row is walked from change to change: a stretch of known
// level extends a path, and a stretch of unknown level becomes a grey box.
constexpr int label_width = 130, plot_width = 720, right_margin = 20;
constexpr int top = 40, row_height = 34, wave_height = 20, axis_height = 40;
constexpr int width = label_width + plot_width + right_margin;

std::string format(const char* f, auto... args)
{
    // Longer results are cut to 255 characters, so path data, which grows with the trace, is
    // joined with + and never passed through here.
    char text[256];
    std::snprintf(text, sizeof text, f, args...);
    return text;
}

// A tick every 1, 2 or 5 times a power of ten microseconds, at most ten over the span.
std::int64_t tick_step(std::int64_t span)
{
    // With a span of 25000 the quotients for 1000, 2000 and 5000 are 25, 12 and 5, so the step is
    // 5000.
    for (std::int64_t power = 1;; power *= 10)
        for (std::int64_t m : {1, 2, 5})
            if (span / (m * power) <= 10) return m * power;
}

// Milliseconds with as many decimals as the step needs.
std::string ms_label(std::int64_t t_us, std::int64_t step)
{
    // Ticks are multiples of the step, so the digits cut off are zeros: with step 200, t_us 1400
    // gives "1" and "400", shortened to "1.4".
    const int decimals = step >= 1000 ? 0 : step >= 100 ? 1 : step >= 10 ? 2 : 3;
    std::string text = format("%" PRId64, t_us / 1000);
    if (decimals) {
        const std::string frac = format("%03" PRId64, t_us % 1000);
        text += "." + frac.substr(0, static_cast<std::size_t>(decimals));
    }
    return text;
}

} // namespace

std::string timing_svg(const std::vector<DiagramRow>& rows, std::int64_t first_us, std::int64_t last_us)
{
    const std::int64_t span = last_us - first_us;
    const int height = top + static_cast<int>(rows.size()) * row_height + axis_height;
    // The product is formed in 128 bits so that it cannot overflow before the division, and span
    // must not be zero. With first_us 0 and span 1000, t 500 lands at 130 + 360 = 490.
    auto x_of = [&](std::int64_t t) {
        // Whole numbers, so every machine draws the same bytes.
        return label_width + static_cast<int>(static_cast<__int128>(t - first_us) * plot_width / span);
    };
    std::string svg =
        format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
               "font-family=\"monospace\" font-size=\"13\">\n",
               width, height, width, height);
    svg += format("<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", width, height);
    svg += format("<text x=\"10\" y=\"22\" font-size=\"14\" fill=\"#000000\">VX420 connector P2, %s to %s</text>\n",
                  format_ms(first_us).c_str(), format_ms(last_us).c_str());

    const int axis_y = top + static_cast<int>(rows.size()) * row_height + 6;
    const std::int64_t step = tick_step(span);
    // Rounds first_us up to a multiple of step: 1234 with step 500 gives 1733 / 500 = 3, so 1500.
    const std::int64_t first_tick = (first_us + step - 1) / step * step;
    for (std::int64_t t = first_tick; t <= last_us; t += step) {
        const int x = x_of(t);
        svg += format("<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#dddddd\"/>\n", x, top - 6, x, axis_y);
        svg += format("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" fill=\"#444444\">%s</text>\n", x, axis_y + 16,
                      ms_label(t, step).c_str());
    }
    svg += format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\" fill=\"#444444\">ms</text>\n", width - 4, axis_y + 32);

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const DiagramRow& row = rows[r];
        // SVG's y grows downwards, so the low level has the larger y.
        const int high = top + static_cast<int>(r) * row_height, low = high + wave_height;
        svg += format("<text x=\"10\" y=\"%d\" fill=\"#000000\">%s  pin %d</text>\n", low - 4,
                      line_signal(row.port, row.bit).c_str(), line_pin(row.port, row.bit));
        // Stretches of one level, each drawn from where it begins to where the next does.
        Level level = Level::unknown;
        std::int64_t from = first_us;
        std::string path;
        // Draws with the level and from still in force, so it must run before either is updated.
        auto stretch = [&](std::int64_t to) {
            const int x1 = x_of(from), x2 = x_of(to);
            if (level == Level::unknown) {
                if (x2 > x1)
                    svg += format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#e4e4e4\"/>\n", x1, high,
                                  x2 - x1, wave_height);
                return;
            }
            const int y = level == Level::high ? high : low;
            // x1 is where the previous stretch ended, so this point draws the vertical edge. In
            // the first row, a rise at x 490 gives "M130 60 L490 60 L490 40 L850 40".
            path += path.empty() ? format("M%d %d", x1, y) : format(" L%d %d", x1, y);
            path += format(" L%d %d", x2, y);
        };
        for (const LineChange& change : row.changes) {
            // A change before the picture's start is moved to its left edge, where it sets the
            // starting level.
            const std::int64_t t = std::max(change.t_us, first_us);
            if (t > last_us || change.level == level) continue;
            stretch(t);
            // The path ends before an unknown stretch; otherwise its line would run on across the
            // grey box.
            if (change.level == Level::unknown && !path.empty()) {
                svg += "<path d=\"" + path + "\" fill=\"none\" stroke=\"#0050a0\" stroke-width=\"2\"/>\n";
                path.clear();
            }
            level = change.level;
            from = t;
        }
        // No change follows the last level, so its stretch is closed at the right edge.
        stretch(last_us);
        if (!path.empty()) svg += "<path d=\"" + path + "\" fill=\"none\" stroke=\"#0050a0\" stroke-width=\"2\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace trace
