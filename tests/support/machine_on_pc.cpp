// A test machine on borrowed ports and interrupts.
#include "support/machine_on_pc.h"

namespace testing_support {

void install_with(TestMachine& machine, platform::PortBus& ports, platform::Interrupts& interrupts)
{
    machine.install();
    platform::Machine m = platform::installed();
    m.ports = &ports;
    m.interrupts = &interrupts;
    platform::install(m);
}

} // namespace testing_support
