#include "house/worker_lookup.h"

#include "comm/main_thread.h"
#include "house/device.h"
#include "house/house.h"

namespace lumidor {

std::optional<TDeviceMacroInfo> THouseLookup::DeviceMacroInfo(THouseCode house, TUnitCode unit) const
{
    const std::lock_guard lock(m_lock);
    const auto it = m_devices.constFind(TX10Address{house, unit});
    if (it == m_devices.constEnd())
        return std::nullopt;
    return *it;
}

bool THouseLookup::RunDeviceMacro(THouseCode house, TUnitCode unit, bool on, const QString &source)
{
    bool found = false;
    // The device is looked up in the main thread, where devices are removed: it cannot go
    // while its macro is being started.
    MainThread::Sync([&] {
        if (m_house == nullptr)
            return;
        TDevice *device = m_house->FindDevice(house, unit);
        if (device == nullptr)
            return;
        found = true;
        if (on)
            device->ExecuteOnMacro(source);
        else
            device->ExecuteOffMacro(source);
    });
    return found;
}

void THouseLookup::Publish(TX10Address address, const TDeviceMacroInfo &info)
{
    const std::lock_guard lock(m_lock);
    m_devices.insert(address, info);
}

void THouseLookup::Withdraw(TX10Address address)
{
    const std::lock_guard lock(m_lock);
    m_devices.remove(address);
}

void THouseLookup::Clear()
{
    const std::lock_guard lock(m_lock);
    m_devices.clear();
}

void THouseLookup::Detach()
{
    Clear();
    m_house = nullptr;
}

} // namespace lumidor
