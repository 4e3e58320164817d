/*
 * Shows and reads back the controller kind, the serial port, and the network and wake-up fields.
 * m_shown holds the last loaded or applied values; it supplies the kind when no button is checked
 * and the port to look up again when the kind changes. Text fields use their modified mark to tell
 * edits from loaded values, while the port list has its own flag, m_comPortEdited. Load and
 * Applied both reset these marks, so a following Store keeps the incoming text and port values
 * until the user edits again.
 */
#include "app/options/page_communication.h"

#include "comm/controller_kinds.h"
#include "platform/ui/message_dlg.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lumidor {

// The page keeps a reference to the context, not a copy, so the context must outlive the page.
TCommunicationPage::TCommunicationPage(const TOptionsDialogContext &context, QWidget *parent)
    : TOptionsPage(QStringLiteral("Communication"), parent), m_context(context)
{
    auto *page = new QVBoxLayout(this);
    auto *kinds = new QGroupBox(QStringLiteral("Type of communication"));
    kinds->setObjectName(QStringLiteral("grpCommunication"));
    kinds->setToolTip(
        QStringLiteral("Select the X10 interface you connect to or select network if you connect "
                       "indirectly to the interface"));
    auto *kindLayout = new QVBoxLayout(kinds);
    rgCommunication = new QButtonGroup(this);
    rgCommunication->setObjectName(QStringLiteral("rgCommunication"));
    // A button for each kind the page offers, in the table's order; its id is the kind's number.
    for (const TControllerKindRow &row : ControllerKinds()) {
        if (row.OptionsText == nullptr)
            continue;
        const int id = int(row.Kind);
        auto *button = new QRadioButton(QString::fromLatin1(row.OptionsText));
        button->setObjectName(QStringLiteral("rbKind%1").arg(id));
        button->setToolTip(kinds->toolTip());
        rgCommunication->addButton(button, id);
        kindLayout->addWidget(button);
    }
    page->addWidget(kinds);
    // idClicked comes only from a user's click, so Load can check a button without running this.
    // The new button is already checked here, so SelectComPort judges the port by the new kind:
    // switching to a serial kind can bring up the wrong-port box, switching to another kind
    // cannot.
    connect(rgCommunication, &QButtonGroup::idClicked, this, [this] {
        SelectComPort(m_shown.Values.ComPort);
        emit KindChanged();
        emit Changed();
    });

    QFormLayout *local = nullptr;
    AddGroup(page, "grpLocal", QStringLiteral("Local"), QString(), &local);
    cboComPort = MakeList("cboComPort", context.ComPorts,
                          QStringLiteral("Select the serial port used to connect to the interface"));
    // A port can also be typed: a device the system does not list (a simulator's terminal).
    cboComPort->setEditable(true);
    // A typed name stays in the edit field and is not added to the listed ports when Enter is
    // pressed.
    cboComPort->setInsertPolicy(QComboBox::NoInsert);
    const auto edited = [this] {
        m_comPortEdited = true;
        emit Changed();
    };
    // MakeList has already connected activated to Changed, and that slot runs first, before the
    // flag is set. The second Changed, sent from here, lets listeners read the page with the flag
    // in place.
    connect(cboComPort, &QComboBox::activated, this, edited);
    // The line edit exists only once the list is editable, so setEditable has to come before this.
    connect(cboComPort->lineEdit(), &QLineEdit::textEdited, this, edited);
    local->addRow(cboComPort);

    QFormLayout *network = nullptr;
    AddGroup(page, "grpNetwork", QStringLiteral("Network"), QString(), &network);
    txtIPAddress = MakeText(
        "txtIPAddress",
        QStringLiteral(
            "Fill in the network address or the name of the PC which is connected to the interface"));
    txtClientPort = new TPortEdit(TPortField::Client, "txtClientPort",
                                  QStringLiteral("Enter the port of the server here"), this);
    // The field's own check was connected in its constructor and runs first, so Changed goes out
    // with the corrected port in the field.
    connect(txtClientPort, &QLineEdit::textEdited, this, &TOptionsPage::Changed);
    txtClientPassword =
        MakePassword("txtClientPassword", QStringLiteral("Enter the password for the server here"));
    network->addRow(txtIPAddress);
    network->addRow(Label(QStringLiteral("Port:"), txtClientPort), txtClientPort);
    network->addRow(Label(QStringLiteral("Password:"), txtClientPassword), txtClientPassword);

    QFormLayout *wake = nullptr;
    AddGroup(page, "grpWakeUp", QStringLiteral("Wake up server settings"), QString(), &wake);
    mtxtMACAddress = new TMacAddressEdit("mtxtMACAddress",
                                         QStringLiteral("Enter the MAC address of the server here"), this);
    connect(mtxtMACAddress, &QLineEdit::textEdited, this, &TOptionsPage::Changed);
    txtPort = new TPortEdit(TPortField::WakeOnLan, "txtPort",
                            QStringLiteral("Enter the port to use for waking up the server"), this);
    connect(txtPort, &QLineEdit::textEdited, this, &TOptionsPage::Changed);
    wake->addRow(Label(QStringLiteral("MAC address:"), mtxtMACAddress), mtxtMACAddress);
    wake->addRow(Label(QStringLiteral("Port:"), txtPort), txtPort);
    auto *broadcastRow = new QVBoxLayout;
    chkBroadcast =
        AddCheck(broadcastRow, "chkBroadcast", QStringLiteral("Broadcast"),
                 QStringLiteral(
                     "Check this to use the broadcast address, otherwise use the supplied network address"));
    wake->addRow(broadcastRow);
    page->addStretch();
}

