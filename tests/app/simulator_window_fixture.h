#pragma once

// A main window whose settings name the CM11A simulator's pseudo-terminal as its controller.

#include "main_form_fixture.h"
#include "recording_simulator.h"

namespace lumidor::test {

class SimulatorWindowTest : public MainFormTest, public TRecordingSimulator
{
protected:
    SimulatorWindowTest()
    {
        Settings().WriteInteger(QString(), QStringLiteral("Serialv2"), 1);
        Settings().WriteString(QString(), QStringLiteral("Com port"), sim.SlavePath());
    }
    ~SimulatorWindowTest() override
    {
        form.reset();
        sim.Stop();
    }
};

} // namespace lumidor::test
