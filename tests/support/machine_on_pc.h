// A test machine whose ports and interrupts are another machine's (the simulated PC's), so
// the whole start-up, calibration included, runs with scripted keys and recorded tones.
#pragma once

#include "support/test_machine.h"

namespace testing_support {

// Installs machine with ports and interrupts replaced; everything else stays the double's.
void install_with(TestMachine& machine, platform::PortBus& ports, platform::Interrupts& interrupts);

} // namespace testing_support
