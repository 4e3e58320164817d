#pragma once

// The house the program runs, as a document, and what the user does with it. The house model
// (owned here), the file it was read from, whether a file is being read, its change mark and the
// recent documents; reading a file replaces the whole house and brings the controller, the image
// and the computer-run timers up to date with it; a closed document is an empty house of one
// room. Everything the user does with the document is decided here and asked through the
// program's prompt: the change question, opening (from the Open command, the recent list, a
// drop, the program's arguments, the last document at start), saving, closing (also at exit and
// before the controller becomes a network client), and adding, removing and renaming rooms. The
// window only picks file names in its dialogs (IDocumentFilePicker) and shows the house, the
// caption, the mark and the recent list (app/window/document_controller.h).
//
// All of it works only in document mode (THouse::DocumentMode): a network client shows its
// server's document, which it replaces without a question (OpenReceivedFile). Main thread only.

#include "house/house_file.h"
#include "program/recent_files.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace lumidor {

class IProgramPrompt;
class THouse;
class TX10_Gateway;

// What reading a document brings up to date. Main thread.
class IHouseDocumentHost
{
public:
    virtual ~IHouseDocumentHost() = default;
    virtual TX10_Gateway *Gateway() const = 0;
    virtual void StopRunningShownPCMacros() = 0;
    virtual void CheckSync() = 0;
    virtual void TimersChanged() = 0;
    virtual void EstimateStates() = 0;
    virtual void RefreshDevices() = 0;
    // The house changed: the speech recogniser listens for it (not while a file is read).
    virtual void UpdateGrammar() = 0;
};

// The window's file dialogs. An empty name: the user cancelled.
class IDocumentFilePicker
{
public:
    virtual ~IDocumentFilePicker() = default;
    virtual QString PickFileToOpen() = 0;
    // The dialog is titled `title`.
    virtual QString PickFileToSave(const QString &title) = 0;
};

class THouseDocument final : public QObject
{
    Q_OBJECT

public:
    static inline const QString LoadErrorText = QStringLiteral("Error loading file.");
    static inline const QString SaveErrorText = QStringLiteral("Error saving file.");
    static inline const QString ChangeQuestion =
        QStringLiteral("Contents have changed, do you want to save the changes?");
    // Added to the change question while the pictures were renamed since the last open or save.
    static inline const QString PicturesRenamedNote = QStringLiteral(
        "\nNote that unit pictures have been renamed because house and/or unit codes have been "
        "changed.\nBy selecting 'No' the link between unit(s) and picture(s) will be lost!");
    static inline const QString FileMissingText = QStringLiteral("File does not exist.");
    static inline const QString RecentFileMissingText = QStringLiteral("File cannot be found!");
    static inline const QString DropOneFileText = QStringLiteral("Please drop only one file on Lumidor.");
    static inline const QString DropX10FilesText = QStringLiteral("Please drop only .x10 files on Lumidor.");
    static inline const QString NetworkModeText =
        QStringLiteral("You're running in network mode. Files passed to Lumidor as parameter are ignored.");
    // Rooms are added while the house has fewer; the last room is never removed.
    static constexpr int RoomLimit = 255;
    // The recent list's length and its settings section.
    static constexpr int RecentFileCount = 9;

    // An empty house of one room; the recent list read from the settings.
    THouseDocument(IHouseDocumentHost &host, IProgramPrompt &prompt);
    // The recent list is written back.
    ~THouseDocument() override;
    THouseDocument(const THouseDocument &) = delete;
    THouseDocument &operator=(const THouseDocument &) = delete;

    // The window's dialogs (nullptr: none, so nothing is picked).
    void SetFilePicker(IDocumentFilePicker *picker) { m_picker = picker; }

    THouse &House() const { return *m_house; }
    // The controller keeps the document here (asked of the house, which asks its controller).
    bool DocumentMode() const;
    bool Loading() const { return m_loading; }
    bool Modified() const { return m_modified; }
    // The change mark: taken only in document mode and not while a file is read. The grammar
    // follows every change of the house.
    void SetModified(bool value);
    // Sets the change mark even while a document is read.
    void ForceModified();
    bool PicturesRenamed() const { return m_picturesRenamed; }
    void SetPicturesRenamed() { m_picturesRenamed = true; }
    // The file shown (empty: none).
    QString FileName() const { return m_fileName; }
    TRecentFiles &RecentFiles() { return m_recent; }

