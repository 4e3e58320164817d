/*
 * Edits the two time-outs and the address of the CP10 through four lists. Load turns each stored
 * value into the text of a list item and selects that item; Store turns the selection back into a
 * value. The time-outs are kept in edit.Values, the house and unit code directly in the edit. Both
 * directions depend on the item texts, so a change to their format has to be made in Load and
 * Store together.
 */
#include "app/options/page_relay.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace lumidor {

TRelayPage::TRelayPage(QWidget *parent) : TOptionsPage(QStringLiteral("Relay (CP10 only)"), parent)
{
    auto *page = new QVBoxLayout(this);
    // AddGroup hands back the form of the new group through its last argument; the rows are added
    // to it below.
    QFormLayout *timeouts = nullptr;
    AddGroup(page, "grpTimeouts", QStringLiteral("Time outs"), QString(), &timeouts);
    cboPowerUpTimeout =
        MakeList("cboPowerUpTimeout", PowerUpTimeoutItems(),
                 QStringLiteral(
                     "The time out after which the CP10 will turn on its sockets when the PC is turned on"));
    cboPowerDownTimeout = MakeList(
        "cboPowerDownTimeout", PowerDownTimeoutItems(),
        QStringLiteral(
            "The time out after which the CP10 will turn off its sockets when the PC is turned off"));
    timeouts->addRow(Label(QStringLiteral("Power up time out:"), cboPowerUpTimeout), cboPowerUpTimeout);
    timeouts->addRow(Label(QStringLiteral("Power down time out:"), cboPowerDownTimeout), cboPowerDownTimeout);
    QFormLayout *address = nullptr;
    AddGroup(page, "grpRelayAddress", QStringLiteral("CP10 address"), QString(), &address);
    QStringList houses;
    // One letter per item, since Load selects by that letter and Store reads it back from the
    // text.
    for (char c = FirstHouseCode; c <= LastHouseCode; ++c)
        houses.append(QString(QLatin1Char(c)));
    QStringList units;
    for (int unit = FirstUnitCode; unit <= LastUnitCode; ++unit)
        units.append(QString::number(unit));
    cboRelayHouseCode = MakeList("cboRelayHouseCode", houses, QStringLiteral("The house code of the CP10"));
    cboRelayUnitCode = MakeList("cboRelayUnitCode", units, QStringLiteral("The unit code of the CP10"));
    address->addRow(Label(QStringLiteral("House code: "), cboRelayHouseCode), cboRelayHouseCode);
    address->addRow(Label(QStringLiteral("Unit code:"), cboRelayUnitCode), cboRelayUnitCode);
    page->addStretch();
}

void TRelayPage::Load(const TOptionsEdit &edit)
{
    // The text must equal an item exactly as listed: 30 is looked up as "30s".
    SelectText(cboPowerUpTimeout, QString::number(edit.Values.PowerUpTimeout) + QLatin1Char('s'));
    SelectText(cboPowerDownTimeout, QString::number(edit.Values.PowerDownTimeout) + QLatin1Char('s'));
    SelectText(cboRelayHouseCode, QString(QLatin1Char(edit.PowerStripHouse)));
    SelectText(cboRelayUnitCode, QString::number(edit.PowerStripUnit));
}

void TRelayPage::Store(TOptionsEdit &edit) const
{
    // An empty selection keeps what is stored.
    const auto seconds = [](const QComboBox *list, int stored) {
        // Cuts off the unit before converting: "30s" becomes "30" and then 30. An item without a
        // one-character suffix would lose a digit here.
        return list->currentIndex() < 0 ? stored : list->currentText().chopped(1).toInt();
    };
    edit.Values.PowerUpTimeout = seconds(cboPowerUpTimeout, edit.Values.PowerUpTimeout);
    edit.Values.PowerDownTimeout = seconds(cboPowerDownTimeout, edit.Values.PowerDownTimeout);
    if (cboRelayHouseCode->currentIndex() >= 0)
        edit.PowerStripHouse = char(cboRelayHouseCode->currentText().at(0).unicode());
    // Uses the position and not the text: index 0 is unit 1, index 4 is unit 5. This holds as long
    // as the list starts at unit 1 and has no gaps.
    if (cboRelayUnitCode->currentIndex() >= 0)
        edit.PowerStripUnit = TUnitCode(cboRelayUnitCode->currentIndex() + 1);
}

void TRelayPage::UpdateEnabled(const TOptionsEnabled &enabled)
{
    // The whole page depends on one flag; no field is enabled apart from the others.
    for (QWidget *field : {cboPowerUpTimeout, cboPowerDownTimeout, cboRelayHouseCode, cboRelayUnitCode})
        EnableField(field, enabled.Relay);
}

} // namespace lumidor
