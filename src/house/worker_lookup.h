#pragma once

// The house as the controller's worker threads see it: a copy of what they need of every
// device (its macro flags and dim duration), kept by the main thread under a short lock. Running
// a device's macro is handed to the main thread without waiting, which looks the device up again
// there; a worker never holds a device. Owned through a shared pointer.

#include "comm/house_lookup.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace lumidor {

class THouse;

class THouseLookup : public IHouseLookup, public std::enable_shared_from_this<THouseLookup>
{
public:
    explicit THouseLookup(THouse *house) : m_house(house) {}

    std::optional<TDeviceMacroInfo> DeviceMacroInfo(THouseCode house, TUnitCode unit) const override;
    bool RunDeviceMacro(THouseCode house, TUnitCode unit, bool on, const QString &source) override;

    // Main thread.
    void Publish(TX10Address address, const TDeviceMacroInfo &info);
    void Withdraw(TX10Address address);
    void Clear();
    // The house is going: macros are no longer run.
    void Detach();

private:
    // Main thread.
    void StartDeviceMacro(THouseCode house, TUnitCode unit, bool on, const QString &source);

    mutable std::mutex m_lock;
    QHash<TX10Address, TDeviceMacroInfo> m_devices;
    THouse *m_house; // read and written in the main thread only
};

} // namespace lumidor
