// lumidor-test: gui
#include "program/house_commands.h"
#include "app/bars/room_bar.h"
#include "comm/log.h"
#include "house/device.h"
#include "house/house.h"
#include "house/room.h"
#include "support/fake_house_services.h"

#include <QAction>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumidor;
using namespace lumidor::test;

namespace {

// Checks which commands the room bar offers for the active room and what they do when triggered.
// The bar works through THouseCommands, which asks TRoomHost, and through a callback that reads
// the same host's room. A test fills a room, makes it the host's active one, calls UpdateActions
// and reads the enabled actions by name. The effects of a triggered command show up in the fake
// shell's macro runs, in the host's counters and in the log.
constexpr TUnitType Lamp = 7;      // LM12
constexpr TUnitType Appliance = 1; // AM12

// Offers the commands little more than an active room: house and gateway are null. Calls that
// report a change are merely counted, so a test can tell one call from several.
class TRoomHost final : public IHouseCommandHost
{
public:
    TRoom *room = nullptr;
    int modified = 0;
    int syncChecks = 0;
    THouse *House() const override { return nullptr; }
    TX10_Gateway *Gateway() const override { return nullptr; }
    QString LocalIPAddress() const override { return QStringLiteral("192.0.2.9"); }
    // Questions are answered yes at once, so a command that asks doesn't wait for a user.
    bool Confirm(const QString &) override { return true; }
    TDateTime InterfaceClockDifference() const override { return 0; }
    TRoom *ActiveRoom() const override { return room; }
    void SetModified() override { ++modified; }
    void CheckSync() override { ++syncChecks; }
};

class RoomBar : public ::testing::Test
{
protected:
    RoomBar()
    {
        house.SetController(&controller);
        house.SetShell(&shell);
        house.SetDataFolder(dataDir.path());
        // Takes away log lines left from before, so that the last line read later comes from the
        // test itself.
        TakePendingLogLines();
    }
    QStringList Enabled() const
    {
        QStringList names;
        for (QAction *a : bar.actions()) {
            // Separators are actions too and would otherwise appear among the names. The names
            // come in the bar's own order, which the expected lists follow.
            if (!a->isSeparator() && a->isEnabled())
                names << a->objectName();
        }
        return names;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // bar goes before the commands and host it refers to, and the house before its controller and
    // shell.
    QTemporaryDir dataDir;
    TRecordingHouseController controller;
    TFakeHouseShell shell;
    THouse house;
    TRoomHost host;
    THouseCommands commands{host};
    // The callback reads host.room anew at each call, but assigning that field tells the bar
    // nothing; a test that switches rooms has to call UpdateActions.
    TRoomBar bar{commands, [this] { return host.room; }};
};

} // namespace

TEST_F(RoomBar, CommandsFollowWhatTheActiveRoomOffers)
{
    EXPECT_EQ(Enabled(), QStringList{}) << "no room";
    TRoom &macros = *house.AddRoom(QStringLiteral("Macros"));
    house.CreateDevice(macros, UnitTypeMacro);
    host.room = &macros;
    bar.UpdateActions();
    // A room of macro units offers no room command, but can be emptied.
    EXPECT_EQ(Enabled(), QStringList{QStringLiteral("RemoveAllUnitsRoomAction")});

    TRoom &living = *house.AddRoom(QStringLiteral("Living"));
    host.room = &living;
    bar.UpdateActions();
    EXPECT_EQ(Enabled(), QStringList{});
    // An appliance module brings the unit commands but none for lights; those wait for the lamp
    // added further down.
    house.CreateDevice(living, Appliance); // the bar follows the room's devices by itself
    EXPECT_EQ(Enabled(),
              (QStringList{QStringLiteral("AllUnitsOnRoomAction"), QStringLiteral("AllUnitsOffRoomAction"),
                           QStringLiteral("RemoveAllUnitsRoomAction")}));
    house.CreateDevice(living, Lamp);
    EXPECT_TRUE(Enabled().contains(QStringLiteral("AllLightsOnRoomAction")));

    // Without an active controller no command can be sent to the units, but removing them from the
    // room stays possible. The flag is a plain field, so the bar has to be told.
    controller.IsActive = false;
    bar.UpdateActions();
    EXPECT_EQ(Enabled(), QStringList{QStringLiteral("RemoveAllUnitsRoomAction")});
}

// An enabled "off" command shows its module in colour (unlit), never the grey of a disabled one.
TEST_F(RoomBar, EnabledOffPicturesDoNotLookDisabled)
{
    // The mean saturation of the picture's opaque pixels (0 to 255).
    const auto saturation = [](const QIcon &icon, QIcon::Mode mode) {
        const QImage image = icon.pixmap(16, 16, mode).toImage();
        long sum = 0, count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > 128) {
                    // A negative saturation counts as 0, so it can't pull the sum down.
                    sum += c.hsvSaturation() < 0 ? 0 : c.hsvSaturation();
                    ++count;
                }
        // A picture without opaque pixels yields 0 instead of a division by zero, and then fails
        // the check for more than 60.
        return count > 0 ? sum / count : 0;
    };
    for (QAction *off : {bar.AllLightsOffRoomAction, bar.AllUnitsOffRoomAction}) {
        SCOPED_TRACE(off->objectName().toStdString());
        const long shown = saturation(off->icon(), QIcon::Normal);
        EXPECT_GT(shown, 60);
        // Measured against the same icon's disabled picture: if that had a mean of 25, the enabled
        // one would need more than 75.
        EXPECT_GT(shown, 3 * saturation(off->icon(), QIcon::Disabled));
        // Colour alone would also be met by the picture for "on", so the two must differ.
        EXPECT_NE(off->icon().pixmap(16, 16).toImage(),
                  bar.AllLightsOnRoomAction->icon().pixmap(16, 16).toImage());
    }
}

TEST_F(RoomBar, RoomCommandRunsOnTheActiveRoomAndRemoveAllEmptiesIt)
{
    TRoom &living = *house.AddRoom(QStringLiteral("Living"));
    house.CreateDevice(living, Lamp);
    house.CreateDevice(living, Appliance);
    host.room = &living;
    bar.UpdateActions();

    bar.AllUnitsOffRoomAction->trigger();
    EXPECT_EQ(shell.MacroRuns.filter(QStringLiteral("run src=")).size(), 1);
    EXPECT_EQ(shell.MacroRuns.filter(QStringLiteral("run src=192.0.2.9 ")).size(), 1);

    bar.RemoveAllUnitsRoomAction->trigger();
    EXPECT_EQ(living.Count(), 0);
    // Emptying the room must also free the address in the house, so that it can be given out
    // again.
    EXPECT_FALSE(house.IsUsed('A', 1));
    // Two devices go, but the change and the sync check are reported once for the whole command.
    EXPECT_EQ(host.modified, 1);
    EXPECT_EQ(host.syncChecks, 1);
    EXPECT_TRUE(TakePendingLogLines().last().endsWith(QStringLiteral("Removing all devices in room Living")));
    // No UpdateActions call comes before this: the bar notices by itself that the room is empty.
    EXPECT_FALSE(bar.RemoveAllUnitsRoomAction->isEnabled());
}
