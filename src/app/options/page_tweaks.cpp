/*
 * Edits seven independent switches for special cases of devices and interfaces, and the size of a
 * dim step. Load and Store are mirror images that copy each field to or from one value in the
 * edit, so a new tweak needs a line in both. UpdateEnabled greys out the tweaks that do not apply,
 * but leaves their check marks alone, so Store still writes the value of a disabled tweak.
 */
#include "app/options/page_tweaks.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace lumidor {

TTweaksPage::TTweaksPage(QWidget *parent) : TOptionsPage(QStringLiteral("Tweaks"), parent)
{
    auto *page = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral("Tweaks"));
    group->setObjectName(QStringLiteral("grpTweaks"));
    auto *boxes = new QVBoxLayout(group);
    page->addWidget(group);
    chkTM13Tweak =
        AddCheck(boxes, "chkTM13Tweak", QStringLiteral("TM13: fix status updates if address is set to P1"),
                 QStringLiteral("If the TM13 is set to address P1 it will reply with address M1 on status "
                                "requests, this tweak solves this discrepancy"));
    chkShutterOnTweak =
        AddCheck(boxes, "chkShutterOnTweak", QStringLiteral("Shutter units: use extended code instead of On"),
                 QStringLiteral("The SDK translates the On command into a command that shutter units do not "
                                "understand, use an extended code command instead to workaround this issue"));
    chkEmulationDimMemoryTweak = AddCheck(
        boxes, "chkEmulationDimMemoryTweak", QStringLiteral("Emulation of dim memory"),
        QStringLiteral("Emulation of dim memory for units that do not support it natively (like the LM12)"));
    chkLocalUpdateTweak = AddCheck(
        boxes, "chkLocalUpdateTweak", QStringLiteral("Local update of unit status"),
        QStringLiteral(
            "Enable local updating of unit statuses when the interface does not send unit status updates"));
    chkIgnoreBreakFrameTweak = AddCheck(
        boxes, "chkIgnoreBreakFrameTweak", QStringLiteral("Ignore break conditions and framing errors"),
        QStringLiteral("Try this tweak if no connection with your interface can be made because of serial "
                       "port errors"));
    chkTimeoutTweak = AddCheck(boxes, "chkTimeoutTweak", QStringLiteral("Use long timeouts"),
                               QStringLiteral("Enable to use long timeouts if your interface requires this"));
    chkAllowMacroAddressesInMacroTweak = AddCheck(
        boxes, "chkAllowMacroAddressesInMacroTweak", QStringLiteral("Allow macro addresses in macro"),
        QStringLiteral("Enable to add commands to a macro that use addresses that belong to macros"));
    DimStepUpDown = new QSpinBox(this);
    DimStepUpDown->setObjectName(QStringLiteral("DimStepUpDown"));
    // Set before the connection below: the range lifts the initial 0 of the spin box to 2, and
    // that change must not count as an edit.
    DimStepUpDown->setRange(2, 20);
    // One step up from 20 gives 2, and one step down from 2 gives 20.
    DimStepUpDown->setWrapping(true);
    DimStepUpDown->setToolTip(QStringLiteral("Specify the size of one dim / bright step here"));
    connect(DimStepUpDown, &QSpinBox::valueChanged, this, [this] {
        // valueChanged is raised by Load as well as by the user. The test is on the page's own
        // signals, so blocking them while loading suppresses Changed.
        if (!signalsBlocked())
            emit Changed();
    });
    auto *form = new QFormLayout;
    form->addRow(Label(QStringLiteral("Dim step (%):"), DimStepUpDown), DimStepUpDown);
    // The dim step needs a label beside it, so it sits in a small form of its own below the check
    // boxes.
    boxes->addLayout(form);
    page->addStretch();
}

// Some check boxes and values have different names, such as chkTM13Tweak and TM13StatusTweak; keep
// the pairs the same as in Store.
void TTweaksPage::Load(const TOptionsEdit &edit)
{
    const TOptionsValues &v = edit.Values;
    chkTM13Tweak->setChecked(v.TM13StatusTweak);
    chkShutterOnTweak->setChecked(v.ShutterOnTweak);
    chkEmulationDimMemoryTweak->setChecked(v.EmulationDimMemoryTweak);
    chkLocalUpdateTweak->setChecked(v.LocalUpdateTweak);
    chkIgnoreBreakFrameTweak->setChecked(v.IgnoreBreakFrameTweak);
    chkTimeoutTweak->setChecked(v.TimeoutTweak);
    chkAllowMacroAddressesInMacroTweak->setChecked(v.AllowMacroAddressesInMacro);
    // The spin box limits the value to 2 to 20: a stored 25 shows as 20, and Store then writes 20.
    // This line raises valueChanged when the shown number changes.
    DimStepUpDown->setValue(v.DimStep);
}

void TTweaksPage::Store(TOptionsEdit &edit) const
{
    TOptionsValues &v = edit.Values;
    v.TM13StatusTweak = chkTM13Tweak->isChecked();
    v.ShutterOnTweak = chkShutterOnTweak->isChecked();
    v.EmulationDimMemoryTweak = chkEmulationDimMemoryTweak->isChecked();
    v.LocalUpdateTweak = chkLocalUpdateTweak->isChecked();
    v.IgnoreBreakFrameTweak = chkIgnoreBreakFrameTweak->isChecked();
    v.TimeoutTweak = chkTimeoutTweak->isChecked();
    v.AllowMacroAddressesInMacro = chkAllowMacroAddressesInMacroTweak->isChecked();
    v.DimStep = DimStepUpDown->value();
}

// The TM13 and dim memory tweaks are not touched here and so stay available whatever the flags
// say.
void TTweaksPage::UpdateEnabled(const TOptionsEnabled &enabled)
{
    // The shutter and local update tweaks share one flag, the break frame and timeout tweaks
    // another, so each pair is switched together.
    chkShutterOnTweak->setEnabled(enabled.SdkTweaks);
    chkLocalUpdateTweak->setEnabled(enabled.SdkTweaks);
    chkIgnoreBreakFrameTweak->setEnabled(enabled.SerialTweaks);
    chkTimeoutTweak->setEnabled(enabled.SerialTweaks);
    chkAllowMacroAddressesInMacroTweak->setEnabled(enabled.AllowMacroAddressesTweak);
    // Has a flag of its own, apart from the tweaks above.
    EnableField(DimStepUpDown, enabled.DimStep);
}

} // namespace lumidor
