// lumidor-test: gui threaded
// What the main window itself decides: the commands a device click and Set clock queue under
// the window's settings, where the last download's time is read back from, and where the window
// goes when it is minimised.

#include "main_form_fixture.h"

#include "app/window/minimize_target.h"
#include "comm/commands.h"
#include "comm/time_zone.h"
#include "house/device.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/fake_eeprom_house.h"
#include "support/wait_until.h"

#include <QAction>

#include <cmath>
#include <optional>

namespace lumidor::test {
namespace {

constexpr TUnitType LM12 = 7; // lamp module without dim memory

// A window with a CM11A that is never connected: what it queues stays in the outgoing queue.
class WindowCommands : public MainFormTest
{
protected:
    WindowCommands()
    {
        Settings().WriteString(QString(), QStringLiteral("Com port"),
                               xdg->root() + QStringLiteral("/no-port"));
        SetClock(&clock);
    }
    ~WindowCommands() override
    {
        form.reset();
        SetClock(nullptr);
    }

    // The queued commands, taken from the queue, one line each.
    static QStringList Take(TX10_Gateway &gateway)
    {
        QStringList lines;
        while (std::unique_ptr<TCommand> command = gateway.OutgoingQueue().PopFront()) {
            if (command->Kind == TCommandKind::DeviceFunction) {
                const auto &c = static_cast<const TDeviceFunctionCommand &>(*command);
                lines.append(FunctionName(c.Function) + QStringLiteral(" dims=") + QString::number(c.Dims));
            } else if (command->Kind == TCommandKind::SetInterfaceClock) {
                const auto &c = static_cast<const TSetInterfaceClockCommand &>(*command);
                lines.append(QStringLiteral("Set clock battery=%1 monitored=%2 purge=%3")
                                 .arg(int(c.Options.BatteryClear))
                                 .arg(int(c.Options.MonitoredStatusClear))
                                 .arg(int(c.Options.TimerPurge)));
            } else {
                lines.append(QStringLiteral("kind %1").arg(int(command->Kind)));
            }
        }
        return lines;
    }

