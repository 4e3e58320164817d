/*
 * Shows the program's options on tabbed pages and hands the edited values to an apply function
 * supplied by the caller. The pages are filled from m_stored, and Edited() gathers their contents
 * into a copy, so m_stored does not change while the user edits. A change on a page enables Apply
 * and works out again which controls are usable. Saving checks the input, runs the apply function
 * on m_stored and the copy, and then gives the pages the new stored values. OK closes the dialog
 * only when nothing is left unsaved.
 */
#include "app/options/options_dialog.h"

#include "app/options/page_communication.h"
#include "app/options/page_general.h"
#include "app/options/page_location.h"
#include "app/options/page_logging.h"
#include "app/options/page_macro_timer.h"
#include "app/options/page_relay.h"
#include "app/options/page_scripting.h"
#include "app/options/page_server.h"
#include "app/options/page_speech.h"
#include "app/options/page_tweaks.h"
#include "app/options/page_web_server.h"
#include "comm/exception.h"
#include "platform/ui/message_dlg.h"
#include "program/options/options_applier.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumidor {

TOptionsPagesDlg::TOptionsPagesDlg(QWidget *parent, TOptionsEdit stored, TOptionsDialogContext context,
                                   TApplyFn apply, int pageIndex)
    : QDialog(parent), m_stored(std::move(stored)), m_context(std::move(context)), m_apply(std::move(apply))
{
    setObjectName(QStringLiteral("OptionsPagesDlg"));
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *layout = new QVBoxLayout(this);
    // The dialog takes the size its pages need at the font in use, and keeps it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl);

    // The pages are made without a parent; addTab() below gives them to the tab widget, which then
    // deletes them.
    General = new TGeneralPage;
    // A build without an update server never checks: the choice would do nothing.
    General->cboCheckForUpdate->setEnabled(m_context.UpdateChecks);
    Communication = new TCommunicationPage(m_context);
    MacroTimer = new TMacroTimerPage;
    Server = new TServerPage;
    WebServer = new TWebServerPage;
    Location = new TLocationPage;
    Speech = new TSpeechPage(m_context);
    Relay = new TRelayPage;
    Tweaks = new TTweaksPage;
    Logging = new TLoggingPage;
    Scripting = new TScriptingPage(m_context);
    // The order here is the order of the tabs, and so the meaning of pageIndex: 0 opens General, 5
    // opens Location. Moving a page changes what a caller's number opens.
    const std::pair<TOptionsPage *, QString> pages[] = {
        {General, QStringLiteral("The general settings can be changed here")},
        {Communication, QStringLiteral("Select the interface you're using")},
        {MacroTimer, QStringLiteral("Configure your macro / timer settings here")},
        {Server, QStringLiteral("Configure the server for Android and PC clients")},
        {WebServer, QStringLiteral("Configure the web server")},
        {Location,
         QStringLiteral("Define your current location to enable correct calculation of dusk & dawn timers")},
        {Speech, QStringLiteral("Configure your speech settings here")},
        {Relay, QStringLiteral("Set the relay settings")},
        {Tweaks, QStringLiteral("Enable tweaks if you like")},
        {Logging, QStringLiteral("Configure your logging settings here")},
        {Scripting, QStringLiteral("Configure your scripting settings here")},
    };
    for (const auto &[page, hint] : pages) {
        // The page's object name doubles as its tab title, so renaming the object changes what the
        // user reads.
        const int index = PageControl->addTab(page, page->objectName());
        PageControl->setTabToolTip(index, hint);
        page->setToolTip(hint);
        m_pages.push_back(page);
        connect(page, &TOptionsPage::Changed, this, &TOptionsPagesDlg::SettingChanged);
    }

    auto *buttons = new QDialogButtonBox(this);
    cmdOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdApply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::ApplyRole);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    layout->addWidget(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &TOptionsPagesDlg::OK);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The result is not needed here: the dialog stays open whether or not saving worked.
    connect(cmdApply, &QPushButton::clicked, this, [this] { SaveSettings(); });

    // Comes after the buttons are made, because loading switches cmdApply off.
    LoadPages();
    // An index outside the eleven tabs, such as -1 or 11, opens the first page.
    PageControl->setCurrentIndex(pageIndex >= 0 && pageIndex < PageControl->count() ? pageIndex : 0);
}

