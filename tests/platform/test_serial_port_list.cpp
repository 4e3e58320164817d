#include "platform/serial_port_list.h"
#include "platform/system_info.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace lumidor {
namespace {

class FixedPorts final : public ISerialPortList
{
public:
    explicit FixedPorts(QStringList ports) : m_ports(std::move(ports)) {}
    QStringList Ports() const override { return m_ports; }

private:
    QStringList m_ports;
};

TEST(SerialPortListTest, PortsSortShorterNamesFirstThenByName)
{
    struct Case
    {
        QStringList listed;
        QStringList sorted;
    };
    const Case cases[] = {
        {{"COM10", "COM3", "COM1"}, {"COM1", "COM3", "COM10"}},
        {{"/dev/ttyS10", "/dev/ttyS3", "/dev/ttyS1"}, {"/dev/ttyS1", "/dev/ttyS3", "/dev/ttyS10"}},
        {{"/dev/ttyUSB0", "/dev/ttyS10", "/dev/ttyACM1", "/dev/ttyS2", "/dev/ttyACM0"},
         {"/dev/ttyS2", "/dev/ttyS10", "/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyUSB0"}},
        // Letter case does not decide the order.
        {{"/dev/ttyb", "/dev/ttyA"}, {"/dev/ttyA", "/dev/ttyb"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EnumComPorts(FixedPorts(c.listed)), c.sorted) << c.listed.join(' ').toStdString();
        EXPECT_EQ(GetFirstComPort(FixedPorts(c.listed)), c.sorted.first());
    }
}

TEST(SerialPortListTest, NoPortGivesAnEmptyListAndTheDefaultPort)
{
    EXPECT_TRUE(EnumComPorts(FixedPorts({})).isEmpty());
    EXPECT_EQ(GetFirstComPort(FixedPorts({})), QStringLiteral("/dev/ttyS0"));
    const TLinuxSerialPortList missing(QStringLiteral("/nonexistent/sys/class/tty"),
                                       QStringLiteral("/nonexistent"));
    EXPECT_TRUE(missing.Ports().isEmpty());
    EXPECT_EQ(GetFirstComPort(missing), DefaultComPort);
}

// A sysfs tty class folder and a /dev folder built by hand.
class FakeSysfs : public ::testing::Test
{
protected:
    struct Tty
    {
        const char *name;
        bool device;      // a device behind it
        const char *type; // the UART type file, nullptr: none
        bool node;        // a node under /dev
    };
    void Make(const Tty &tty)
    {
        // As in sysfs, the class entry is a link to the device's own folder.
        const QString sys = dir.path() + "/devices/platform/" + tty.name;
        QDir().mkpath(sys);
        QDir().mkpath(dir.path() + "/class/tty");
        ASSERT_TRUE(QFile::link(sys, dir.path() + "/class/tty/" + tty.name));
        if (tty.device)
            QDir().mkpath(sys + "/device");
        if (tty.type) {
            QFile type(sys + "/type");
            ASSERT_TRUE(type.open(QIODevice::WriteOnly));
            type.write(QByteArray(tty.type) + '\n');
        }
        if (tty.node) {
            QDir().mkpath(dir.path() + "/dev");
            QFile node(dir.path() + "/dev/" + tty.name);
            ASSERT_TRUE(node.open(QIODevice::WriteOnly));
        }
    }
    QTemporaryDir dir;
};

TEST_F(FakeSysfs, ListsTheSerialPortsThatReallyExist)
{
    const Tty ttys[] = {
        {"ttyS0", true, "4", true},                                          // a 16550A
        {"ttyS1", true, "0", true},                                          // an empty legacy slot
        {"ttyS10", true, "4", true},      {"ttyS3", false, nullptr, true},   // no device behind it
        {"ttyUSB0", true, nullptr, true}, {"ttyACM0", true, nullptr, false}, // gone from /dev
        {"ttyACM2", true, nullptr, true}, {"tty0", true, nullptr, true},     // a virtual console
        {"ttyUSBx", true, nullptr, true},                                    // not a port name
    };
    for (const Tty &tty : ttys)
        Make(tty);
    const TLinuxSerialPortList list(dir.path() + "/class/tty", dir.path() + "/dev");
    const QString dev = dir.path() + "/dev/";
    EXPECT_EQ(EnumComPorts(list),
              QStringList({dev + "ttyS0", dev + "ttyS10", dev + "ttyACM2", dev + "ttyUSB0"}));
}

TEST(SystemInfoTest, MemoryAndUptimeFromTheirFiles)
{
    QTemporaryDir dir;
    const auto write = [&](const char *name, const QByteArray &text) {
        QFile file(dir.path() + '/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    const QString meminfo =
        write("meminfo", "MemTotal:        8388608 kB\nMemFree:  100 kB\nMemAvailable:    5284823 kB\n");
    const auto memory = ReadMemoryStatus(meminfo);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->TotalPhys, 8388608ull * 1024);
    EXPECT_EQ(memory->MemoryLoad, 37);
    EXPECT_FALSE(ReadMemoryStatus(write("partial", "MemTotal: 100 kB\n")));
    EXPECT_FALSE(ReadMemoryStatus(dir.path() + "/missing"));

    const auto uptime = ReadSystemUptime(write("uptime", "93784.25 300000.00\n"));
    ASSERT_TRUE(uptime);
    EXPECT_DOUBLE_EQ(*uptime, 93784.25);
    EXPECT_FALSE(ReadSystemUptime(write("bad", "x\n")));
}

TEST(SystemInfoTest, TheSystemsOwnFiguresCanBeRead)
{
    // /proc reports its files as empty: reading them must not stop at the reported size.
    const auto memory = ReadMemoryStatus();
    ASSERT_TRUE(memory);
    EXPECT_GT(memory->TotalPhys, 0u);
    EXPECT_GE(memory->MemoryLoad, 0);
    EXPECT_LE(memory->MemoryLoad, 100);
    const auto uptime = ReadSystemUptime();
    ASSERT_TRUE(uptime);
    EXPECT_GT(*uptime, 0);
}

} // namespace
} // namespace lumidor
