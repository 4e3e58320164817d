// What the user does with the house document: the change question, the File commands, the recent
// list, dropped files, the program's arguments, the close at the end and the rooms.

#include "program/house_document.h"

#include "program/program_arguments.h"
#include "program/program_prompt.h"

#include "comm/log.h"
#include "house/house.h"
#include "house/room.h"

#include <QFileInfo>

namespace lumidor {

// ---- The change question and the File commands ---------------------------------------------------

bool THouseDocument::QuerySaveChanges()
{
    if (!m_modified)
        return true;
    QString question = ChangeQuestion;
    if (m_picturesRenamed)
        question += PicturesRenamedNote;
    switch (
        m_prompt.Ask({TPromptKind::Confirmation, question, PromptYes | PromptNo | PromptCancel, PromptYes})) {
    case PromptYes:
        // Only a document that really was saved lets the caller go on.
        return SaveAction();
    case PromptNo:
        return true;
    default:
        return false;
    }
}

bool THouseDocument::CloseAction()
{
    if (DocumentMode() && !QuerySaveChanges())
        return false;
    Close();
    return true;
}

void THouseDocument::OpenAction()
{
    if (!QuerySaveChanges())
        return;
    const QString fileName = m_picker != nullptr ? m_picker->PickFileToOpen() : QString();
    if (fileName.isEmpty())
        return;
    if (!QFileInfo::exists(fileName)) {
        m_prompt.Tell(TPromptKind::Error, FileMissingText);
        return;
    }
    // The current document goes first, named or not: nothing of it is merged into the new one.
    Close();
    OpenFile(fileName);
}

bool THouseDocument::SaveAction()
{
    const QString fileName = LastOpenedFile();
    if (fileName.isEmpty())
        return SaveAsAction();
    return Save(fileName);
}

bool THouseDocument::SaveAsAction()
{
    const QString current = QFileInfo(LastOpenedFile()).fileName();
    const QString title = QString(QStringLiteral("Save ") + current + QStringLiteral(" As"))
                              .replace(QStringLiteral("  "), QStringLiteral(" "));
    const QString fileName = m_picker != nullptr ? m_picker->PickFileToSave(title) : QString();
    if (fileName.isEmpty())
        return false;
    return Save(fileName);
}

bool THouseDocument::CloseEdited()
{
    return !DocumentMode() || CloseAction();
}

bool THouseDocument::CloseForExit()
{
    const QString lastOpened = LastOpenedFile();
    const bool closed = CloseEdited();
    // Closing forgot the name; the next start opens the same document.
    SetLastOpenedFile(lastOpened);
    return closed;
}

// ---- Opening ---------------------------------------------------------------------------------------

bool THouseDocument::OpenFile(const QString &fileName)
{
    SetLastOpenedFile(fileName);
    m_recent.AddItem(fileName);
    return Open(true);
}

void THouseDocument::OpenRecentFile(const QString &fileName)
{
    // A network client shows its server's document only.
    if (!DocumentMode())
        return;
    if (!QFileInfo::exists(fileName)) {
        m_recent.RemoveItem(fileName);
        m_prompt.Tell(TPromptKind::Error, RecentFileMissingText);
        return;
    }
    if (CloseAction())
        OpenFile(fileName);
}

void THouseDocument::OpenHandedFile(const QString &fileName)
{
    SetLastOpenedFile(fileName);
    m_recent.AddItem(fileName);
    OpenRecentFile(fileName);
}

void THouseDocument::DropFiles(const QStringList &paths)
{
    AddToLog(QStringLiteral("Files are being dropped on Lumidor"));
    AddToLog(QStringLiteral("Dropping ") + QString::number(paths.size()) + QStringLiteral(" file(s)"));
    if (paths.size() >= 2) {
        m_prompt.Tell(TPromptKind::Warning, DropOneFileText);
        return;
    }
    if (paths.size() != 1)
        return;
    const QString &path = paths.first();
    AddToLog(QStringLiteral("File being dropped: ") + path);
    // The file's own name must end in the extension; a dot in a folder's name does not count.
    const QString name = QFileInfo(path).fileName();
    if (!name.endsWith(QStringLiteral(".x10")) && !name.endsWith(QStringLiteral(".X10"))) {
        m_prompt.Tell(TPromptKind::Warning, DropX10FilesText);
        return;
    }
    if (DocumentMode())
        OpenHandedFile(path);
}

qsizetype THouseDocument::OpenStartDocument(const QStringList &arguments, const QString &workingFolder)
{
    if (HasDocumentParameter(arguments, workingFolder))
        return OpenArgumentDocument(arguments, workingFolder);
    OpenLastDocument();
    return 0;
}

bool THouseDocument::OpenLastDocument()
{
    return DocumentMode() && Open(true);
}

qsizetype THouseDocument::OpenArgumentDocument(const QStringList &arguments, const QString &workingFolder)
{
    if (!HasDocumentParameter(arguments, workingFolder))
        return 0;
    if (DocumentMode())
        OpenHandedFile(DocumentParameterPath(arguments, workingFolder));
    else
        m_prompt.Tell(TPromptKind::Information, NetworkModeText);
    return 1;
}

bool THouseDocument::OpenReceivedFile(const QString &fileName)
{
    // The client's document is never changed here: the shown one goes without a question.
    Close();
    SetLastOpenedFile(fileName);
    const bool opened = Open(false);
    m_house->DisableEditing();
    return opened;
}

// ---- Rooms -----------------------------------------------------------------------------------------

bool THouseDocument::CanAddRoom() const
{
    return DocumentMode() && m_house->RoomCount() < RoomLimit;
}

bool THouseDocument::CanRemoveRoom() const
{
    return DocumentMode() && m_house->RoomCount() > 1;
}

int THouseDocument::AddRoom(int index)
{
    if (!CanAddRoom())
        return -1;
    const TRoom *room = m_house->AddRoom(QStringLiteral("New"), index);
    SetModified(true);
    return m_house->IndexOf(room);
}

bool THouseDocument::RemoveRoom(int index)
{
    if (!CanRemoveRoom() || index < 0 || index >= m_house->RoomCount())
        return false;
    m_house->RemoveRoom(index);
    SetModified(true);
    m_host.CheckSync();
    return true;
}

bool THouseDocument::RenameRoom(int index, const QString &name)
{
    if (!DocumentMode() || index < 0 || index >= m_house->RoomCount())
        return false;
    TRoom *room = m_house->Room(index);
    if (room->Name() == name)
        return false;
    room->SetName(name);
    SetModified(true);
    return true;
}

} // namespace lumidor