TOptionsPagesDlg::~TOptionsPagesDlg() = default;

void TOptionsPagesDlg::LoadPages()
{
    for (TOptionsPage *page : m_pages) {
        // Filling a control is no user change.
        const QSignalBlocker blocker(page);
        // The blocker silences the page's own Changed signal, not the signals its controls send to
        // the page. The page may thus have marked itself modified, which is why the mark is
        // cleared after loading.
        page->Load(m_stored);
        page->ClearModified();
    }
    // With Changed blocked, SettingChanged() did not run, so the enabled states are set here, once
    // for all pages.
    UpdateEnabled();
    cmdApply->setEnabled(false);
}

TOptionsEdit TOptionsPagesDlg::Edited() const
{
    // Starting from the stored values keeps whatever no page writes back, instead of resetting it
    // to a default.
    TOptionsEdit edited = m_stored;
    for (const TOptionsPage *page : m_pages)
        page->Store(edited);
    return edited;
}

void TOptionsPagesDlg::SettingChanged()
{
    UpdateEnabled();
    cmdApply->setEnabled(true);
}

void TOptionsPagesDlg::UpdateEnabled()
{
    // Works from what the pages show, not from what is stored, so choosing another interface kind
    // takes effect before Apply. The result goes to every page, since a choice on one can decide
    // what is usable on another.
    const TOptionsEdit shown = Edited();
    const TOptionsEnabled enabled = OptionsEnabled(shown.Values.Kind, shown.Values, m_context.Speech);
    for (TOptionsPage *page : m_pages)
        page->UpdateEnabled(enabled);
}

bool TOptionsPagesDlg::SaveSettings()
{
    // Only an address the user has edited is checked; an incomplete one that was loaded and left
    // alone does not block saving other settings.
    if (Communication->mtxtMACAddress->isModified() && !Communication->mtxtMACAddress->Complete()) {
        PageControl->setCurrentWidget(Communication);
        Communication->mtxtMACAddress->Explain();
        return false;
    }
    TOptionsEdit edited = Edited();
    // Checked on the gathered values before anything is applied, so a refused login leaves
    // settings and program as they were.
    if (!WebServer->LoginFits(edited)) {
        PageControl->setCurrentWidget(WebServer);
        WebServer->ExplainLogin();
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TApplyOutcome outcome = TApplyOutcome::Cancelled;
    try {
        // The function brings m_stored up to what now holds, even when it throws halfway. A second
        // try then compares against that state and repeats only what still differs.
        outcome = m_apply(m_stored, edited);
    } catch (const Exception &e) {
        // Override cursors stack, so each way out restores exactly one. Here it happens before the
        // message, which would otherwise appear under the wait cursor.
        QApplication::restoreOverrideCursor();
        // What ran before stays applied; the rest stays edited for another try.
        CenteredMessageDlg(e.Message(), TMsgDlgType::mtError, mbOK);
        return false;
    }
    QApplication::restoreOverrideCursor();
    // Brings the dialog back to the front in case applying the changes activated another window.
    raise();
    activateWindow();
    // The pages keep their edits and Apply stays enabled, so the user can change something or try
    // again.
    if (outcome == TApplyOutcome::Cancelled)
        return false;
    for (TOptionsPage *page : m_pages) {
        const QSignalBlocker blocker(page);
        // The pages get m_stored and not the edited copy, because a change may not have held: a
        // server that could not start ends up disabled.
        page->Applied(m_stored);
    }
    UpdateEnabled();
    cmdApply->setEnabled(false);
    return true;
}

void TOptionsPagesDlg::OK()
{
    // The Apply button's enabled state serves as the mark for unsaved changes: SettingChanged()
    // sets it, loading and a successful save clear it. Without changes OK just closes; after a
    // failed or cancelled save the dialog stays open.
    if (cmdApply->isEnabled() && !SaveSettings())
        return;
    accept();
}

} // namespace lumidor

#include "moc_options_dialog.cpp"
