#include "platform/serial_port_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace lumidor {

TLinuxSerialPortList::TLinuxSerialPortList(QString sysClassTty, QString devFolder)
    : m_sysClassTty(std::move(sysClassTty)), m_devFolder(std::move(devFolder))
{
}

QStringList TLinuxSerialPortList::Ports() const
{
    static const QRegularExpression name(QStringLiteral("^tty(S|USB|ACM)[0-9]+$"));
    QStringList ports;
    const QStringList entries =
        QDir(m_sysClassTty).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &entry : entries) {
        const QRegularExpressionMatch match = name.match(entry);
        if (!match.hasMatch())
            continue;
        const QString sys = m_sysClassTty + QLatin1Char('/') + entry;
        if (!QFileInfo::exists(sys + QStringLiteral("/device")))
            continue;
        if (match.captured(1) == QLatin1String("S")) {
            // The 8250 driver lists all of its slots; an unused slot reports UART type 0.
            QFile type(sys + QStringLiteral("/type"));
            if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0")
                continue;
        }
        const QString node = m_devFolder + QLatin1Char('/') + entry;
        if (QFileInfo::exists(node))
            ports.append(node);
    }
    return ports;
}

bool CompareComPortNames(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0;
}

QStringList EnumComPorts(const ISerialPortList &list)
{
    QStringList ports = list.Ports();
    std::sort(ports.begin(), ports.end(), CompareComPortNames);
    return ports;
}

QStringList EnumComPorts()
{
    return EnumComPorts(TLinuxSerialPortList());
}

QString GetFirstComPort(const ISerialPortList &list)
{
    const QStringList ports = EnumComPorts(list);
    return ports.isEmpty() ? DefaultComPort : ports.first();
}

QString GetFirstComPort()
{
    return GetFirstComPort(TLinuxSerialPortList());
}

} // namespace lumidor
