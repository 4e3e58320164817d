// The window's side of controller hosting: the actions' handlers and their enabling, the status
// bar, the page control that shows the house, and the progress dialog of the program's
// interface-memory operations.

#include "app/window/main_actions.h"
#include "app/window/main_form.h"
#include "app/dialogs/progress_form.h"
#include "app/bars/room_bar.h"
#include "app/bars/status_bar_clicks.h"
#include "app/bars/status_bar_view.h"
#include "app/bars/tray_controller.h"
#include "app/bars/unit_bar.h"
#include "program/update_check.h"

#include "comm/cm11a.h"
#include "comm/exception.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/network_server.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/device.h"
#include "house/eeprom.h"
#include "house/house.h"
#include "house/macro_runner.h"
#include "house/my_sun_time.h"
#include "house/room.h"
#include "house/ui/house_page_control.h"
#include "house/ui/sun_rise_set_box.h"
#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

namespace lumidor {

namespace {

// Passes the window's commands to the document and the program core, and shows the resulting state
// in the actions, the status bar and the tray. For enabling, ActionConditions gathers a snapshot,
// EnabledActions derives the result and UpdateActions applies it. UpdateStatusBar only asks the
// core to rebuild its status; ShowStatus displays it when the core signals back. CreateActions has
// to run before the status bar and the page control are made, since both use m_actions. Clear and
// Download share m_progressForm with the signal handlers set up in FollowCore.
bool HasOwnPictures(const THouse *house)
{
    // No house counts as no pictures, so callers may pass null.
    if (house == nullptr)
        return false;
    for (int r = 0; r < house->RoomCount(); ++r) {
        const TRoom *room = house->Room(r);
        for (int d = 0; d < room->Count(); ++d) {
            const TDevice *device = room->GetDevice(d);
            // One file name on either image is enough, and the search ends at the first device
            // that has one.
            if (!device->OnImage.FileName.isEmpty() || !device->OffImage.FileName.isEmpty())
                return true;
        }
    }
    return false;
}

} // namespace

void TMainForm::StopRunningShownPCMacros()
{
    m_core->StopRunningShownPCMacros();
}

// ---- Actions and bars --------------------------------------------------------------------------

void TMainForm::CreateActions()
{
    m_actions = new TMainActions(*this);
    TMainActions &a = *m_actions;
    using A = TActionId;
    // The handlers keep this reference, so the document has to outlive them.
    THouseDocument &document = m_core->Document();
    a.OnTriggered(A::New, [&document] { document.NewAction(); });
    a.OnTriggered(A::Open, [&document] { document.OpenAction(); });
    a.OnTriggered(A::Save, [&document] { document.SaveAction(); });
    a.OnTriggered(A::SaveAs, [&document] { document.SaveAsAction(); });
    a.OnTriggered(A::Close, [this] { m_documents->CloseActionExecute(); });
    a.OnTriggered(A::Exit, [this] { ExitActionExecute(); });
    a.OnTriggered(A::ReopenReset, [&document] { document.RecentFiles().Clear(); });
    a.OnToggled(A::Logging, [this](bool on) {
        Settings().Write(keys::MainWindow::Logging, on);
        // While the window is hidden the log form stays closed even when the action is checked;
        // AppRestore opens it once the window is back.
        ShowLoggingForm(on && isVisible());
    });
    a.OnTriggered(A::AddRoom, [this, &document] {
        // Appends at the end: with four rooms the position is 4. The tab menu's Add inserts after
        // the active room instead.
        const int added = document.AddRoom(document.House().RoomCount());
        if (m_pageControl && added >= 0)
            m_pageControl->setCurrentIndex(added);
    });
    // WirePartActions leaves out Clear and Download in its loop over the commands; wiring them
    // there too would run each twice.
    a.OnTriggered(A::Clear, [this] { ClearInterface(); });
    a.OnTriggered(A::Download, [this] { DownloadInterface(); });
    a.OnTriggered(A::ShowSunRiseSet, [this] { ShowSunRiseSet(); });
}

QAction *TMainForm::Action(TActionId id) const
{
    return m_actions->Action(id);
}

void TMainForm::CreateStatusBar()
{
    // The lambda reads style() when a picture is asked for, so the picture follows the style in
    // use at that moment.
    m_statusBar = new TStatusBarPanels(
        *statusBar(), [this](TStatusPicture picture) { return StatusPictureIcon(picture, *style()); });
    WireStatusBarClicks(
        *m_statusBar, *m_actions, [this] { UpdateActions(); },
        [this](int panel) { return m_core->ClickStatusPanel(panel); });
}

QLabel *TMainForm::StatusPanel(int index) const
{
    // Null until CreateStatusBar has run, so callers have to test the result.
    return m_statusBar != nullptr ? m_statusBar->Panel(index) : nullptr;
}

// The program builds its status again; the status bar and the tray show it when it tells.
void TMainForm::UpdateStatusBar()
{
    m_core->UpdateStatus();
}

void TMainForm::ShowStatus()
{
    // FollowCore connects the status signal before the tray and the status bar are created, so
    // either may still be null here.
    if (m_statusBar != nullptr)
        m_statusBar->Show(m_core->StatusBar());
    // Without a gateway the tray shows the inactive state.
    if (m_tray)
        m_tray->SetActive(Gateway() && Gateway()->Active());
}

void TMainForm::CreateHousePageControl()
{
    m_pageControl = new THousePageControl(m_core->Document().House(), this);
    m_pageControl->setDocumentMode(true);
    // Tab positions double as room indices in the document, so dragging a tab would break that
    // match.
    m_pageControl->setMovable(false);
    // m_panelStyle has to be filled already, which ReadViewSettings does earlier in the
    // constructor.
    m_pageControl->SetPanelStyle(m_panelStyle);
    setCentralWidget(m_pageControl);
    // The neighbouring room tabs (toolbar and Ctrl+Right, Ctrl+Left).
    m_actions->OnTriggered(TActionId::NextTab, [this] {
        // The last tab wraps to the first: of four tabs, 3 leads to (3 + 1) % 4 = 0. The minimum
        // of 1 avoids a division by zero when there are no pages.
        m_pageControl->setCurrentIndex((m_pageControl->currentIndex() + 1) %
                                       std::max(1, m_pageControl->count()));
    });
    m_actions->OnTriggered(TActionId::PreviousTab, [this] {
        const int n = std::max(1, m_pageControl->count());
        // Adding n keeps the sum from going negative on the first tab, since % keeps the sign in
        // C++: of four tabs, 0 leads to (0 + 4 - 1) % 4 = 3.
        m_pageControl->setCurrentIndex((m_pageControl->currentIndex() + n - 1) % n);
    });
}

THouse *TMainForm::House() const
{
    return m_core->House();
}

TActionConditions TMainForm::ActionConditions() const
{
    // The program's commands are enabled as the program runs them.
    const TCommandConditions commands = m_core->CommandConditions();
    TActionConditions c;
    c.HasController = commands.HasController;
    c.Capabilities = commands.Capabilities;
    c.Active = commands.Active;
    c.ShownPCMacros = commands.ShownPCMacros;
    c.Modified = m_core->Document().Modified();
    c.ServerRunning = m_core->NetworkServer() && m_core->NetworkServer()->Running();
    // This tests the page control, not House(): it is false during creation until the pages are
    // made, and again once the destructor has cleared the pointer.
    c.HasHouse = m_pageControl != nullptr;
    // This can walk through every device of the house on each UpdateActions.
    c.OwnPictures = HasOwnPictures(House());
    // Existence alone counts as running here, unlike the network server, which is also asked.
    c.WebServerRunning = m_core->WebServer() != nullptr;
    c.HasUpdateServer = m_core->UpdateChecker() && m_core->UpdateChecker()->HasServer();
    return c;
}

void TMainForm::UpdateActions()
{
    m_actions->Apply(EnabledActions(ActionConditions()));
}

void TMainForm::UpdateInterfaceActions()
{
    UpdateActions();
    if (m_roomBar)
        m_roomBar->UpdateActions();
    // Without a gateway the status is not rebuilt from here; ProgramStarted therefore asks for it
    // separately.
    if (Gateway())
        UpdateStatusBar();
}

// ---- Interface-memory operations ------------------------------------------------------------------

void TMainForm::ClearInterface()
{
    RunWithProgress([this] { return m_core->Execute(TProgramCommand::Clear); });
}

void TMainForm::DownloadInterface()
{
    RunWithProgress([this] { return m_core->Execute(TProgramCommand::Download); });
}

void TMainForm::RunWithProgress(const std::function<bool()> &start)
{
    // The dialog follows the program's progress signals (FollowCore) while it is shown.
    auto *form = new TProgressForm(this);
    // Set before the operation starts, so that its first lines already find the form.
    m_progressForm = form;
    // When start returns false the dialog is never shown, and the form is just freed below.
    if (start()) {
        form->setWindowModality(Qt::ApplicationModal);
        // The dialog's own event loop delivers the queued progress signals; InterfaceMemoryDone
        // then makes the form closable.
        form->exec();
        m_core->WaitForInterfaceMemory();
    }
    // Cleared before the form is freed, so a progress signal delivered later finds null instead of
    // a dead form.
    m_progressForm = nullptr;
    delete form;
}

// ---- The sunrise and sunset chart ----------------------------------------------------------------

void TMainForm::ShowSunRiseSet()
{
    // The chart takes the sun times by reference, so without them nothing opens.
    if (m_core->SunTime() == nullptr)
        return;
    if (TSunRiseSetBox *box = SunRiseSetBox())
        box->hide();
    ShowSunRiseSetBox(*m_core->SunTime(), m_core->Eeprom(), this);
}

} // namespace lumidor
