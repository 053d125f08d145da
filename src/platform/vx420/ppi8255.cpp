// The 8255 by its datasheet rules: a mode-set word sets the directions and clears the output
// latches; a word with bit 7 clear sets or resets one bit of port C; inputs read the lines live,
// outputs read back their latch, and the two halves of port C each follow their own direction.
#include "platform/vx420/ppi8255.h"

#include <cstddef>

namespace platform::vx420 {

Drive Ppi8255::drive() const
{
    // Direction bits of the mode word: 4 port A, 1 port B, 3 upper C, 0 lower C (1 = input).
    // The strobed modes 1 and 2 are not modelled: their ports follow these bits as in mode 0.
    Drive d;
    d.mask[0] = (control_ & 0x10) ? 0x00 : 0xFF;
    d.mask[1] = (control_ & 0x02) ? 0x00 : 0xFF;
    d.mask[2] = static_cast<std::uint8_t>(((control_ & 0x08) ? 0x00 : 0xF0) | ((control_ & 0x01) ? 0x00 : 0x0F));
    for (std::size_t p = 0; p < 3; ++p) d.value[p] = static_cast<std::uint8_t>(latch_[p] & d.mask[p]);
    return d;
}

void Ppi8255::changed(const Drive& before)
{
    const Drive after = drive();
    for (int p = 0; p < 3; ++p) {
        const auto i = static_cast<std::size_t>(p);
        if (after.mask[i] != before.mask[i] || after.value[i] != before.value[i]) p2_.drive_changed(p, before, after);
    }
}

std::uint8_t Ppi8255::read(int reg)
{
    if (reg < 0 || reg > 2) return 0xFF; // the control register cannot be read back
    const Drive d = drive();
    const auto p = static_cast<std::size_t>(reg);
    if (d.mask[p] == 0xFF) return latch_[p]; // all outputs: no need to look at the lines
    const std::uint8_t lines = p2_.levels(reg, d);
    return static_cast<std::uint8_t>((latch_[p] & d.mask[p]) | (lines & ~d.mask[p]));
}

void Ppi8255::write(int reg, std::uint8_t value)
{
    const Drive before = drive();
    if (reg == 3) {
        if (value & 0x80) {
            control_ = value;
            latch_ = {0, 0, 0};
        } else {
            const auto bit = static_cast<std::uint8_t>(1u << ((value >> 1) & 7));
            latch_[2] = static_cast<std::uint8_t>((value & 1) ? latch_[2] | bit : latch_[2] & ~bit);
        }
    } else if (reg >= 0 && reg < 3) {
        // An input port's latch takes the byte too; it shows only once the port is an output,
        // and the mode-set word that makes it one clears it.
        latch_[static_cast<std::size_t>(reg)] = value;
    }
    changed(before);
}

} // namespace platform::vx420
