/*
 * Keeps one house document in step with its file, the window caption, the modified flag and the
 * recent files menu. Opening passes the file name through the LastOpenedFile setting: the caller
 * writes it, then OpenHouseFile reads it back and loads that file. Closing empties the setting, so
 * a caller that replaces a document closes the old one first and writes the new name after. Saving
 * ends in SaveHouseFile, which records the name only on success. While a file is read, m_loading
 * keeps SetModified from changing the flag.
 */
#include "app/document_controller.h"

#include "app/mru.h"

#include "comm/exception.h"
#include "comm/gateway.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/house.h"
#include "house/house_file.h"
#include "house/ui/house_page_control.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_dlg.h"

#include <QFileInfo>
#include <QWidget>

namespace lumidor {

namespace {
const QString FileFilter = QStringLiteral("Lumidor (*.x10)");
} // namespace

TDocumentController::TDocumentController(IDocumentHost &host, QString dataFolder)
    : m_host(host), m_dataFolder(std::move(dataFolder))
{
}

TDocumentController::~TDocumentController()
{
    FreeRecentFiles();
}

// Resetting the pointer makes a repeated call harmless, as deleting null does nothing; the
// destructor can run this after an earlier release.
void TDocumentController::FreeRecentFiles()
{
    delete m_mru; // writes the list back
    m_mru = nullptr;
}

void TDocumentController::CreateRecentFiles(QMenu *reopen, QWidget *owner)
{
    m_mru = new TadpMRU(owner);
    m_mru->SetMaxItems(9);
    m_mru->SetRegistryPath(keys::Recent::Section);
    m_mru->SetParentMenuItem(reopen);
    m_mru->SetShowFullPath(false);
    m_mru->OnClick = [this](const QString &fileName) { OpenRecentFile(fileName); };
}

// No gateway counts as no document mode: SetModified then leaves the flag alone and
// CloseActionExecute closes without a question.
bool TDocumentController::DocumentMode() const
{
    const TX10_Gateway *gateway = m_host.Gateway();
    return gateway != nullptr && gateway->HasCapability(TInterfaceCapability::capDocumentMode);
}

QString TDocumentController::LastOpenedFile()
{
    return Settings().Read(keys::Desktop::LastOpenedFile);
}

void TDocumentController::SetLastOpenedFile(const QString &fileName)
{
    Settings().Write(keys::Desktop::LastOpenedFile, fileName);
}

// The star follows whatever stands before it: a changed "a.x10" gives the title plus " - a.x10*",
// a changed document without a name the title plus "*".
QString TDocumentController::Caption() const
{
    QString caption = ApplicationTitle;
    if (!m_documentName.isEmpty())
        caption += QStringLiteral(" - ") + m_documentName;
    if (m_modified)
        caption += QLatin1Char('*');
    return caption;
}

void TDocumentController::UpdateCaption()
{
    m_host.Window()->setWindowTitle(Caption());
}

void TDocumentController::SetModified(bool value)
{
    // Caption and host hear of real changes only; a call during loading, with the same value or
    // outside document mode still reaches UpdateGrammar below.
    if (!m_loading && value != m_modified && DocumentMode()) {
        m_modified = value;
        UpdateCaption();
        m_host.ModifiedChanged();
    }
    m_host.UpdateGrammar();
}

// Lifts the loading guard for one call and then restores it, so a change made in the middle of a
// load still counts. Document mode is required all the same.
void TDocumentController::ForceModified()
{
    const bool loading = m_loading;
    m_loading = false;
    SetModified(true);
    m_loading = loading;
}

// True means the caller may drop the document: it was unchanged, was saved, or the user chose No.
// Cancel, a failed save and a dismissed Save As dialog all give false.
bool TDocumentController::QuerySaveChanges()
{
    if (!m_modified)
        return true;
    QString question = QStringLiteral("Contents have changed, do you want to save the changes?");
    if (m_picturesRenamed)
        question += QStringLiteral(
            "\nNote that unit pictures have been renamed because house and/or unit codes have "
            "been changed.\nBy selecting 'No' the link between unit(s) and picture(s) will be lost!");
    switch (CenteredMessageDlg(question, TMsgDlgType::mtConfirmation, mbYesNoCancel)) {
    case mrYes:
        // Only a document that really was saved lets the caller go on.
        return SaveActionExecute();
    case mrNo:
        return true;
    default:
        return false;
    }
}

void TDocumentController::CloseHouse()
{
    THousePageControl *pageControl = m_host.PageControl();
    if (!pageControl)
        return;
    pageControl->setVisible(false);
    THouse &house = pageControl->House();
    house.ClearRooms();
    house.AddRoom();
    m_documentName.clear();
    SetLastOpenedFile(QString());
    const bool loading = m_loading;
    // SetModified ignores the value while m_loading is set, so the guard is down for this call and
    // put back afterwards.
    m_loading = false;
    SetModified(false);
    m_loading = loading;
    m_picturesRenamed = false;
    // SetModified refreshes the caption only when the flag changes; the cleared name has to show
    // for an unmodified document too.
    UpdateCaption();
    m_host.CheckSync();
    pageControl->setVisible(true);
}

bool TDocumentController::CloseActionExecute()
{
    if (!DocumentMode()) {
        CloseHouse();
        return true;
    }
    // The tag is 0 while the question runs and stays 0 after a close; only a refusal leaves it at
    // 2.
    m_host.SetCloseTag(0);
    if (QuerySaveChanges()) {
        CloseHouse();
        return true;
    }
    m_host.SetCloseTag(2);
    return false;
}

void TDocumentController::NewActionExecute()
{
    CloseActionExecute();
}

void TDocumentController::OpenActionExecute()
{
    if (!QuerySaveChanges())
        return;
    const QString fileName =
        GetOpenFileName(m_host.Window(), QStringLiteral("Open"), m_dataFolder, FileFilter);
    if (fileName.isEmpty())
        return;
    // Checked before anything is closed, so a mistyped name leaves the current document open.
    if (!QFileInfo::exists(fileName)) {
        CenteredMessageDlg(QStringLiteral("File does not exist."), TMsgDlgType::mtError, mbOK);
        return;
    }
    // The current document goes first, named or not: nothing of it is merged into the new one.
    m_modified = false;
    CloseHouse();
    // Must follow CloseHouse, which empties this setting, and precede OpenHouseFile, which takes
    // the name from it.
    SetLastOpenedFile(fileName);
    m_mru->AddItem(fileName);
    OpenHouseFile(true);
}

bool TDocumentController::OpenHouseFile(bool showErrors)
{
    // A local copy, because CloseHouse in the failure path empties the setting while the log line
    // there still needs the name.
    const QString fileName = LastOpenedFile();
    AddToLog(QStringLiteral("Opening file: ") + fileName);
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    THousePageControl *pageControl = m_host.PageControl();
    if (!pageControl)
        return false;
    THouse &house = pageControl->House();
    auto failed = [&](const QString &why) {
        // Cleared before CloseHouse, which restores the value it finds: left true, it would block
        // later modified marks.
        m_loading = false;
        CloseHouse();
        pageControl->setVisible(true);
        if (showErrors)
            CenteredMessageDlg(QStringLiteral("Error loading file."), TMsgDlgType::mtError, mbOK);
        AddToLog(fileName + why);
        return false;
    };
    try {
        m_host.StopRunningShownPCMacros();
        m_loading = true;
        pageControl->setVisible(false);
        // Whatever the window showed goes: the document replaces it, never joins it.
        house.ClearRooms();
        const THouseFileResult result = LoadHouseFile(house, fileName);
        if (!result.Ok)
            return failed(QStringLiteral(" failed to load, ReadFromFile failed"));
        // Loading ends here so that the SetModified call below takes effect.
        m_loading = false;
        if (house.RoomCount() == 0)
            house.AddRoom();
        // Starts from a clean flag; a file of another format version then counts as modified at
        // once in document mode, so closing it offers to save.
        m_modified = false;
        SetModified(result.Version != HouseFileVersion);
        m_picturesRenamed = false;
        TX10_Gateway *gateway = m_host.Gateway();
        // A gateway that is not direct, or none at all, takes the other branch, which only
        // refreshes the devices.
        if (gateway && gateway->IsDirect()) {
            m_host.CheckSync();
            m_host.TimersChanged();
            m_host.EstimateStates();
            gateway->BroadcastFileQuery(fileName);
        } else {
            m_host.RefreshDevices();
        }
        m_documentName = fileName;
        UpdateCaption();
        house.CheckInterfaceSupport(showErrors, true);
        pageControl->setCurrentIndex(0);
        pageControl->setVisible(true);
        return true;
    } catch (const std::exception &e) {
        return failed(QStringLiteral(" failed to load, exception occured: ") + ExceptionText(e));
    }
}

bool TDocumentController::SaveActionExecute()
{
    const QString fileName = LastOpenedFile();
    if (fileName.isEmpty())
        return SaveAsActionExecute();
    return SaveHouseFile(fileName);
}

bool TDocumentController::SaveAsActionExecute()
{
    const QString current = QFileInfo(LastOpenedFile()).fileName();
    // With no current file the pieces join to "Save  As" with two spaces, which the replacement
    // turns into "Save As"; with "a.x10" the title is "Save a.x10 As".
    const QString title = QString(QStringLiteral("Save ") + current + QStringLiteral(" As"))
                              .replace(QStringLiteral("  "), QStringLiteral(" "));
    const QString fileName =
        GetSaveFileName(m_host.Window(), title, m_dataFolder, FileFilter, QStringLiteral("x10"));
    if (fileName.isEmpty())
        return false;
    return SaveHouseFile(fileName);
}

bool TDocumentController::SaveHouseFile(const QString &fileName)
{
    AddToLog(QStringLiteral("Saving file: ") + fileName);
    THousePageControl *pageControl = m_host.PageControl();
    if (!pageControl)
        return false;
    THouseFileResult result;
    // An exception becomes a failed result, so both kinds of failure share one log line and one
    // error box, and the name, setting and modified flag stay as they were.
    try {
        result = lumidor::SaveHouseFile(pageControl->House(), fileName);
    } catch (const std::exception &e) {
        result.Ok = false;
        result.Error = ExceptionText(e);
    }
    if (!result.Ok) {
        AddToLog(QStringLiteral("Saving ") + fileName + QStringLiteral(" failed: ") + result.Error);
        CenteredMessageDlg(QStringLiteral("Error saving file."), TMsgDlgType::mtError, mbOK);
        return false;
    }
    m_documentName = fileName;
    SetLastOpenedFile(fileName);
    if (TX10_Gateway *gateway = m_host.Gateway())
        gateway->BroadcastFileQuery(fileName);
    SetModified(false);
    m_picturesRenamed = false;
    // Needed after Save As on an unmodified document, where the name changes but SetModified does
    // nothing to the caption.
    UpdateCaption();
    return true;
}

void TDocumentController::OpenRecentFile(const QString &fileName)
{
    // A network client shows its server's document only.
    if (!DocumentMode())
        return;
    if (!QFileInfo::exists(fileName)) {
        m_mru->RemoveItem(fileName);
        CenteredMessageDlg(QStringLiteral("File cannot be found!"), TMsgDlgType::mtError, mbOK);
        return;
    }
    // Asks about unsaved changes and empties the last file setting, so the new name is written
    // only after it succeeds.
    if (!CloseActionExecute())
        return;
    SetLastOpenedFile(fileName);
    m_mru->AddItem(fileName);
    OpenHouseFile(true);
}

} // namespace lumidor