    // ---- Reading, writing and closing, without a question (house_document.cpp) ----------------
    // The house emptied to one room, "Last opened file" forgotten, the mark taken away.
    void Close();
    // Reads "Last opened file" into the house in place of what it held; false when there is none
    // or it cannot be read (the house is empty then, and with `showErrors` the user is told). A
    // file of an older version is marked changed. Every open ends here.
    bool Open(bool showErrors);
    // Writes the house to the file, which becomes the document's, unchanged; false (and the user
    // told) when it cannot be written, the mark kept.
    bool Save(const QString &fileName);

    // "Last opened file".
    static QString LastOpenedFile();
    static void SetLastOpenedFile(const QString &fileName);

    // ---- What the user does (house_document_commands.cpp) --------------------------------------
    // The change question of a changed document; false when the user cancels (or a Yes could not
    // save it).
    bool QuerySaveChanges();
    // The Close command: in document mode after the change question; false when it was cancelled.
    bool CloseAction();
    void NewAction() { CloseAction(); }
    // After the change question, a file picked in the window's dialog replaces the document.
    void OpenAction();
    // Saves under "Last opened file", or as SaveAsAction when there is none; true when saved.
    bool SaveAction();
    // Saves under a name picked in the window's dialog; false when none was picked or the save
    // failed.
    bool SaveAsAction();
    // A name of the recent list: a missing file leaves the list with a message; otherwise it
    // replaces the document after the change question.
    void OpenRecentFile(const QString &fileName);
    // Files dropped on the window: only one ".x10" file is taken, opened like a recent file.
    void DropFiles(const QStringList &paths);
    // Closes the document while it is edited here (the change question first); true when it is
    // not edited here. Before the controller becomes a network client.
    bool CloseEdited();
    // The close question at the program's end: CloseEdited, with "Last opened file" kept for the
    // next start.
    bool CloseForExit();

    // ---- Opening at start and from outside -----------------------------------------------------
    // At start: the document the arguments name (OpenArgumentDocument), else the last one opened
    // (OpenLastDocument). Returns where the arguments' X10 command begins.
    qsizetype OpenStartDocument(const QStringList &arguments, const QString &workingFolder);
    // "Last opened file", in document mode; false when none was read.
    bool OpenLastDocument();
    // The document named by the first argument (relative names taken from `workingFolder`),
    // opened like a dropped file; a network client says it ignores it. Returns where the
    // arguments' X10 command begins (past the document, when there is one).
    qsizetype OpenArgumentDocument(const QStringList &arguments, const QString &workingFolder);
    // A network client's document as its server sent it: replaces the shown one without a
    // question, read-only.
    bool OpenReceivedFile(const QString &fileName);

    // ---- Rooms, in document mode ---------------------------------------------------------------
    bool CanAddRoom() const;
    bool CanRemoveRoom() const;
    // A room "New" at `index` (past the end: last); its index, or -1 when none may be added.
    int AddRoom(int index);
    // Frees the room with its devices (no question); false when it may not go.
    bool RemoveRoom(int index);
    // False when nothing changed (the same name, or no such room).
    bool RenameRoom(int index, const QString &name);

signals:
    // The file or the change mark changed (the caption).
    void CaptionChanged();
    // The change mark changed (Save's enabling).
    void ModifiedChanged();
    // The house is about to be replaced (a file read, or the document closed): its pages may hide
    // until Replaced.
    void ReplaceStarted();
    // The house is complete again; `opened`: a file was read into it.
    void Replaced(bool opened);

private:
    // A named file replaces the document (the question was asked): it becomes "Last opened file",
    // goes first in the recent list and is read.
    bool OpenFile(const QString &fileName);
    // A file handed to the program (dropped, or named by its arguments).
    void OpenHandedFile(const QString &fileName);

    IHouseDocumentHost &m_host;
    IProgramPrompt &m_prompt;
    IDocumentFilePicker *m_picker = nullptr;
    std::unique_ptr<THouse> m_house;
    TRecentFiles m_recent;
    bool m_loading = false;
    bool m_modified = false;
    bool m_picturesRenamed = false;
    QString m_fileName;
};

} // namespace lumidor
