// Line levels on P2: pull-ups with no plug, the loopback plug's wiring, or the lines file.
#include "platform/vx420/connector.h"

namespace platform::vx420 {

namespace {

// The levels a port's lines take from the drivers on them: undriven lines float high.
std::uint8_t driven_levels(const Drive& drive, int port)
{
    const auto p = static_cast<std::size_t>(port);
    return static_cast<std::uint8_t>(drive.value[p] | ~drive.mask[p]);
}

std::uint8_t swap_nibbles(std::uint8_t v) { return static_cast<std::uint8_t>(v << 4 | v >> 4); }

} // namespace

Connector::Connector(const SimBoardOptions& options, LinesFile::Clock clock) : plug_(options.plug)
{
    if (plug_ == Plug::lines_file) lines_ = std::make_unique<LinesFile>(options.lines_path, std::move(clock));
    for (const StuckLine& line : options.stuck) {
        if (line.port > 2 || line.bit > 7) continue;
        const auto bit = static_cast<std::uint8_t>(1u << line.bit);
        stuck_mask_[line.port] |= bit;
        stuck_level_[line.port] = static_cast<std::uint8_t>(line.high ? stuck_level_[line.port] | bit
                                                                      : stuck_level_[line.port] & ~bit);
    }
}

Connector::~Connector() = default;

std::uint8_t Connector::stuck(int port, std::uint8_t levels) const
{
    const auto p = static_cast<std::size_t>(port);
    return static_cast<std::uint8_t>((levels & ~stuck_mask_[p]) | stuck_level_[p]);
}

std::uint8_t Connector::outside_levels(int port, const Drive& drive)
{
    switch (plug_) {
    case Plug::loopback: {
        // A and B face each other bit for bit; C's lower half faces its upper half.
        if (port == 2) return swap_nibbles(driven_levels(drive, 2));
        return driven_levels(drive, port == 0 ? 1 : 0);
    }
    case Plug::lines_file: return lines_->read(port);
    case Plug::none: break;
    }
    return 0xFF;
}

std::uint8_t Connector::levels(int port, const Drive& drive)
{
    const auto p = static_cast<std::size_t>(port);
    const std::uint8_t outside = outside_levels(port, drive);
    std::uint8_t level;
    if (plug_ == Plug::lines_file) {
        level = static_cast<std::uint8_t>((outside & ~drive.mask[p]) | (drive.value[p] & drive.mask[p]));
    } else {
        // Wired: a line driven low by either side is low (the loopback's two outputs facing).
        level = static_cast<std::uint8_t>(outside & driven_levels(drive, port));
    }
    return stuck(port, level);
}

void Connector::drive_changed(int port, const Drive& drive)
{
    if (plug_ != Plug::lines_file) return;
    const auto p = static_cast<std::size_t>(port);
    lines_->write(port, drive.mask[p], stuck(port, drive.value[p]));
}

} // namespace platform::vx420
