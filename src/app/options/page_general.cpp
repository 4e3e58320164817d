/*
 * Shows the general switches, the update interval and the two house codes, and reads them back.
 * The page keeps no copy of the values: Load fills the controls, Store reads them, and a list with
 * nothing selected leaves the incoming value alone. Most values belong to the stored settings, but
 * the session start and the monitored house sit beside them in the edit copy. After a write,
 * Applied refreshes only the two boxes whose request to the desktop may have turned out
 * differently.
 */
#include "app/options/page_general.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace lumidor {

namespace {

// One entry per letter, both ends included, in ascending order. Load and Store work with the
// letter itself and not its index, so the stored value does not depend on the position in this
// list.
QStringList HouseCodes()
{
    QStringList codes;
    for (char c = FirstHouseCode; c <= LastHouseCode; ++c)
        codes.append(QString(QLatin1Char(c)));
    return codes;
}

} // namespace

TGeneralPage::TGeneralPage(QWidget *parent) : TOptionsPage(QStringLiteral("General"), parent)
{
    // Created with the page as parent, which installs it as the page's layout; groups added to it
    // become children of the page, where findChildren can reach them.
    auto *page = new QVBoxLayout(this);
    auto *general = new QGroupBox(QStringLiteral("General settings"));
    general->setObjectName(QStringLiteral("grpGeneral"));
    auto *boxes = new QVBoxLayout(general);
    page->addWidget(general);
    // An autostart entry starts the program with the desktop session (the control keeps its name).
    chkStartWithWindows =
        AddCheck(boxes, "chkStartWithWindows", QStringLiteral("Start with the desktop session"),
                 QStringLiteral("Start Lumidor when you log in"));
    chkStartMinimized =
        AddCheck(boxes, "chkStartMinimized", QStringLiteral("Start minimized"),
                 QStringLiteral("Start Lumidor minimized to the tray or with an open window"));
    chkMinimizeToTray = AddCheck(
        boxes, "chkMinimizeToTray", QStringLiteral("Minimize to tray"),
        QStringLiteral("Check this if you want Lumidor to minimize to the tray instead of the taskbar"));
    chkMinimizeOnClose =
        AddCheck(boxes, "chkMinimizeOnClose", QStringLiteral("Minimize on close"),
                 QStringLiteral("Check this if you want Lumidor to minimize when pressing the close button"));
    chkAdjustTime =
        AddCheck(boxes, "chkAdjustTime", QStringLiteral("Automatically adjust time of interface"),
                 QStringLiteral("Automatically adjust the time of the interface when the difference "
                                "with the PC time becomes larger than 5 minutes"));
    chkShowTrayUpdates = AddCheck(boxes, "chkShowTrayUpdates", QStringLiteral("Show tray updates"),
                                  QStringLiteral("Enable this option to enable the tray updates"));
    auto *indented = new QHBoxLayout;
    indented->addSpacing(20);
    // Added to the group's layout before the box goes in, so the box lands in the group at once.
    // The spacing sets it in under "Show tray updates", the option it belongs to.
    boxes->addLayout(indented);
    chkIncludeTimestamp = AddCheck(indented, "chkIncludeTimestamp", QStringLiteral("Include timestamp"),
                                   QStringLiteral("Enable this option to show timestamps for tray updates"));
    chkRegisterFileType =
        AddCheck(boxes, "chkRegisterFileType", QStringLiteral("Associate x10 filetype with Lumidor"),
                 QStringLiteral("Enable this option if you want to associate x10 files with Lumidor"));
    chkRequestHail =
        AddCheck(boxes, "chkRequestHail", QStringLiteral("Issue Hail request on new connection"),
                 QStringLiteral("Identify other X10 controllers when establishing a new connection"));
    chkAcknowledgeHail = AddCheck(boxes, "chkAcknowledgeHail", QStringLiteral("Acknowledge Hail request"),
                                  QStringLiteral("Reply on Hail requests from other X10 controllers"));
    // The position in this list is the stored number: "Never" is 0, "Daily" is 2 and "Monthly" is
    // 4. Inserting or reordering items would change the meaning of settings already saved; a new
    // choice can only go at the end.
    cboCheckForUpdate =
        MakeList("cboCheckForUpdate",
                 {QStringLiteral("Never"), QStringLiteral("At startup"), QStringLiteral("Daily"),
                  QStringLiteral("Weekly"), QStringLiteral("Monthly")},
                 QString());
    auto *update = new QFormLayout;
    update->addRow(Label(QStringLiteral("Check for program update:"), cboCheckForUpdate), cboCheckForUpdate);
    boxes->addLayout(update);

    QFormLayout *codes = nullptr;
    AddGroup(page, "grpHouseCodes", QStringLiteral("House codes"), QString(), &codes);
    // The list is not editable, so the user can pick only one of the listed letters; an empty
    // selection comes only from Load.
    cboActiveHouseCode =
        MakeList("cboActiveHouseCode", HouseCodes(),
                 QStringLiteral("The active house code, used for the all units / lights commands"));
    cboMonitoredHouseCode = MakeList(
        "cboMonitoredHouseCode", HouseCodes(),
        QStringLiteral(
            "The monitored house code, only devices with this house code are monitored by the interface"));
    codes->addRow(Label(QStringLiteral("Active house code: "), cboActiveHouseCode), cboActiveHouseCode);
    codes->addRow(Label(QStringLiteral("Monitored house code:"), cboMonitoredHouseCode),
                  cboMonitoredHouseCode);
    // Takes up the spare height, so the groups stay together at the top of the page.
    page->addStretch();
}