    TFakeClock clock; // 15 June 2026, 12:00, standing still
};

// "EmulationDimMemoryTweak" is on unless the user switched it off: an off lamp module at 40
// is switched on and dimmed back to 40.
TEST_F(WindowCommands, AClickOnAnOffDimmerFollowsTheDimMemoryTweak)
{
    struct Case
    {
        const char *name;
        std::optional<bool> tweak; // none: not in the settings
        QStringList sent;
    } cases[] = {
        {"setting absent", std::nullopt, {QStringLiteral("On dims=0"), QStringLiteral("Dim dims=60")}},
        {"setting on", true, {QStringLiteral("On dims=0"), QStringLiteral("Dim dims=60")}},
        {"setting off", false, {QStringLiteral("On dims=0")}},
    };
    const QString doc =
        WriteHouseDocument(xdg->root() + QStringLiteral("/lamp.x10"), {{QStringLiteral("Living"), {LM12}}});
    TMainForm &w = Open({doc});
    TX10_Gateway &gateway = *w.Core().Gateway();
    ASSERT_EQ(w.House()->Devices().size(), 1u);
    TDevice &lamp = *w.House()->Devices().front();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Settings().DeleteKey(QStringLiteral("Tweaks"), QStringLiteral("EmulationDimMemoryTweak"));
        if (c.tweak)
            Settings().WriteBool(QStringLiteral("Tweaks"), QStringLiteral("EmulationDimMemoryTweak"),
                                 *c.tweak);
        gateway.SetUnitStatus('A', 1, false, false, 40);
        lamp.UpdateState();
        Take(gateway);
        lamp.DeviceClick();
        EXPECT_EQ(Take(gateway), c.sent);
    }
}

// Set clock purges the controller's timers only when its clock was more than 5 whole minutes
// off, as the automatic adjustment does.
TEST_F(WindowCommands, SetClockPurgesTheTimersOnlyWhenTheClockWasFarOff)
{
    Settings().WriteBool(QString(), QStringLiteral("Auto adjust time"), false);
    TMainForm &w = Open();
    TX10_Gateway &gateway = *w.Core().Gateway();
    struct Case
    {
        int behind; // seconds the controller's clock is behind (negative: ahead)
        bool purge;
    } cases[] = {{0, false}, {359, false}, {-359, false}, {360, true}, {-360, true}, {5 * 3600, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behind);
        // The clock is checked while the controller is active; the command is then kept in the
        // queue of an inactive one, where no outgoing thread takes it.
        // The window enables the action when the controller's change reaches it, which a
        // loaded machine may take a while to deliver.
        gateway.SetActive(true);
        ASSERT_TRUE(WaitUntil([&] { return w.Action(TActionId::SetClock)->isEnabled(); }));
        SetControllerClockBehind(gateway, c.behind);
        w.Core().CheckInterfaceClock();
        gateway.SetActive(false);
        Settle();
        Take(gateway);
        // The program's clock command as it runs once enabled (its enabling is the program's own
        // test; the controller is inactive here, so the command stays in the queue).
        w.Core().HouseCommands().SetClock();
        EXPECT_EQ(Take(gateway),
                  QStringList{QStringLiteral("Set clock battery=0 monitored=0 purge=%1").arg(int(c.purge))});
    }
}

// The time of the last download, as the controller's download writes it, is where the catch-up
// of the device states starts, also when an older version wrote it in a locale's format that is
// not the system's now; a value that does not read starts it a year back.
TEST_F(WindowCommands, TheLastDownloadReadsBackAsItWasWritten)
{
    const TDateTime written = EncodeDateTime(2026, 6, 12, 18, 45, 7);
    struct Case
    {
        const char *name;
        QString text;
        TDateTime from;
    } cases[] = {
        {"as the download writes it", DateTimeToStoredStr(written), written},
        {"as older versions wrote it", DateTimeToStr(written), written},
        {"in a German locale's format", DateTimeToStr(written, QLocale(QStringLiteral("de_DE"))), written},
        {"in a British locale's format", DateTimeToStr(written, QLocale(QStringLiteral("en_GB"))), written},
        {"not a time", QStringLiteral("sometime last week"), Now() - 365},
        {"absent", QString(), Now() - 365},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Settings().WriteString(QString(), QStringLiteral("Last Eeprom download"), c.text);
        TMainForm &w = Open();
        EXPECT_LT(std::fabs(w.Core().StatesEstimatedUntil() - c.from), OneSecond / 2)
            << DateTimeToStr(w.Core().StatesEstimatedUntil()).toStdString();
        form.reset();
    }
}

// Without a tray icon to come back through, minimising never hides the window: it goes to the
// taskbar, whether "Minimize to tray" is on or not, also through "Minimize on close".
TEST_F(WindowCommands, WithoutATrayIconTheWindowMinimisesToTheTaskbar)
{
    EXPECT_EQ(MinimizeTarget(true, true), TMinimizeTarget::Tray);
    EXPECT_EQ(MinimizeTarget(true, false), TMinimizeTarget::Taskbar);
    EXPECT_EQ(MinimizeTarget(false, true), TMinimizeTarget::Taskbar);
    EXPECT_EQ(MinimizeTarget(false, false), TMinimizeTarget::Taskbar);

    Settings().WriteBool(QString(), QStringLiteral("Minimize on close"), true);
    for (const bool toTray : {true, false}) {
        SCOPED_TRACE(toTray);
        Settings().WriteBool(QString(), QStringLiteral("Minimize to tray"), toTray);
        TMainForm &w = Open();
        ASSERT_FALSE(w.TrayIconShown());
        w.AppMinimize(); // as "Start minimized" does
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.isMinimized());
        w.AppRestore();
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.isMinimized());
        EXPECT_FALSE(w.close()); // "Minimize on close"
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.isMinimized());
        form.reset();
    }
}

} // namespace
} // namespace lumidor::test
