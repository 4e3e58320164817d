#include "app/window/document_controller.h"

#include "app/window/mru.h"

#include "comm/settings_keys.h"
#include "house/ui/house_page_control.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_dlg.h"

#include <QFileInfo>
#include <QWidget>

namespace lumidor {

namespace {
const QString FileFilter = QStringLiteral("Lumidor (*.x10)");
} // namespace

TDocumentController::TDocumentController(IDocumentHost &host, THouseDocument &document, QString dataFolder)
    : m_host(host), m_document(document), m_dataFolder(std::move(dataFolder))
{
    m_connections[0] =
        QObject::connect(&document, &THouseDocument::CaptionChanged, [this] { UpdateCaption(); });
    m_connections[1] =
        QObject::connect(&document, &THouseDocument::ModifiedChanged, [this] { m_host.ModifiedChanged(); });
    // The pages hide while the house is replaced; a document read shows its first room.
    m_connections[2] = QObject::connect(&document, &THouseDocument::ReplaceStarted, [this] {
        if (THousePageControl *pages = m_host.PageControl())
            pages->setVisible(false);
    });
    m_connections[3] = QObject::connect(&document, &THouseDocument::Replaced, [this](bool opened) {
        if (THousePageControl *pages = m_host.PageControl()) {
            if (opened)
                pages->setCurrentIndex(0);
            pages->setVisible(true);
        }
    });
}

TDocumentController::~TDocumentController()
{
    for (const QMetaObject::Connection &connection : m_connections)
        QObject::disconnect(connection);
    FreeRecentFiles();
}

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

QString TDocumentController::Caption() const
{
    QString caption = ApplicationTitle;
    if (!m_document.FileName().isEmpty())
        caption += QStringLiteral(" - ") + m_document.FileName();
    if (m_document.Modified())
        caption += QLatin1Char('*');
    return caption;
}

void TDocumentController::UpdateCaption()
{
    m_host.Window()->setWindowTitle(Caption());
}

bool TDocumentController::QuerySaveChanges()
{
    if (!m_document.Modified())
        return true;
    QString question = QStringLiteral("Contents have changed, do you want to save the changes?");
    if (m_document.PicturesRenamed())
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

bool TDocumentController::CloseActionExecute()
{
    if (!m_document.DocumentMode()) {
        CloseHouse();
        return true;
    }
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
    if (!QFileInfo::exists(fileName)) {
        CenteredMessageDlg(QStringLiteral("File does not exist."), TMsgDlgType::mtError, mbOK);
        return;
    }
    // The current document goes first, named or not: nothing of it is merged into the new one.
    CloseHouse();
    THouseDocument::SetLastOpenedFile(fileName);
    m_mru->AddItem(fileName);
    OpenHouseFile(true);
}

bool TDocumentController::SaveActionExecute()
{
    const QString fileName = THouseDocument::LastOpenedFile();
    if (fileName.isEmpty())
        return SaveAsActionExecute();
    return SaveHouseFile(fileName);
}

bool TDocumentController::SaveAsActionExecute()
{
    const QString current = QFileInfo(THouseDocument::LastOpenedFile()).fileName();
    const QString title = QString(QStringLiteral("Save ") + current + QStringLiteral(" As"))
                              .replace(QStringLiteral("  "), QStringLiteral(" "));
    const QString fileName =
        GetSaveFileName(m_host.Window(), title, m_dataFolder, FileFilter, QStringLiteral("x10"));
    if (fileName.isEmpty())
        return false;
    return SaveHouseFile(fileName);
}

void TDocumentController::OpenRecentFile(const QString &fileName)
{
    // A network client shows its server's document only.
    if (!m_document.DocumentMode())
        return;
    if (!QFileInfo::exists(fileName)) {
        m_mru->RemoveItem(fileName);
        CenteredMessageDlg(QStringLiteral("File cannot be found!"), TMsgDlgType::mtError, mbOK);
        return;
    }
    if (!CloseActionExecute())
        return;
    THouseDocument::SetLastOpenedFile(fileName);
    m_mru->AddItem(fileName);
    OpenHouseFile(true);
}

} // namespace lumidor
