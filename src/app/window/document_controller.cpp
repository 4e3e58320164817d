/*
 * Ties the house document to its window: the document's signals become caption, enabling and page
 * changes on the host, and its requests for a file name become dialogs. The constructor registers
 * the picker and the connections and the destructor takes them back, so the document must still
 * exist at that point. The recent-files menu has its own create and free calls in between.
 */
#include "app/window/document_controller.h"

#include "app/window/mru.h"

#include "house/ui/house_page_control.h"
#include "platform/ui/file_dialog.h"

#include <QWidget>

namespace lumidor {

namespace {
const QString FileFilter = QStringLiteral("Lumidor (*.x10)");
} // namespace

TDocumentController::TDocumentController(IDocumentHost &host, THouseDocument &document, QString dataFolder)
    : m_host(host), m_document(document), m_dataFolder(std::move(dataFolder))
{
    m_document.SetFilePicker(this);
    // These lambdas have no receiver object that would end the connections, so the handles are
    // kept for the destructor.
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
            // Chosen while the pages are still hidden, so the old page does not appear first. When
            // nothing was opened, the current index stays.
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
    m_document.SetFilePicker(nullptr);
    FreeRecentFiles();
}

void TDocumentController::CreateRecentFiles(QMenu *reopen, QWidget *owner)
{
    m_mru = new TadpMRU(m_document.RecentFiles(), owner);
    m_mru->SetParentMenuItem(reopen);
    m_mru->SetShowFullPath(false);
    m_mru->OnClick = [this](const QString &fileName) { m_document.OpenRecentFile(fileName); };
}

void TDocumentController::FreeRecentFiles()
{
    delete m_mru;
    // Cleared so that the destructor can free again after an earlier call; deleting nullptr does
    // nothing.
    m_mru = nullptr;
}

bool TDocumentController::CloseActionExecute()
{
    const bool closed = m_document.CloseAction();
    m_host.SetCloseTag(closed ? 0 : 2);
    return closed;
}

QString TDocumentController::PickFileToOpen()
{
    return GetOpenFileName(m_host.Window(), QStringLiteral("Open"), m_dataFolder, FileFilter);
}

QString TDocumentController::PickFileToSave(const QString &title)
{
    return GetSaveFileName(m_host.Window(), title, m_dataFolder, FileFilter, QStringLiteral("x10"));
}

QString TDocumentController::Caption() const
{
    QString caption = ApplicationTitle;
    if (!m_document.FileName().isEmpty())
        caption += QStringLiteral(" - ") + m_document.FileName();
    // A changed "a.x10" gives "Lumidor - a.x10*"; a changed house without a name gives "Lumidor*".
    if (m_document.Modified())
        caption += QLatin1Char('*');
    return caption;
}

void TDocumentController::UpdateCaption()
{
    m_host.Window()->setWindowTitle(Caption());
}

} // namespace lumidor