TInterfaceKind TCommunicationPage::SelectedKind() const
{
    const int id = rgCommunication->checkedId();
    // checkedId gives -1 when no button is checked, for instance after loading a kind the page has
    // no button for; the loaded kind is then kept instead of an invalid one.
    return id < 0 ? m_shown.Values.Kind : TInterfaceKind(id);
}

void TCommunicationPage::SelectComPort(const QString &name)
{
    // The match is exact, including case, because device names on some systems differ only by
    // case.
    const int index = cboComPort->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index >= 0) {
        cboComPort->setCurrentIndex(index);
        return;
    }
    // The kind decides this, not the widget's enabled state, which the dialog may not have updated
    // yet when a kind has just been clicked.
    const bool enabled = UsesSerialPort(SelectedKind());
    // The port test is optional, so an empty function counts as "not present". A name that passes
    // is shown as typed text, without becoming a list entry.
    if (!name.isEmpty() && m_context.PortExists && m_context.PortExists(name)) {
        cboComPort->setEditText(name);
        return;
    }
    if (enabled)
        CenteredMessageDlg(QStringLiteral("Wrong COM port selected, select a valid COM port in Options"),
                           TMsgDlgType::mtCustom, mbOK);
}

void TCommunicationPage::Load(const TOptionsEdit &edit)
{
    // Set first, because SelectedKind falls back on it during the port lookup below.
    m_shown = edit;
    const TOptionsValues &v = edit.Values;
    txtIPAddress->setText(v.IPAddress);
    mtxtMACAddress->setText(v.WakeOnLanMac);
    txtPort->Show(v.WakeOnLanPort);
    chkBroadcast->setChecked(v.WakeOnLanBroadcast);
    if (QAbstractButton *button = rgCommunication->button(int(v.Kind)))
        button->setChecked(true);
    // Both the selection and the text are emptied before the lookup. Otherwise a port that is not
    // found would leave the previous one on display as if it were stored. The kind's button is
    // checked earlier because the lookup uses it to decide on the box.
    cboComPort->setCurrentIndex(-1);
    cboComPort->setEditText(QString());
    SelectComPort(v.ComPort);
    m_comPortEdited = false;
    txtClientPort->Show(v.ClientPort);
    ShowPassword(txtClientPassword, v.ClientPassword);
    ClearModified();
}

void TCommunicationPage::Store(TOptionsEdit &edit) const
{
    TOptionsValues &v = edit.Values;
    // A copy of the incoming values, so the fallbacks below do not depend on what has already been
    // written through v.
    const TOptionsValues s = edit.Values;
    v.Kind = SelectedKind();
    // With "ttyUSB0" stored but unplugged, the list shows nothing; without this test, saving some
    // other setting would overwrite the name with an empty text.
    if (m_comPortEdited)
        v.ComPort = cboComPort->currentText();
    v.IPAddress = EditedText(txtIPAddress, s.IPAddress);
    v.ClientPort = txtClientPort->Port(s.ClientPort);
    v.ClientPassword = EditedPassword(txtClientPassword, s.ClientPassword);
    // The stored text keeps its dashes; an incomplete address is never stored.
    if (mtxtMACAddress->isModified() && mtxtMACAddress->Complete())
        v.WakeOnLanMac = mtxtMACAddress->text();
    v.WakeOnLanPort = txtPort->Port(s.WakeOnLanPort);
    v.WakeOnLanBroadcast = chkBroadcast->isChecked();
}

void TCommunicationPage::Applied(const TOptionsEdit &stored)
{
    // A later click on another kind looks up the port from m_shown, so it must hold the port just
    // applied and not the one from opening.
    m_shown = stored;
    m_comPortEdited = false;
    txtClientPort->Applied(stored.Values.ClientPort);
    txtPort->Applied(stored.Values.WakeOnLanPort);
    // An incomplete address that Store left out is replaced here by the stored one.
    if (mtxtMACAddress->text() != stored.Values.WakeOnLanMac)
        mtxtMACAddress->setText(stored.Values.WakeOnLanMac);
    ClearModified();
}

void TCommunicationPage::UpdateEnabled(const TOptionsEnabled &enabled)
{
    cboComPort->setEnabled(enabled.ComPort);
    // The casts give the list one element type, since the fields are of different classes.
    // EnableField also switches the labels made with Label.
    for (QWidget *field : {static_cast<QWidget *>(txtIPAddress), static_cast<QWidget *>(txtClientPort),
                           static_cast<QWidget *>(txtClientPassword), static_cast<QWidget *>(mtxtMACAddress),
                           static_cast<QWidget *>(txtPort), static_cast<QWidget *>(chkBroadcast)})
        EnableField(field, enabled.NetworkFields);
}

} // namespace lumidor

#include "moc_page_communication.cpp"
