// Line levels on P2: pull-ups with no plug, the loopback plug's wiring, or the lines file.
#include "platform/vx420/p2_connector.h"

#include "platform/vx420/lines_file.h"

#include <cstddef>

namespace platform::vx420 {

P2Connector::P2Connector(const SimBoardOptions& options, Clock& clock) : plug_(options.plug), wiring_(options)
{
    if (plug_ == Plug::lines_file) lines_ = std::make_unique<LinesFile>(options.lines_path, clock);
}

P2Connector::~P2Connector() = default;

// Each line on its own: its driver's level, else what lies outside (a cut line sees nothing).
PortBytes P2Connector::own_levels(const Drive& drive, const PortBytes& outside) const
{
    PortBytes own;
    for (std::size_t p = 0; p < 3; ++p) {
        const auto beyond = static_cast<std::uint8_t>(outside[p] | wiring_.open()[p]);
        own[p] = static_cast<std::uint8_t>((drive.value[p] & drive.mask[p]) | (beyond & ~drive.mask[p]));
    }
    return own;
}

std::uint8_t P2Connector::levels(int port, const Drive& drive)
{
    const PortBytes outside = lines_ ? lines_->read_all() : PortBytes{0xFF, 0xFF, 0xFF};
    return wiring_.levels(port, own_levels(drive, outside));
}

void P2Connector::drive_changed(int port, const Drive& before, const Drive& after)
{
    if (!lines_) return;
    const auto p = static_cast<std::size_t>(port);
    // The file sees the levels of the wires the outputs drive; a cut line does not reach it.
    // A line that stops being an output is let go: it shows high (undriven) until something
    // outside writes it.
    const auto cut = wiring_.open()[p];
    const auto reach = static_cast<std::uint8_t>(after.mask[p] & ~cut);
    const auto released = static_cast<std::uint8_t>(before.mask[p] & ~after.mask[p] & ~cut);
    const auto out = wiring_.levels(port, own_levels(after, lines_->read_all()));
    lines_->write(port, static_cast<std::uint8_t>(reach | released),
                  static_cast<std::uint8_t>((out & reach) | released));
}

} // namespace platform::vx420
