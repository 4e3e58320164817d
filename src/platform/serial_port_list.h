#pragma once

// The serial ports a local controller can use, as the options offer them and as the default of
// the "Com port" setting.

#include <QString>
#include <QStringList>

namespace lumidor {

// The serial ports the system knows, in no particular order.
class ISerialPortList
{
public:
    virtual ~ISerialPortList() = default;
    virtual QStringList Ports() const = 0;
};

// Linux: every /sys/class/tty entry named ttyS<n>, ttyUSB<n> or ttyACM<n> that has a device
// behind it and a node under /dev, as that node's path ("/dev/ttyUSB0"). A legacy ttyS<n> slot
// whose UART type is 0 (nothing answered at that port) is left out.
class TLinuxSerialPortList final : public ISerialPortList
{
public:
    explicit TLinuxSerialPortList(QString sysClassTty = QStringLiteral("/sys/class/tty"),
                                  QString devFolder = QStringLiteral("/dev"));
    QStringList Ports() const override;

private:
    QString m_sysClassTty;
    QString m_devFolder;
};

// The order of port names: the shorter name first, names of equal length by a case-insensitive
// comparison in the user's locale (ttyS2 before ttyS10, ttyS1 before ttyS2).
bool CompareComPortNames(const QString &a, const QString &b);

// The ports of `list` sorted with CompareComPortNames.
QStringList EnumComPorts(const ISerialPortList &list);
QStringList EnumComPorts();
// The first entry of EnumComPorts, or DefaultComPort when there is none.
QString GetFirstComPort(const ISerialPortList &list);
QString GetFirstComPort();
inline const QString DefaultComPort = QStringLiteral("/dev/ttyS0");

} // namespace lumidor
