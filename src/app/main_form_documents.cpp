// The house document: new, open, save, save as, close, the change mark and the change question,
// the recent files and the command line's document.

#include "app/command_line.h"
#include "app/main_form.h"
#include "app/mru.h"

#include "comm/exception.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "house/house.h"
#include "house/house_file.h"
#include "house/macro_runner.h"
#include "house/ui/house_page_control.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QToolBar>

namespace lumidor {

namespace {
const QString Root;
const QString LastOpenedKey = QStringLiteral("Last opened file");
const QString FileFilter = QStringLiteral("Lumidor (*.x10)");

bool DocumentMode(const TX10_Gateway *gateway)
{
    return gateway != nullptr && gateway->HasCapability(TInterfaceCapability::capDocumentMode);
}
} // namespace

QString TMainForm::LastOpenedFile()
{
    return Settings().ReadString(Root, LastOpenedKey, QString());
}

void TMainForm::SetLastOpenedFile(const QString &fileName)
{
    Settings().WriteString(Root, LastOpenedKey, fileName);
}

void TMainForm::UpdateCaption()
{
    QString caption = ApplicationTitle;
    if (!m_documentName.isEmpty())
        caption += QStringLiteral(" - ") + m_documentName;
    if (m_modified)
        caption += QLatin1Char('*');
    setWindowTitle(caption);
}

void TMainForm::SetModified(bool value)
{
    if (!m_loading && value != m_modified && DocumentMode(m_gateway.get())) {
        m_modified = value;
        UpdateCaption();
        if (SaveAction != nullptr)
            SaveAction->setEnabled(m_modified);
    }
    UpdateGrammar();
}

void TMainForm::ForceModified()
{
    const bool loading = m_loading;
    m_loading = false;
    SetModified(true);
    m_loading = loading;
}

bool TMainForm::QuerySaveChanges()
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

void TMainForm::CloseHouse()
{
    if (!m_pageControl)
        return;
    m_pageControl->setVisible(false);
    THouse &house = m_pageControl->House();
    house.ClearRooms();
    house.AddRoom();
    m_documentName.clear();
    SetLastOpenedFile(QString());
    const bool loading = m_loading;
    m_loading = false;
    SetModified(false);
    m_loading = loading;
    m_picturesRenamed = false;
    UpdateCaption();
    CheckSync();
    m_pageControl->setVisible(true);
}

bool TMainForm::CloseActionExecute()
{
    if (!DocumentMode(m_gateway.get())) {
        CloseHouse();
        return true;
    }
    CloseAction->setData(0);
    if (QuerySaveChanges()) {
        CloseHouse();
        return true;
    }
    CloseAction->setData(2);
    return false;
}

void TMainForm::NewActionExecute()
{
    CloseActionExecute();
}

void TMainForm::OpenActionExecute()
{
    if (!QuerySaveChanges())
        return;
    const QString fileName = GetOpenFileName(this, QStringLiteral("Open"), DataFolder(), FileFilter);
    if (fileName.isEmpty())
        return;
    if (!QFileInfo::exists(fileName)) {
        CenteredMessageDlg(QStringLiteral("File does not exist."), TMsgDlgType::mtError, mbOK);
        return;
    }
    // The current document goes first, named or not: nothing of it is merged into the new one.
    m_modified = false;
    CloseHouse();
    SetLastOpenedFile(fileName);
    m_mru->AddItem(fileName);
    OpenHouseFile(true);
}

bool TMainForm::OpenHouseFile(bool showErrors)
{
    const QString fileName = LastOpenedFile();
    AddToLog(QStringLiteral("Opening file: ") + fileName);
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    if (!m_pageControl)
        return false;
    THouse &house = m_pageControl->House();
    auto failed = [&](const QString &why) {
        m_loading = false;
        CloseHouse();
        m_pageControl->setVisible(true);
        if (showErrors)
            CenteredMessageDlg(QStringLiteral("Error loading file."), TMsgDlgType::mtError, mbOK);
        AddToLog(fileName + why);
        return false;
    };
    try {
        StopRunningShownPCMacros();
        m_loading = true;
        m_pageControl->setVisible(false);
        // Whatever the window showed goes: the document replaces it, never joins it.
        house.ClearRooms();
        const THouseFileResult result = LoadHouseFile(house, fileName);
        if (!result.Ok)
            return failed(QStringLiteral(" failed to load, ReadFromFile failed"));
        m_loading = false;
        if (house.RoomCount() == 0)
            house.AddRoom();
        m_modified = false;
        SetModified(result.Version != HouseFileVersion);
        m_picturesRenamed = false;
        if (m_gateway && m_gateway->IsDirect()) {
            CheckSync();
            TimersChanged();
            EstimateStates();
            m_gateway->BroadcastFileQuery(fileName);
        } else {
            RefreshDevices();
        }
        m_documentName = fileName;
        UpdateCaption();
        house.CheckInterfaceSupport(showErrors, true);
        m_pageControl->setCurrentIndex(0);
        m_pageControl->setVisible(true);
        return true;
    } catch (const std::exception &e) {
        return failed(QStringLiteral(" failed to load, exception occured: ") + ExceptionText(e));
    }
}

bool TMainForm::SaveActionExecute()
{
    const QString fileName = LastOpenedFile();
    if (fileName.isEmpty())
        return SaveAsActionExecute();
    return SaveHouseFile(fileName);
}

bool TMainForm::SaveAsActionExecute()
{
    const QString current = QFileInfo(LastOpenedFile()).fileName();
    const QString title = QString(QStringLiteral("Save ") + current + QStringLiteral(" As"))
                              .replace(QStringLiteral("  "), QStringLiteral(" "));
    const QString fileName = GetSaveFileName(this, title, DataFolder(), FileFilter, QStringLiteral("x10"));
    if (fileName.isEmpty())
        return false;
    return SaveHouseFile(fileName);
}

bool TMainForm::SaveHouseFile(const QString &fileName)
{
    AddToLog(QStringLiteral("Saving file: ") + fileName);
    if (!m_pageControl)
        return false;
    THouseFileResult result;
    try {
        result = lumidor::SaveHouseFile(m_pageControl->House(), fileName);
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
    if (m_gateway)
        m_gateway->BroadcastFileQuery(fileName);
    SetModified(false);
    m_picturesRenamed = false;
    UpdateCaption();
    return true;
}

void TMainForm::OpenRecentFile(const QString &fileName)
{
    // A network client shows its server's document only.
    if (!DocumentMode(m_gateway.get()))
        return;
    if (!QFileInfo::exists(fileName)) {
        m_mru->RemoveItem(fileName);
        CenteredMessageDlg(QStringLiteral("File cannot be found!"), TMsgDlgType::mtError, mbOK);
        return;
    }
    if (!CloseActionExecute())
        return;
    SetLastOpenedFile(fileName);
    m_mru->AddItem(fileName);
    OpenHouseFile(true);
}

void TMainForm::ProcessParameters(const QStringList &arguments)
{
    ProcessCommandLine(*this, arguments, QDir::currentPath());
}

} // namespace lumidor
