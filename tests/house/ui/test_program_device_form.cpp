// lumidor-test: gui
// The programming dialog on a controller object (fake driver): which controls the module type
// enables, the address choices, a whole run through the dialog's own prompts (answered through
// the message-box hook), the tray setting restored, and the dialog closed when its device goes.

#include "../gateway_house_fixture.h"

#include "comm/settings.h"
#include "comm/tray_updates.h"
#include "house/ui/program_device_form.h"
#include "platform/ui/message_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace lumidor::test {
namespace {

// Only occupies addresses in these tests; no dialog is opened on a module of this type.
constexpr TUnitType AM12 = 1;
constexpr TUnitType AW12 = 4;   // method 1, learns all three house-wide functions
constexpr TUnitType AWM2 = 5;   // method 2
constexpr TUnitType LM15 = 9;   // method 4
constexpr TUnitType SW10 = 14;  // instructions only
constexpr TUnitType S2026 = 48; // method 5

// Resets the message-box hook both before and after each test, because answers, responder and
// recorded requests are static state that would otherwise carry over into the next test.
class ProgramFormTest : public GatewayHouseFixture
{
protected:
    ProgramFormTest()
    {
        MessageDlgHook::Reset();
        // With these waits at zero a whole run finishes inside the click on Program. They reach a
        // dialog only through SetTimings, which has to come before that click.
        timings.AddressStore = timings.AllLightsOnStore = timings.AllUnitsOffStore = timings.Step =
            std::chrono::milliseconds(0);
    }
    ~ProgramFormTest() override { MessageDlgHook::Reset(); }

    static QStringList Items(const QComboBox *combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        return items;
    }

