#include "platform/system_info.h"

#include <QFile>
#include <QList>

namespace lumidor {

std::optional<TMemoryStatus> ReadMemoryStatus(const QString &meminfo)
{
    QFile file(meminfo);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    std::optional<std::uint64_t> totalKb, availableKb;
    // Files under /proc report a size of 0: read until the end instead of testing for it.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        bool ok = false;
        const std::uint64_t value = fields[1].toULongLong(&ok);
        if (!ok)
            continue;
        if (fields[0] == "MemTotal:")
            totalKb = value;
        else if (fields[0] == "MemAvailable:")
            availableKb = value;
    }
    if (!totalKb || *totalKb == 0 || !availableKb)
        return std::nullopt;
    TMemoryStatus status;
    status.TotalPhys = *totalKb * 1024;
    const std::uint64_t used = *availableKb < *totalKb ? *totalKb - *availableKb : 0;
    status.MemoryLoad = int(used * 100 / *totalKb);
    return status;
}

std::optional<double> ReadSystemUptime(const QString &uptime)
{
    QFile file(uptime);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    bool ok = false;
    const double seconds = fields.value(0).toDouble(&ok);
    if (!ok || seconds < 0)
        return std::nullopt;
    return seconds;
}

} // namespace lumidor
