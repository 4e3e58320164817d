/*
 * Builds a page with a check box, a port and a login, and moves them between the widgets and the
 * options being edited. Load fills the widgets, Store writes them back, and Applied shows what was
 * stored in the end. The modified flags of the two login fields tie the methods together: Load
 * leaves the user name's clear, typing sets them, and LoginFits and ExplainLogin decide by them.
 */
#include "app/options/page_web_server.h"

#include "comm/web_request.h"
#include "platform/ui/message_dlg.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace lumidor {

TWebServerPage::TWebServerPage(QWidget *parent) : TOptionsPage(QStringLiteral("Web server"), parent)
{
    auto *page = new QVBoxLayout(this);
    QFormLayout *server = nullptr;
    AddGroup(page, "grpWebServer", QStringLiteral("Web server"), QStringLiteral("Configure the web server"),
             &server);
    auto *boxRow = new QVBoxLayout;
    chkWebServer = AddCheck(boxRow, "chkWebServer", QStringLiteral("Web server"),
                            QStringLiteral("Check this to enable the web server"));
    server->addRow(boxRow);
    txtWebServerPort = new TPortEdit(TPortField::WebServer, "txtWebServerPort",
                                     QStringLiteral("Enter the port number for the web server here"), this);
    // textEdited comes from the user's typing and not from setText, so filling the field from code
    // does not count as a change.
    connect(txtWebServerPort, &QLineEdit::textEdited, this, &TOptionsPage::Changed);
    server->addRow(Label(QStringLiteral("Port:"), txtWebServerPort), txtWebServerPort);
    QFormLayout *authorization = nullptr;
    AddGroup(page, "grpWebServerAuthorization", QStringLiteral("Authorization"),
             QStringLiteral("Enter the user name and password for the web server"), &authorization);
    txtWebServerUserName =
        MakeText("txtWebServerUserName", QStringLiteral("Enter the user name for the web server here"));
    txtWebServerPassword =
        MakePassword("txtWebServerPassword", QStringLiteral("Enter the password for the web server here"));
    authorization->addRow(Label(QStringLiteral("User name:"), txtWebServerUserName), txtWebServerUserName);
    authorization->addRow(Label(QStringLiteral("Password:"), txtWebServerPassword), txtWebServerPassword);
    page->addStretch();
}

void TWebServerPage::Load(const TOptionsEdit &edit)
{
    chkWebServer->setChecked(edit.Values.WebServer);
    txtWebServerPort->Show(edit.Values.WebServerPort);
    txtWebServerUserName->setText(edit.Values.WebUserName);
    // LoginFits takes a set flag to mean that the user typed here, so a name that was just loaded
    // must not carry one.
    txtWebServerUserName->setModified(false);
    ShowPassword(txtWebServerPassword, edit.Values.WebPassword);
}

void TWebServerPage::Store(TOptionsEdit &edit) const
{
    // The copy is taken before the first write, so each field below is given the value from before
    // this call to fall back on.
    const TOptionsValues s = edit.Values;
    edit.Values.WebServer = chkWebServer->isChecked();
    edit.Values.WebServerPort = txtWebServerPort->Port(s.WebServerPort);
    edit.Values.WebUserName = EditedText(txtWebServerUserName, s.WebUserName);
    edit.Values.WebPassword = EditedPassword(txtWebServerPassword, s.WebPassword);
}

void TWebServerPage::UpdateEnabled(const TOptionsEnabled &enabled)
{
    // The check box and the three fields follow separate flags: the box can stay usable while the
    // fields are disabled.
    chkWebServer->setEnabled(enabled.ServerBoxes);
    for (QWidget *field :
         {static_cast<QWidget *>(txtWebServerPort), static_cast<QWidget *>(txtWebServerUserName),
          static_cast<QWidget *>(txtWebServerPassword)})
        EnableField(field, enabled.WebServerFields);
}

bool TWebServerPage::LoginFits(const TOptionsEdit &edited) const
{
    // What is stored already is left to the user to change.
    if (!txtWebServerUserName->isModified() && !txtWebServerPassword->isModified())
        return true;
    // The texts come from `edited`, not from the fields, so Store must have run on it first. A
    // password without a value is measured as an empty one.
    return BasicCredentialsFit(edited.Values.WebUserName, edited.Values.WebPassword.value_or(QString()));
}

// The focus goes to the password when it was modified, also if both were; otherwise to the user
// name.
void TWebServerPage::ExplainLogin()
{
    // The colon between them is not the user's to spend.
    CenteredMessageDlg(LoginTooLongText.arg(MaxBasicCredentialsLength() - 1), TMsgDlgType::mtError, mbOK);
    (txtWebServerPassword->isModified() ? txtWebServerPassword : txtWebServerUserName)->setFocus();
}

void TWebServerPage::Applied(const TOptionsEdit &stored)
{
    // A server that could not start comes back unticked.
    chkWebServer->setChecked(stored.Values.WebServer);
    // The port is shown again from the stored options, which may differ from what was typed.
    txtWebServerPort->Applied(stored.Values.WebServerPort);
    ClearModified();
}

} // namespace lumidor
