#pragma once

// The controller object's reports to the connected network clients. The network server
// implements it (each call queues an item for every connected client under the client list's
// lock); every call may come from any thread and never blocks on a client.

#include "comm/x10.h"

#include <QString>

namespace lumidor {

class IClientBroadcast
{
public:
    virtual ~IClientBroadcast() = default;

    // Every client is asked to fetch the house document `fileName` again.
    virtual void BroadcastFileQuery(const QString &fileName) = 0;
    // Every client gets the status tables.
    virtual void BroadcastStatus() = 0;
    // Every client gets the controller kind and capabilities (the server builds the item from
    // the controller object and the settings when it sends it).
    virtual void BroadcastInterface() = 0;
    // Every client gets the monitored house code.
    virtual void BroadcastMonitoredHouseCode(THouseCode house) = 0;
    // Every client gets one reported state change.
    virtual void BroadcastDeviceStatus(THouseCode house, TUnitCode unit, TX10Function function,
                                       TExtendedCode extCode, TDimLevel dims, const QString &source) = 0;
};

} // namespace lumidor
