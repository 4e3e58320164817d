#pragma once

#include "comm/datetime.h"

#include <QString>

namespace lumidor {

class TX10Timer;

// One due moment of a timer edge that the computer runs (or replays when it estimates states).
struct TPCTimer
{
    TPCTimer(const TX10Timer *timer, QString caption, bool security, bool isOn, TDateTime time)
        : Time(time), Timer(timer), IsOn(isOn), Security(security), Caption(std::move(caption))
    {
    }

    TDateTime Time = 0;               // local time
    const TX10Timer *Timer = nullptr; // the collected copy; not owned
    bool IsOn = true;
    bool Security = false;
    QString Caption; // the device's caption
};

} // namespace lumidor