// Setting the controls from code sends neither clicked nor activated, so loading does not raise
// Changed and Apply stays as it was.
void TGeneralPage::Load(const TOptionsEdit &edit)
{
    const TOptionsValues &v = edit.Values;
    chkStartWithWindows->setChecked(edit.StartWithSession);
    chkStartMinimized->setChecked(v.StartMinimized);
    chkMinimizeToTray->setChecked(v.MinimizeToTray);
    chkMinimizeOnClose->setChecked(v.MinimizeOnClose);
    chkAdjustTime->setChecked(v.AutoAdjustTime);
    chkShowTrayUpdates->setChecked(v.ShowTrayUpdates);
    chkIncludeTimestamp->setChecked(v.IncludeTimestamp);
    // When the edit copy comes from ReadOptionsEdit, this already reflects the association check
    // and the answer to the repair question, so it can differ from the stored setting.
    chkRegisterFileType->setChecked(v.FileTypeRegistered);
    chkRequestHail->setChecked(v.HailRequest);
    chkAcknowledgeHail->setChecked(v.HailAcknowledge);
    // A number outside the list selects nothing: a stored 7 gives index -1, and Store then leaves
    // the 7 in place.
    cboCheckForUpdate->setCurrentIndex(v.CheckForUpdates);
    SelectText(cboActiveHouseCode, v.ActiveHouseCode);
    // The monitored house is a single char, so it is turned into a one-letter text to be found in
    // the list; a char that is not listed leaves the list empty.
    SelectText(cboMonitoredHouseCode, QString(QLatin1Char(edit.MonitoredHouse)));
}

// Boxes are read whether or not they are enabled, so a greyed-out option keeps its tick and is
// stored with it.
void TGeneralPage::Store(TOptionsEdit &edit) const
{
    TOptionsValues &v = edit.Values;
    edit.StartWithSession = chkStartWithWindows->isChecked();
    v.StartMinimized = chkStartMinimized->isChecked();
    v.MinimizeToTray = chkMinimizeToTray->isChecked();
    v.MinimizeOnClose = chkMinimizeOnClose->isChecked();
    v.AutoAdjustTime = chkAdjustTime->isChecked();
    v.ShowTrayUpdates = chkShowTrayUpdates->isChecked();
    v.IncludeTimestamp = chkIncludeTimestamp->isChecked();
    v.FileTypeRegistered = chkRegisterFileType->isChecked();
    v.HailRequest = chkRequestHail->isChecked();
    v.HailAcknowledge = chkAcknowledgeHail->isChecked();
    // Without this test an empty selection would be stored as -1, replacing a number the list does
    // not know.
    if (cboCheckForUpdate->currentIndex() >= 0)
        v.CheckForUpdates = cboCheckForUpdate->currentIndex();
    // An empty selection (a stored letter that is no house code) keeps what is stored.
    if (cboActiveHouseCode->currentIndex() >= 0)
        v.ActiveHouseCode = cboActiveHouseCode->currentText();
    // The test also guards at(0), which needs a text that is not empty. The entries are single
    // Latin-1 letters made by HouseCodes, so the cast to char loses nothing: "C" comes back as
    // 'C'.
    if (cboMonitoredHouseCode->currentIndex() >= 0)
        edit.MonitoredHouse = char(cboMonitoredHouseCode->currentText().at(0).unicode());
}

void TGeneralPage::Applied(const TOptionsEdit &stored)
{
    // What could not be changed shows as it stays.
    chkStartWithWindows->setChecked(stored.StartWithSession);
    // If the association could not be made, the applied values carry false and the tick goes away,
    // so the next Store does not ask for it again by itself.
    chkRegisterFileType->setChecked(stored.Values.FileTypeRegistered);
    ClearModified();
}

// Changes only whether the controls can be used, never their values, so an option that is switched
// off and on again comes back as it was.
void TGeneralPage::UpdateEnabled(const TOptionsEnabled &enabled)
{
    chkAdjustTime->setEnabled(enabled.AdjustTime);
    cboMonitoredHouseCode->setEnabled(enabled.MonitoredHouseCode);
    chkIncludeTimestamp->setEnabled(enabled.IncludeTimestamp);
    // Both Hail boxes follow one flag, so they are available or greyed out together.
    chkRequestHail->setEnabled(enabled.Hail);
    chkAcknowledgeHail->setEnabled(enabled.Hail);
}

} // namespace lumidor
