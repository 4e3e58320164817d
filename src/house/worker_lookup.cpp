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
    if (!DeviceMacroInfo(house, unit))
        return false;
    // The caller may be a reader thread that holds the port lock, and the macro's first actions
    // need that lock: the start is handed to the main thread, never waited for. The device is
    // looked up again there, where devices are removed.
    auto start = [lookup = weak_from_this(), house, unit, on, source] {
        if (const auto self = lookup.lock())
            self->StartDeviceMacro(house, unit, on, source);
    };
    if (MainThread::IsMain())
        start();
    else
        MainThread::Post(this, std::move(start));
    return true;
}

void THouseLookup::StartDeviceMacro(THouseCode house, TUnitCode unit, bool on, const QString &source)
{
    if (m_house == nullptr)
        return;
    TDevice *device = m_house->FindDevice(house, unit);
    if (device == nullptr)
        return;
    if (on)
        device->ExecuteOnMacro(source);
    else
        device->ExecuteOffMacro(source);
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
    MainThread::Forget(this);
}

} // namespace lumidor
