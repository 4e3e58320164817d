// lumidor-test: threaded
// A serial controller's port held by another program: every serial driver's connect tells the
// user with the denied box, once and after it has let go of the port lock, and stays without
// a port; once the port is free again the same driver connects without a box.
#include "comm/cm10a.h"
#include "comm/cm11a.h"
#include "comm/cm17a.h"
#include "comm/cp10.h"
#include "comm/serial_connection.h"
#include "sim/controller_simulator.h"
#include "support/port_holder.h"
#include "support/recording_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>

namespace lumidor {
namespace {

struct DriverCase
{
    const char *name;
    sim::Model model;
    std::function<std::unique_ptr<TX10_CM11A>(const QString &port)> make;
};

template <typename Driver> std::unique_ptr<TX10_CM11A> Make(const QString &port)
{
    return std::make_unique<Driver>(port, 'A', TGatewayCallbacks{});
}

TEST(SerialPortHeld, EveryDriverShowsTheDeniedBoxOnceWithThePortLockFree)
{
    const DriverCase cases[] = {
        {"CM11A", sim::Model::CM11A, Make<TX10_CM11A>},
        {"CM10A", sim::Model::CM10A, Make<TX10_CM10A>},
        {"CP10", sim::Model::CP10, Make<TX10_CP10>},
        {"CM17A", sim::Model::CM11A, Make<TX10_CM17A>}, // a port without a controller behind it
    };
    for (const DriverCase &c : cases) {
        SCOPED_TRACE(c.name);
        sim::ControllerSimulator simulator(c.model, sim::Timing::ZeroDelay());
        ASSERT_TRUE(simulator.Start());
        simulator.SetSilent(true);
        test::RecordingLog log;
        std::unique_ptr<TX10_CM11A> driver = c.make(simulator.SlavePath());
        QStringList shown;
        bool lockFree = false;
        TDriverHooks hooks;
        hooks.Log = log.Sink();
        hooks.ShowError = [&](const QString &text) {
            shown.append(text);
            // While the box waits for the user, another thread can take the port lock.
            lockFree = std::async(std::launch::async, [&] {
                           const bool got = driver->PortLock.try_lock();
                           if (got)
                               driver->PortLock.unlock();
                           return got;
                       }).get();
        };
        driver->SetHooks(hooks);
        driver->SetDriverTimings(TCM11ATimings::Fast());
        {
            test::TPortHolder holder(simulator.SlavePath());
            ASSERT_TRUE(holder.Holding());
            driver->Connect();
            EXPECT_EQ(shown.join(QLatin1Char('|')).toStdString(),
                      TSerialConnection::kAccessDeniedText.toStdString());
            EXPECT_TRUE(lockFree);
            EXPECT_TRUE(
                log.Contains(QStringLiteral("CreateFile failed with error: Device or resource busy (16)")))
                << log.Lines().join(QLatin1Char('\n')).toStdString();
            EXPECT_FALSE(driver->PortConnected());
            EXPECT_FALSE(driver->Active());
            driver->Disconnect();
        }
        shown.clear();
        driver->Connect();
        EXPECT_TRUE(driver->PortConnected());
        EXPECT_TRUE(shown.isEmpty());
        driver->Disconnect();
    }
}

} // namespace
} // namespace lumidor
