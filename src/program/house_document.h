#pragma once

// The house the program runs, as a document: the house model (owned here), the file it was read
// from, whether a file is being read, and its change mark. Reading a file replaces the whole house
// and brings the controller, the image and the computer-run timers up to date with it; a closed
// document is an empty house of one room. The change mark is kept only while the controller keeps
// the document here (document mode), and not while a file is read. The window shows the house, the
// caption and the mark, and asks the user what to open and where to save
// (app/window/document_controller.h). Main thread only.

#include "house/house_file.h"

#include <QObject>
#include <QString>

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

class THouseDocument final : public QObject
{
    Q_OBJECT

public:
    static inline const QString LoadErrorText = QStringLiteral("Error loading file.");
    static inline const QString SaveErrorText = QStringLiteral("Error saving file.");

    // An empty house of one room; the errors of reading and writing are told through `prompt`.
    THouseDocument(IHouseDocumentHost &host, IProgramPrompt &prompt);
    ~THouseDocument() override;
    THouseDocument(const THouseDocument &) = delete;
    THouseDocument &operator=(const THouseDocument &) = delete;

    THouse &House() const { return *m_house; }
    // The controller keeps the document here (a network client shows its server's).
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

    // The house emptied to one room, "Last opened file" forgotten, the mark taken away.
    void Close();
    // Reads "Last opened file" into the house in place of what it held; false when there is none
    // or it cannot be read (the house is empty then, and with `showErrors` the user is told). A
    // file of an older version is marked changed.
    bool Open(bool showErrors);
    // Writes the house to the file, which becomes the document's, unchanged; false (and the user
    // told) when it cannot be written, the mark kept.
    bool Save(const QString &fileName);

    // "Last opened file".
    static QString LastOpenedFile();
    static void SetLastOpenedFile(const QString &fileName);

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
    IHouseDocumentHost &m_host;
    IProgramPrompt &m_prompt;
    std::unique_ptr<THouse> m_house;
    bool m_loading = false;
    bool m_modified = false;
    bool m_picturesRenamed = false;
    QString m_fileName;
};

} // namespace lumidor