    TProgrammingTimings timings;
};

TEST_F(ProgramFormTest, OnOffModuleOffersAddressAndFeatures)
{
    TDevice *device = AddAt(AW12, 'A', 1);
    // Set before the form is built, since the form takes its ticks from the device: All Lights On
    // starts ticked, All Units Off does not.
    device->SetOptionalFunctions({TX10Function::AllLightsOn});
    TProgramDeviceForm form(*device, programming);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Program - AW12"));
    EXPECT_TRUE(form.chkProgramAddress->isEnabled());
    EXPECT_FALSE(form.chkProgramAddress->isChecked());
    EXPECT_FALSE(form.cboHouseCode->isEnabled());
    EXPECT_EQ(form.cboHouseCode->currentText(), QStringLiteral("A"));
    EXPECT_EQ(form.cboDeviceCode->currentText(), QStringLiteral("1"));
    EXPECT_TRUE(form.chkProgramAllLightsOn->isEnabled());
    EXPECT_TRUE(form.chkProgramAllLightsOn->isChecked());
    EXPECT_FALSE(form.chkProgramAllUnitsOff->isChecked());
    EXPECT_FALSE(form.rbOneWaySwitch->isEnabled());
    // Nothing would change: nothing to program.
    EXPECT_FALSE(form.cmdProgram->isEnabled());
    // Ticking a function the device lacks gives the run something to do, and the second click
    // takes it back. The button thus follows the comparison with the device, not the mere fact
    // that something was clicked.
    form.chkProgramAllUnitsOff->click();
    EXPECT_TRUE(form.cmdProgram->isEnabled());
    form.chkProgramAllUnitsOff->click();
    EXPECT_FALSE(form.cmdProgram->isEnabled());
    // Asking for the address is enough to enable Program, even though the boxes still show the
    // present address A1.
    form.chkProgramAddress->click();
    EXPECT_TRUE(form.cmdProgram->isEnabled());
    EXPECT_TRUE(form.cboHouseCode->isEnabled());
    EXPECT_TRUE(form.cboDeviceCode->isEnabled());
}

TEST_F(ProgramFormTest, ButtonModuleEnablesSwitchKindAndProgram)
{
    TDevice *device = AddAt(AWM2, 'A', 1);
    TProgramDeviceForm form(*device, programming);
    EXPECT_TRUE(form.rbOneWaySwitch->isEnabled());
    EXPECT_TRUE(form.rbOneWaySwitch->isChecked());
    // Unlike the AW12 above, this type can be programmed straight away, without a single change in
    // the dialog.
    EXPECT_TRUE(form.cmdProgram->isEnabled());
    EXPECT_FALSE(form.chkProgramAllLightsOff->isEnabled()); // not selectable for the type
}

TEST_F(ProgramFormTest, AddressChoicesSkipUsedUnits)
{
    // The device itself holds A2, while A1, B1 and B2 belong to others. House A should therefore
    // offer 2 and up, house B 3 and up.
    TDevice *device = AddAt(LM15, 'A', 2);
    AddAt(AM12, 'A', 1);
    AddAt(AM12, 'B', 2);
    AddAt(AM12, 'B', 1);
    TProgramDeviceForm form(*device, programming);
    // Power-cycled modules always get their address.
    EXPECT_TRUE(form.chkProgramAddress->isChecked());
    EXPECT_FALSE(form.chkProgramAddress->isEnabled());
    EXPECT_TRUE(form.cboHouseCode->isEnabled());
    EXPECT_TRUE(form.cmdProgram->isEnabled());
    EXPECT_EQ(Items(form.cboDeviceCode).first(), QStringLiteral("2")); // own unit, A1 taken
    EXPECT_EQ(Items(form.cboHouseCode).size(), 16);
    // On B unit 2 is taken: the lowest free unit there is chosen.
    form.cboHouseCode->setCurrentText(QStringLiteral("B"));
    EXPECT_EQ(form.cboDeviceCode->currentText(), QStringLiteral("3"));
    EXPECT_FALSE(Items(form.cboDeviceCode).contains(QStringLiteral("1")));
    EXPECT_FALSE(Items(form.cboDeviceCode).contains(QStringLiteral("2")));
    form.cboHouseCode->setCurrentText(QStringLiteral("A"));
    // Unit 3 is free on A too, so the selection stays there instead of jumping back to the
    // device's own unit 2, which is merely offered again.
    EXPECT_EQ(form.cboDeviceCode->currentText(), QStringLiteral("3"));
    EXPECT_TRUE(Items(form.cboDeviceCode).contains(QStringLiteral("2")));
}

TEST_F(ProgramFormTest, SuccessfulRunFinishesAndRestoresTrayUpdates)
{
    const struct
    {
        const char *Name;
        bool Stored;
        bool Value;
    } cases[] = {{"absent", false, false}, {"on", true, true}, {"off", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The device of the previous case ended up on C5, the address this case programs, so the
        // house is emptied first. The room is replaced as well, because the old pointer belongs to
        // the cleared house.
        house.ClearRooms();
        room = house.AddRoom();
        TThreadRegistryIniFile &settings = Settings();
        // Removes what the previous case stored, so that "absent" really means no value and not an
        // old one.
        settings.DeleteKey(QString(), QStringLiteral("Show tray updates"));
        if (c.Stored)
            settings.WriteBool(QString(), QStringLiteral("Show tray updates"), c.Value);
        TDevice *device = AddAt(S2026, 'A', 1);
        TProgramDeviceForm form(*device, programming);
        form.SetTimings(timings);
        form.cboHouseCode->setCurrentText(QStringLiteral("C"));
        form.cboDeviceCode->setCurrentText(QStringLiteral("5"));
        // Drops the calls made while setting up, so that the comparison below sees the run alone.
        rig.gateway->ClearCalls();
        // During the run balloons are off, while the stored setting (what a crash would leave
        // behind) stays the user's.
        bool trayDuringRun = true;
        // Both flags start at the opposite of what is expected, so the test fails if the responder
        // is never called.
        bool storedDuringRun = false;
        MessageDlgHook::Reset();
        // The responder runs while a box is open in the middle of the run, which makes it the
        // place to look at the state during programming. The flags keep what the last box saw.
        MessageDlgHook::SetResponder([&](const TMessageDlgRequest &box) {
            trayDuringRun = TrayUpdatesShown();
            // The default handed to ReadBool is the opposite of the expected value, so a value
            // that cannot be read never passes for the right one. For "on" the default is false
            // and only a stored true matches; for "absent" nothing is read.
            storedDuringRun =
                settings.ValueExists(QString(), QStringLiteral("Show tray updates")) == c.Stored &&
                (!c.Stored ||
                 settings.ReadBool(QString(), QStringLiteral("Show tray updates"), !c.Value) == c.Value);
            // A box with OK and Cancel gets OK, any other box gets Yes, which carries the run
            // through to success.
            return box.Buttons == mbOKCancel ? int(mrOk) : int(mrYes);
        });
        form.cmdProgram->click();
        EXPECT_FALSE(trayDuringRun);
        EXPECT_TRUE(storedDuringRun);
        EXPECT_EQ(settings.ValueExists(QString(), QStringLiteral("Show tray updates")), c.Stored);
        if (c.Stored) {
            EXPECT_EQ(settings.ReadBool(QString(), QStringLiteral("Show tray updates"), !c.Value), c.Value);
        }
        // A missing setting counts as shown: absent and "on" give true, "off" gives false.
        EXPECT_EQ(TrayUpdatesShown(), !c.Stored || c.Value);
        ASSERT_EQ(MessageDlgHook::Requests().size(), 2);
        EXPECT_EQ(MessageDlgHook::Requests().at(0).Text,
                  QStringLiteral("Press the setup button on the device for 5 seconds.\n"
                                 "When the LED flickers, release the setup button."));
        // The one call already goes to the new address C5, not to A1 where the device stood when
        // the dialog opened.
        EXPECT_EQ(rig.gateway->Calls(), QStringList{QStringLiteral(
                                            "DeviceFunction 192.0.2.10 C 5 On Preset dim level 0 3,7 seconds "
                                            "resend=1 trigger=1")});
        EXPECT_EQ(AddressText(device->House, device->Unit), QStringLiteral("C5"));
        EXPECT_EQ(form.cmdProgram->text(), QStringLiteral("Finish"));
        EXPECT_TRUE(form.cmdProgram->isEnabled());
        EXPECT_FALSE(form.cboHouseCode->isEnabled());
        EXPECT_FALSE(form.memProgramProgress->isEnabled());
        EXPECT_EQ(form.memProgramProgress->toPlainText(),
                  QStringLiteral("Programming S2026\nProgramming S2026 complete, updating device"));
        // After success the same button no longer programs but closes the dialog with mrOk.
        form.cmdProgram->click();
        EXPECT_EQ(form.result(), int(mrOk));
    }
}

TEST_F(ProgramFormTest, FailedRunCanBeRepeated)
{
    TDevice *device = AddAt(AWM2, 'A', 1);
    TProgramDeviceForm form(*device, programming);
    form.SetTimings(timings);
    // A single No is enough to end the run, and the button keeps its Program text so that it can
    // start another.
    MessageDlgHook::SetNextAnswer(mrNo);
    form.cmdProgram->click();
    EXPECT_EQ(form.cmdProgram->text(), QStringLiteral("Program"));
    EXPECT_TRUE(form.cmdProgram->isEnabled());
    EXPECT_TRUE(form.cmdCancel->isEnabled());
    // Only the end is compared, because the memo also keeps the lines logged before the failure.
    EXPECT_TRUE(form.memProgramProgress->toPlainText().endsWith(QStringLiteral("Programming AWM2 failed")));
    // Answers queue up in order, so both are set before the click that starts the second run.
    MessageDlgHook::SetNextAnswer(mrYes);
    MessageDlgHook::SetNextAnswer(mrYes);
    form.cmdProgram->click();
    EXPECT_EQ(form.cmdProgram->text(), QStringLiteral("Finish"));
}

TEST_F(ProgramFormTest, DeviceRemovedWhileOpenAborts)
{
    TDevice *device = AddAt(AW12, 'A', 1);
    TProgramDeviceForm form(*device, programming);
    // The timer cannot fire before exec() runs its event loop, so the device disappears while the
    // dialog is open. The form must then let go of its pointer and end with mrAbort, which tells
    // the caller that this was neither OK nor Cancel.
    QTimer::singleShot(0, &form, [&] { house.RemoveDeviceFromRoom(device); });
    EXPECT_EQ(form.exec(), int(mrAbort));
    EXPECT_EQ(form.Device(), nullptr);
}

TEST_F(ProgramFormTest, DialModuleShowsInstructionsOnly)
{
    TDevice *device = AddAt(SW10, 'A', 1);
    // The answer has to be waiting beforehand, because ProgramDevice returns only after its box is
    // answered. For this type that is one box with just OK, and nothing is sent to the gateway.
    MessageDlgHook::SetNextAnswer(mrOk);
    ProgramDevice(*device, programming);
    ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
    EXPECT_EQ(MessageDlgHook::Requests().at(0).Text, ModuleInstructionText());
    EXPECT_EQ(MessageDlgHook::Requests().at(0).Buttons, TMsgDlgButtons(mbOK));
    EXPECT_TRUE(rig.gateway->Calls().isEmpty());
}

} // namespace
} // namespace lumidor::test
