/*
 * Edits the switch, port and password of the server. Load shows the stored values, and Store
 * passes the stored port and password along when it reads their fields, so the edit given to Store
 * must already hold them. After an apply, Applied shows the switch and port that were really
 * stored and then clears the modified state.
 */
#include "app/options/page_server.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace lumidor {

TServerPage::TServerPage(QWidget *parent) : TOptionsPage(QStringLiteral("Server"), parent)
{
    auto *page = new QVBoxLayout(this);
    QFormLayout *server = nullptr;
    AddGroup(page, "grpServer", QStringLiteral("Server"),
             QStringLiteral("Configure the server for Android and PC clients"), &server);
    auto *boxRow = new QVBoxLayout;
    chkServer = AddCheck(boxRow, "chkServer", QStringLiteral("Server"),
                         QStringLiteral("Check this to enable the server for Android and PC clients"));
    // A row made of a layout alone spans both columns of the form, so the check box needs no
    // label.
    server->addRow(boxRow);
    txtServerPort = new TPortEdit(TPortField::Server, "txtServerPort",
                                  QStringLiteral("Enter the port number for the server here"), this);
    // textEdited is raised by typing and not by setText, so a port set by the program does not
    // count as a change.
    connect(txtServerPort, &QLineEdit::textEdited, this, &TOptionsPage::Changed);
    server->addRow(Label(QStringLiteral("Port:"), txtServerPort), txtServerPort);
    QFormLayout *authorization = nullptr;
    AddGroup(page, "grpServerAuthorization", QStringLiteral("Authorization"),
             QStringLiteral("Enter the password for the server"), &authorization);
    txtServerPassword =
        MakePassword("txtServerPassword", QStringLiteral("Enter the password for the server here"));
    authorization->addRow(Label(QStringLiteral("Password:"), txtServerPassword), txtServerPassword);
    page->addStretch();
}

void TServerPage::Load(const TOptionsEdit &edit)
{
    chkServer->setChecked(edit.Values.Server);
    txtServerPort->Show(edit.Values.ServerPort);
    ShowPassword(txtServerPassword, edit.Values.ServerPassword);
}

void TServerPage::Store(TOptionsEdit &edit) const
{
    edit.Values.Server = chkServer->isChecked();
    // The argument is the port stored so far, so this line must read it before it is overwritten.
    edit.Values.ServerPort = txtServerPort->Port(edit.Values.ServerPort);
    edit.Values.ServerPassword = EditedPassword(txtServerPassword, edit.Values.ServerPassword);
}

void TServerPage::UpdateEnabled(const TOptionsEnabled &enabled)
{
    // The switch has its own flag, so it can stay usable while the port and password are disabled.
    chkServer->setEnabled(enabled.ServerBoxes);
    EnableField(txtServerPort, enabled.ServerFields);
    EnableField(txtServerPassword, enabled.ServerFields);
}

void TServerPage::Applied(const TOptionsEdit &stored)
{
    // A server that could not start comes back unticked.
    chkServer->setChecked(stored.Values.Server);
    // Does not go through Load: the password field is left alone here.
    txtServerPort->Applied(stored.Values.ServerPort);
    // Last, after the fields have taken the stored values.
    ClearModified();
}

} // namespace lumidor
