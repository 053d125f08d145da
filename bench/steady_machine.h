// The machine the timing benchmarks run on: the simulated PC on the host's steady clock, a
// speaker that records and an exit that throws, installed as the machine (with the keyboard
// given, if any).
#pragma once

#include "platform/host/steady_clock.h"
#include "platform/pc/pc.h"
#include "support/test_machine.h"

namespace bench {

struct SteadyMachine {
    platform::host::SteadyClock clock;
    platform::pc::SimulatedPc pc{clock};
    testing_support::RecordingSpeaker speaker;
    testing_support::ThrowingProcess process;

    explicit SteadyMachine(platform::Keyboard* keyboard = nullptr)
    {
        platform::Machine machine;
        machine.keyboard = keyboard;
        machine.ports = &pc;
        machine.interrupts = &pc;
        machine.speaker = &speaker;
        machine.process = &process;
        machine.clock = &clock;
        platform::install(machine);
    }
};

} // namespace bench
